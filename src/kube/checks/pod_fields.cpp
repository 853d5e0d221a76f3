/*
 * Reads a pod-like JSON object into pointers and text views that lead back into it, so the result
 * is valid only while that object lives unchanged. read_pod_fields picks the wanted members of
 * "spec" and "status", checks the JSON type of each and reads the three container lists by the
 * same lookup.
 */
#include "kube/checks/pod_fields.h"

#include <array>
#include <utility>

namespace kelmo::kube {

using Json = nlohmann::ordered_json;

namespace {

// Each wanted member's value, found in one pass over the object's members
// (the first of a name, as a lookup finds it); null when absent.
template <std::size_t N>
std::array<const Json*, N> members(const Json& object, const std::array<std::string_view, N>& names) {
    std::array<const Json*, N> found{};
    if (!object.is_object()) return found;
    // Counts the names still to be found, so the pass stops at the last hit instead of walking the
    // rest of a large object.
    std::size_t left = N;
    for (auto it = object.begin(); it != object.end() && left > 0; ++it) {
        const std::string& key = it.key();
        // The test on found[i] keeps the first of two members with one name, and keeps `left` from
        // being lowered twice for it.
        for (std::size_t i = 0; i < N; ++i)
            if (!found[i] && key == names[i]) {
                found[i] = &*it;
                --left;
                break;
            }
    }
    return found;
}

const Json* if_array(const Json* j) { return j && j->is_array() ? j : nullptr; }
const Json* if_object(const Json* j) { return j && j->is_object() ? j : nullptr; }

// An empty text is still a value here; only a missing member or another JSON type gives nullopt.
std::optional<std::string_view> if_text(const Json* j) {
    if (!j || !j->is_string()) return std::nullopt;
    return std::string_view(j->get_ref<const std::string&>());
}

ContainerFields read_container(const Json& c) {
    constexpr std::array<std::string_view, 8> names{"name", "image", "securityContext", "resources", "envFrom", "env",
                                                    "livenessProbe", "readinessProbe"};
    // The indexes into `m` follow the order of `names`, so a name added in the middle shifts each
    // index after it.
    const auto m = members(c, names);
    ContainerFields f;
    f.name = if_text(m[0]);
    f.image = if_text(m[1]);
    f.security_context = if_object(m[2]);
    f.resources = if_object(m[3]);
    f.env_from = if_array(m[4]);
    f.env = if_array(m[5]);
    f.liveness_probe = m[6] != nullptr;
    f.readiness_probe = m[7] != nullptr;
    return f;
}

// A null list gives an empty vector, so callers cannot tell a missing list from an empty one.
std::vector<ContainerFields> read_containers(const Json* list) {
    std::vector<ContainerFields> out;
    if (!list) return out;
    out.reserve(list->size());
    for (const auto& c : *list) out.push_back(read_container(c));
    return out;
}

}  // namespace

PodFields read_pod_fields(const Json& object) {
    PodFields f;
    const auto top = members(object, std::array<std::string_view, 2>{"spec", "status"});
    // Status is read before the test on spec, so an object without a spec still brings its
    // container statuses.
    if (const Json* status = if_object(top[1]))
        f.container_statuses = if_array(members(*status, std::array<std::string_view, 1>{"containerStatuses"})[0]);
    const Json* spec = if_object(top[0]);
    if (!spec) return f;
    f.has_spec = true;
    constexpr std::array<std::string_view, 8> names{"volumes",         "containers",         "initContainers",
                                                    "ephemeralContainers", "imagePullSecrets", "securityContext",
                                                    "serviceAccountName",  "serviceAccount"};
    // As above, the indexes are positions in `names`: m[3] is "ephemeralContainers".
    const auto m = members(*spec, names);
    f.volumes = if_array(m[0]);
    f.containers = read_containers(if_array(m[1]));
    f.init_containers = read_containers(if_array(m[2]));
    f.ephemeral_containers = read_containers(if_array(m[3]));
    f.image_pull_secrets = if_array(m[4]);
    f.security_context = if_object(m[5]);
    f.service_account_name = if_text(m[6]);
    f.service_account = if_text(m[7]);
    return f;
}

}  // namespace kelmo::kube
