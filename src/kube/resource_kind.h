#pragma once
// The one-byte view kind of the Kubernetes side: 0 the overview, 1..28 built-in
// API kinds, 29..35 special views, 255 an API resource that is not built in.
#include <cstdint>
#include <optional>
#include <string_view>

namespace kelmo::kube {

enum class ResourceKind : std::uint8_t {
    Overview = 0,
    Nodes = 1,
    Namespaces = 2,
    Events = 3,
    Pods = 4,
    Deployments = 5,
    DaemonSets = 6,
    StatefulSets = 7,
    ReplicaSets = 8,
    Jobs = 9,
    CronJobs = 10,
    Services = 11,
    Ingresses = 12,
    Endpoints = 13,
    NetworkPolicies = 14,
    ConfigMaps = 15,
    Secrets = 16,
    Hpas = 17,
    Pvcs = 18,
    Pvs = 19,
    StorageClasses = 20,
    ServiceAccounts = 21,
    Roles = 22,
    ClusterRoles = 23,
    RoleBindings = 24,
    ClusterRoleBindings = 25,
    HelmReleases = 26,
    Crds = 27,
    ArgoApps = 28,
    PortForwards = 29,
    ApiResources = 30,
    Dynamic = 31,
    Xray = 32,
    Checks = 33,
    Permissions = 34,
    KelmoForwards = 35,
    Other = 255,
};

inline constexpr std::uint8_t kLastViewKind = 35;

constexpr std::uint8_t kind_byte(ResourceKind k) { return static_cast<std::uint8_t>(k); }
// One of the built-in kinds of objects (1..28): no overview, page or dynamic view.
constexpr bool is_builtin_object_kind(ResourceKind k) { return kind_byte(k) >= 1 && kind_byte(k) <= 28; }
// The kind for a byte 0..35 or 255; none for any other byte.
std::optional<ResourceKind> kind_from_byte(std::uint8_t b);

// The view id ("pods", "hpa", "applications.argoproj.io", ...), as written in kubectl lines.
std::string_view view_id(ResourceKind k);
// The display title ("Pods", "Autoscalers (HPA)", ...).
std::string_view view_title(ResourceKind k);
// The start-up and popout name ("pods", "hpas", "argoapps", ...).
std::string_view popout_name(ResourceKind k);
// The label in window titles ("Pods", "Network Policies", ...).
std::string_view window_label(ResourceKind k);
std::optional<ResourceKind> kind_from_popout_name(std::string_view name);
// The view that shows an API resource (group and plural compared exactly), Other when none.
ResourceKind builtin_kind_for(std::string_view group, std::string_view plural);

}  // namespace kelmo::kube
