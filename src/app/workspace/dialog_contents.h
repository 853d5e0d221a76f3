#pragma once
// What the action dialogs read and check: the containers and ports of an
// object, the field parsers with their messages, the set-image patch and the
// API path of an object.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/workspace/action_modal.h"
#include "core/result.h"
#include "kube/resource_kind.h"

namespace kelmo::app {

struct ActionDialogState;

// Containers of the pod template, then its init containers.
std::vector<ContainerChoice> container_images(kube::ResourceKind kind, const nlohmann::ordered_json& object);
// The ports the object declares: a service's ports, else its containers' ports.
std::vector<DeclaredPort> declared_ports(kube::ResourceKind kind, const nlohmann::ordered_json& object);

// A value or the message shown under its field.
template <class T>
using FieldResult = std::variant<T, std::string>;
template <class T>
const std::string* field_message(const FieldResult<T>& r) {
    return std::get_if<std::string>(&r);
}

FieldResult<std::optional<std::uint16_t>> parse_port_field(std::string_view text, bool required);
FieldResult<std::uint64_t> parse_count_field(std::string_view text, std::uint64_t fallback, std::uint64_t min,
                                             std::uint64_t max);
// The drain dialog's grace period as its field and its submit both read it: none
// ("Pod default") for a text that is empty once Unicode white space is trimmed
// (U+00A0 and U+3000 among it), else 0 to 3600 seconds.
FieldResult<std::optional<std::uint32_t>> drain_grace_period(std::string_view text);
// The Benchmark dialog's three fields as the dialog and its submit read them.
struct BenchmarkParams {
    FieldResult<std::uint64_t> requests;     // 1 to 100000, empty: 200
    FieldResult<std::uint64_t> concurrency;  // 1 to 256, empty: 10
    std::string path;                        // trimmed, possibly empty
};
BenchmarkParams benchmark_params(std::string_view requests, std::string_view concurrency, std::string_view path);
BenchmarkParams benchmark_params(const ActionDialogState& dialogs);
// The image an image text stands for: Unicode white space trimmed at both
// ends. The check, the "changed" test and the request all read this one.
std::string trimmed_image(std::string_view text);
// The message for an image text (`trimmed_image` of it), none when it is usable.
std::optional<std::string> validate_image(std::string_view text);
// The first line, cut to 69 characters and "…" when longer than 70.
std::string first_line_clipped(std::string_view text);

// The strategic-merge patch that sets one container's image.
Result<std::string> set_image_patch(kube::ResourceKind kind, std::string_view container, std::string_view image,
                                    bool init);
// The API path of an object (cluster-scoped kinds by name alone); none for
// views that are no API kind.
std::optional<std::string> object_path(kube::ResourceKind kind, std::optional<std::string_view> ns,
                                       std::string_view name);

}  // namespace kelmo::app
