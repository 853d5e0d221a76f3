/*
 * Reads one pod's figures from two sources: the stats summary of its node's kubelet, reached
 * through the API server's node proxy, and the metrics API. For each source a coroutine does the
 * request and a plain function turns the JSON into figures, so the parsing works without a
 * cluster. The small JSON helpers answer zero or null for missing or mistyped fields, which lets a
 * partial reply still give partial figures.
 */
#include "kube/metrics/kubelet_stats.h"

#include "kube/kube_client.h"
#include "kube/metrics/api_json.h"
#include "kube/resource_row.h"

namespace kelmo::kube {

namespace {
using Json = nlohmann::ordered_json;

// Testing with contains first matters because at() throws on a path that does not exist. A missing
// field and a non-numeric one both count as 0.
double number_or_zero(const Json& j, const char* pointer) {
    Json::json_pointer p(pointer);
    if (!j.contains(p)) return 0;
    const Json& v = j.at(p);
    return v.is_number() ? v.get<double>() : 0;
}

// The returned pointer refers into j, so it is valid only while that document lives unchanged; the
// same goes for array_member and find_pod_entry.
const std::string* string_at(const Json& j, const char* pointer) {
    Json::json_pointer p(pointer);
    if (!j.contains(p)) return nullptr;
    const Json& v = j.at(p);
    return v.is_string() ? v.get_ptr<const std::string*>() : nullptr;
}

const Json* array_member(const Json& j, const char* key) {
    if (!j.is_object()) return nullptr;
    auto it = j.find(key);
    return it != j.end() && it->is_array() ? &*it : nullptr;
}

// A node runs pods of many namespaces, and equal pod names may occur in several of them, so both
// fields have to match.
const Json* find_pod_entry(const Json& summary, const std::string& ns, const std::string& pod) {
    const Json* pods = array_member(summary, "pods");
    if (!pods) return nullptr;
    for (const auto& entry : *pods) {
        const std::string* name = string_at(entry, "/podRef/name");
        const std::string* space = string_at(entry, "/podRef/namespace");
        if (name && space && *name == pod && *space == ns) return &entry;
    }
    return nullptr;
}
}  // namespace

Result<KubeletPodStats> pod_stats_from_summary(const Json& summary, const std::string& ns, const std::string& pod) {
    const Json* entry = find_pod_entry(summary, ns, pod);
    if (!entry) return Error("pod not in kubelet stats");
    KubeletPodStats stats;
    if (const Json* containers = array_member(*entry, "containers")) {
        for (const auto& c : *containers) {
            const std::string* name = string_at(c, "/name");
            if (!name) continue;
            // A missing part adds 0: 4096 bytes of rootfs without a logs entry gives 4096. A
            // repeated container name overwrites the earlier sum.
            stats.containers[*name] = number_or_zero(c, "/rootfs/usedBytes") + number_or_zero(c, "/logs/usedBytes");
        }
    }
    if (const Json* volumes = array_member(*entry, "volume")) {
        for (const auto& v : *volumes) {
            // Volumes without a pvcRef, such as an emptyDir or a config map, are not backed by a
            // claim and are skipped.
            if (!v.is_object() || !v.contains("pvcRef")) continue;
            VolumeUsage u;
            if (const std::string* name = string_at(v, "/name")) u.name = *name;
            if (const std::string* claim = string_at(v, "/pvcRef/name")) u.claim = *claim;
            u.used_bytes = number_or_zero(v, "/usedBytes");
            u.capacity_bytes = number_or_zero(v, "/capacityBytes");
            stats.volumes.push_back(std::move(u));
        }
    }
    return stats;
}

core::Task<std::optional<KubeletPodStats>> kubelet_pod_stats(std::shared_ptr<KubeApi> api,
                                                             std::optional<std::string> node, std::string ns,
                                                             std::string pod) {
    // A pod that is not scheduled yet has no node to ask, so this ends before any request.
    if (!node) co_return std::nullopt;
    auto read = get_api_json(std::move(api), "/api/v1/nodes/" + path_segment(*node) + "/proxy/stats/summary");
    auto reply = co_await std::move(read);
    if (!reply) co_return std::nullopt;
    auto stats = pod_stats_from_summary(*reply, ns, pod);
    if (!stats) co_return std::nullopt;
    co_return std::move(*stats);
}

PodMetricsFigures pod_metrics_from_object(const Json& object) {
    PodMetricsFigures figures;
    const Json* containers = array_member(object, "containers");
    if (!containers) return figures;
    for (const auto& c : *containers) {
        const std::string* name = string_at(c, "/name");
        const std::string* cpu = string_at(c, "/usage/cpu");
        const std::string* memory = string_at(c, "/usage/memory");
        // A container needs its name and both figures to be listed; with one missing it is absent
        // from the map instead of showing a false zero.
        if (!name || !cpu || !memory) continue;
        // The parser gives GiB, and the factor 1024^3 turns that into bytes: 0.5 becomes
        // 536870912.
        figures[*name] = {parse_cpu_cores(*cpu), parse_memory_gib(*memory) * 1073741824.0};
    }
    return figures;
}

core::Task<Result<PodMetricsFigures>> pod_metrics_usage(std::shared_ptr<KubeApi> api, std::string ns, std::string pod) {
    auto request = api->get_json("/apis/metrics.k8s.io/v1beta1/namespaces/" + path_segment(ns) + "/pods/" +
                                     path_segment(pod),
                                 std::nullopt);
    ApiResponse r = co_await std::move(request);
    if (!r.body) co_return std::move(r.body).error();
    co_return pod_metrics_from_object(*r.body);
}

}  // namespace kelmo::kube
