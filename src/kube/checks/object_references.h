#pragma once
// What an object's JSON points to: the config maps, secrets, claims and
// service account of a pod spec, the services an ingress routes to, and
// ownership. Values of the wrong JSON type are skipped as if absent.
#include <cstdint>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kube/checks/pod_fields.h"
#include "kube/resource_row.h"

namespace kelmo::kube {

struct PodSpecRefs {
    // Each a set: names once, in ascending byte order.
    std::vector<std::string> config_maps;
    std::vector<std::string> secrets;
    std::vector<std::string> claims;
    std::optional<std::string> service_account;  // no default in its place
    friend bool operator==(const PodSpecRefs&, const PodSpecRefs&) = default;
};

// Of the object's "spec" (a pod, or a workload's pod template).
PodSpecRefs pod_spec_references(const nlohmann::ordered_json& object);
PodSpecRefs pod_spec_references(const PodFields& fields);
// The config maps, secrets and claims of the fields one by one, repeats
// kept; the service account is not among them.
enum class PodSpecRef : std::uint8_t { ConfigMap, Secret, Claim };
void for_each_pod_spec_reference(const PodFields& fields,
                                 const std::function<void(PodSpecRef, std::string_view)>& visit);
// The service account the fields name, if any.
std::optional<std::string_view> pod_service_account(const PodFields& fields);
// Default backend first, then every path's service, in document order, repeats kept.
std::vector<std::string> ingress_backend_services(const nlohmann::ordered_json& ingress);
// A non-empty ownerReferences list decides alone; else the row's owner text.
bool is_owned_by(const ResourceRow& row, std::string_view kind, std::string_view name);

// Readers over a path of members: text only when a string, integers only
// when they fit a signed 64-bit integer, booleans only when true or false.
std::optional<std::string_view> text_at(const nlohmann::ordered_json& v, std::initializer_list<std::string_view> path);
std::optional<std::int64_t> int_at(const nlohmann::ordered_json& v, std::initializer_list<std::string_view> path);
std::optional<bool> bool_at(const nlohmann::ordered_json& v, std::initializer_list<std::string_view> path);
// The array at the path, or none.
const nlohmann::ordered_json* array_at(const nlohmann::ordered_json& v, std::initializer_list<std::string_view> path);

}  // namespace kelmo::kube
