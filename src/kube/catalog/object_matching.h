#pragma once
// Small rules over objects and texts shared by the describe texts, the
// resource actions, the agents' operations and the Helm releases.
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "kube/resource_row.h"

namespace kelmo::kube {

struct EventTarget {
    std::string name;
    std::optional<std::string> ns;
    std::string kind;  // empty: any kind
    std::string uid = {};  // empty: unknown
};

bool event_concerns_object(const ResourceRow& event, const EventTarget& target);
// Whether the pod is placed on the node (by full or short name) and not finished.
bool pod_runs_on_node(const ResourceRow& node, const ResourceRow& pod);
// "<name>  ConfigMap  Optional: false" for one element of a container's envFrom.
std::optional<std::string> env_from_source_line(const nlohmann::ordered_json& element);
// The hostname of an Endpoints address when it has one, else its ip.
std::optional<std::string> endpoint_address_text(const nlohmann::ordered_json& address);
// The text members of an object, in its order.
TextPairs string_members(const nlohmann::ordered_json& object);
// At most limit characters, lowered, anything but [a-z0-9-] as "-"; a caller that ends a name with it trims the hyphens.
std::string dns_label_text(std::string_view text, std::size_t limit);
// Each line of the text (split at line feeds) after the prefix and ended by a line feed.
std::string prefix_lines(std::string_view prefix, std::string_view text);
// The first executable, non-directory file of that name in an absolute PATH directory.
std::optional<std::filesystem::path> first_file_on_path(std::string_view path_value, std::string_view file_name);

}  // namespace kelmo::kube
