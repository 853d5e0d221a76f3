/*
 * Fetches the parts of a snapshot that do not come from the typed lists and turns them into usage
 * maps and rows. Each arm is a coroutine that sends its request and gives the answer to a plain
 * function that only converts data. Usage has two sources, the metrics API and the kubelets'
 * summaries, which merge_kubelet_usage joins in the end. A failed usage request yields empty maps
 * or no entry for that node, so a load goes on without it, while the Argo CD arm passes its error
 * on to the caller.
 */
#include "kube/snapshot_arms.h"

#include <cmath>

#include "core/outside_json.h"
#include "core/sleep.h"
#include "kube/argo_app.h"
#include "kube/dynamic_objects.h"
#include "kube/kube_calls.h"

namespace kelmo::kube {
namespace {

using Json = nlohmann::ordered_json;

// Gives 0 when the member is missing or is not a string, so a sum over containers can add the
// result unchecked.
double quantity_field(const Json& usage, const char* key, double (*parse)(std::string_view)) {
    auto it = usage.find(key);
    if (it == usage.end() || !it->is_string()) return 0;
    return parse(it->get_ref<const std::string&>());
}

// "ephemeral-storage", or "storage" only when the former is absent.
double storage_field(const Json& usage) {
    auto it = usage.find("ephemeral-storage");
    // The member's presence decides, not its value: an "ephemeral-storage" that is not a string
    // counts as 0 and "storage" is not tried.
    if (it != usage.end()) return it->is_string() ? parse_memory_gib(it->get_ref<const std::string&>()) : 0;
    return quantity_field(usage, "storage", parse_memory_gib);
}

double number_at(const Json& v, const char* pointer) {
    const Json::json_pointer p(pointer);
    // at() throws on a path that does not exist, hence the test first. `pointer` must be a
    // well-formed JSON pointer, as its constructor throws otherwise.
    if (!v.contains(p)) return 0;
    const Json& n = v.at(p);
    return n.is_number() ? n.get<double>() : 0;
}

constexpr double kGiB = 1073741824.0;

// CPU and memory from the metrics API win and the kubelet only fills their gaps, but for storage a
// positive kubelet figure wins. With 0.25 cores and 0 GiB of storage in `into`, and 0.3 cores and
// 2 GiB from the kubelet, the result is 0.25 cores and 2 GiB.
void merge_usage(ResourceUsage& into, const ResourceUsage& kubelet) {
    if (kubelet.cpu_cores > 0 && into.cpu_cores <= 0) into.cpu_cores = kubelet.cpu_cores;
    if (kubelet.storage_gib > 0) into.storage_gib = kubelet.storage_gib;
    if (kubelet.memory_gib > 0 && into.memory_gib <= 0) into.memory_gib = kubelet.memory_gib;
}

}  // namespace

PodUsageMap pod_usage_from_metrics(const std::vector<Json>& items) {
    PodUsageMap map;
    for (const auto& obj : items) {
        PodKey key{json_string(obj, {"metadata", "namespace"}).value_or("default"),
                   json_string(obj, {"metadata", "name"}).value_or("")};
        ResourceUsage u;
        if (const Json* containers = json_at(obj, {"containers"}); containers && containers->is_array()) {
            for (const auto& c : *containers) {
                if (!c.is_object()) continue;
                auto usage = c.find("usage");
                if (usage == c.end() || !usage->is_object()) continue;
                // A pod's usage is the sum over its containers: "100m" and "250m" make 0.35 cores.
                u.cpu_cores += quantity_field(*usage, "cpu", parse_cpu_cores);
                u.storage_gib += storage_field(*usage);
                u.memory_gib += quantity_field(*usage, "memory", parse_memory_gib);
            }
        }
        // A pod without readable containers still gets an entry, with zero figures. A second item
        // with the same key replaces the first.
        map[std::move(key)] = u;
    }
    return map;
}

NodeUsageMap node_usage_from_metrics(const std::vector<Json>& items) {
    NodeUsageMap map;
    for (const auto& obj : items) {
        const Json* usage = json_at(obj, {"usage"});
        // Unlike a pod, a node without a usage object gets no entry at all.
        if (!usage || !usage->is_object()) continue;
        map[json_string(obj, {"metadata", "name"}).value_or("")] =
            ResourceUsage{quantity_field(*usage, "cpu", parse_cpu_cores), storage_field(*usage),
                          quantity_field(*usage, "memory", parse_memory_gib)};
    }
    return map;
}

core::Task<PodUsageMap> list_pod_metrics_arm(std::shared_ptr<KubeApi> api, ListLimits limits) {
    auto list = list_objects(api, "/apis/metrics.k8s.io/v1beta1/pods", "metrics.k8s.io/v1beta1", "PodMetrics",
                             std::move(limits));
    ListResult r = co_await std::move(list);
    co_return r.items.ok() ? pod_usage_from_metrics(*r.items) : PodUsageMap{};
}

core::Task<NodeUsageMap> list_node_metrics_arm(std::shared_ptr<KubeApi> api, ListLimits limits) {
    auto list = list_objects(api, "/apis/metrics.k8s.io/v1beta1/nodes", "metrics.k8s.io/v1beta1", "NodeMetrics",
                             std::move(limits));
    ListResult r = co_await std::move(list);
    co_return r.items.ok() ? node_usage_from_metrics(*r.items) : NodeUsageMap{};
}

core::Task<ListResult> list_argo_applications_arm(std::shared_ptr<KubeApi> api, ListLimits limits) {
    auto list = list_objects(api, "/apis/argoproj.io/v1alpha1/applications", "argoproj.io/v1alpha1", "Application",
                             std::move(limits));
    ListResult r = co_await std::move(list);
    // Only a successful list is converted; otherwise the error and the status stay in the result,
    // and the loader reads both to decide whether to report them.
    if (r.items.ok()) r.items = argo_objects_to_json(std::move(*r.items));
    co_return r;
}

core::Task<std::optional<std::pair<std::string, Json>>> fetch_node_summary(std::shared_ptr<KubeApi> api, std::string node,
                                                                            ListLimits limits) {
    // The summary's text, charged to the load's budget while it is read; the
    // sink owns it, since it may outlive the call's time limit.
    struct Intake {
        std::string text;
        AnswerCharge charge;
        std::size_t limit;
    };
    auto intake = std::make_shared<Intake>(Intake{{}, AnswerCharge(std::move(limits.budget)), limits.object_bytes});
    // The name comes from the server: it is one path segment, whatever it holds.
    auto request = api->get_streamed(node_proxy_path(node, "/stats/summary"), kKubeletTimeout,
                                     [intake](std::string_view piece) -> Status {
                                         // Both tests come before the append, so the text never
                                         // grows past the limit, though it may reach it exactly. A
                                         // piece that fails the size test is not charged.
                                         if (intake->text.size() + piece.size() > intake->limit || !intake->charge.add(piece.size()))
                                             return Error("the kubelet's summary is too large");
                                         intake->text.append(piece);
                                         return {};
                                     });
    ApiResponse r = co_await std::move(request);
    // A refused, late or unreadable summary gives none, which the caller skips.
    if (!r.body.ok()) co_return std::nullopt;
    auto summary = core::parse_outside_json(intake->text);
    if (!summary) co_return std::nullopt;
    co_return std::make_pair(std::move(node), std::move(summary.value));
}

// Adds one node's summary to the maps, converting nanocores to cores and bytes to GiB: 250000000
// nanocores become 0.25 cores and 2147483648 bytes become 2 GiB. Figures that are missing count as
// 0.
void add_kubelet_summary(KubeletUsage& usage, const std::string& node, const Json& summary) {
    if (!summary.is_object()) return;
    if (auto n = summary.find("node"); n != summary.end()) {
        usage.nodes[node] = ResourceUsage{number_at(*n, "/cpu/usageNanoCores") / 1e9, number_at(*n, "/fs/usedBytes") / kGiB,
                                          number_at(*n, "/memory/workingSetBytes") / kGiB};
        double capacity = number_at(*n, "/fs/capacityBytes") / kGiB;
        // A capacity is stored only when known, so that the merge does not replace a node's
        // allocatable storage with 0.
        if (capacity > 0) usage.capacities[node] = capacity;
    }
    auto pods = summary.find("pods");
    if (pods == summary.end() || !pods->is_array()) return;
    for (const auto& p : *pods) {
        auto name = json_string(p, {"podRef", "name"});
        // Without a name there is no key to match the pod by, so its figures are left out.
        if (!name || name->empty()) continue;
        PodKey key{json_string(p, {"podRef", "namespace"}).value_or("default"), *name};
        usage.pods[std::move(key)] =
            ResourceUsage{number_at(p, "/cpu/usageNanoCores") / 1e9, number_at(p, "/ephemeral-storage/usedBytes") / kGiB,
                          number_at(p, "/memory/workingSetBytes") / kGiB};
    }
}

core::Task<KubeletUsage> kubelet_summary_arm(std::shared_ptr<KubeApi> api, std::vector<std::string> names, ListLimits limits) {
    // Only the first names up to the limit are asked; the nodes after them get no kubelet figures.
    if (names.size() > kKubeletMaxNodes) names.resize(kKubeletMaxNodes);
    core::Executor& executor = co_await core::this_executor();
    std::vector<core::JoinHandle<std::optional<std::pair<std::string, Json>>>> handles;
    handles.reserve(names.size());
    // All the requests are started before the first is awaited, so they overlap. Each task takes
    // its own copy of the name and the limits.
    for (auto& n : names) handles.push_back(core::spawn(executor, fetch_node_summary(api, n, limits)));
    KubeletUsage usage;
    for (auto& h : handles) {
        auto result = co_await h;
        // Two layers can be empty: the handle's, when the task brought no result, and the
        // summary's own, when the fetch failed. Only this coroutine writes to `usage`, one result
        // after another, so no lock is needed.
        if (result && *result) add_kubelet_summary(usage, (*result)->first, (*result)->second);
    }
    co_return usage;
}

void merge_kubelet_usage(PodUsageMap& pods, NodeUsageMap& nodes, NodeAllocatableMap& allocatable, KubeletUsage kubelet) {
    // The index operator creates a zero entry for a pod the metrics API did not list, which
    // merge_usage then fills from the kubelet. The nodes below work alike.
    for (auto& [key, figures] : kubelet.pods) merge_usage(pods[key], figures);
    for (auto& [name, figures] : kubelet.nodes) merge_usage(nodes[name], figures);
    for (auto& [name, capacity] : kubelet.capacities) {
        // Capacities only update nodes already in the map; an unknown name adds none.
        auto it = allocatable.find(name);
        if (it != allocatable.end() && capacity > 0) it->second.storage_gib = capacity;
    }
}

std::vector<std::string> collect_object_names(const std::vector<Json>& objects) {
    std::vector<std::string> names;
    // Objects without a name are skipped, so the result can be shorter than `objects` and its
    // positions need not match.
    for (const auto& o : objects)
        if (auto n = json_string(o, {"metadata", "name"})) names.push_back(*n);
    return names;
}

std::vector<std::string> collect_row_names(const std::vector<ResourceRow>& rows) {
    std::vector<std::string> names;
    names.reserve(rows.size());
    // Each row gives one entry, an empty name included, so the positions match those of `rows`.
    for (const auto& r : rows) names.push_back(r.name);
    return names;
}

std::vector<ResourceRow> collect_argo_app_rows(std::vector<Json> apps) {
    std::vector<ResourceRow> rows;
    rows.reserve(apps.size());
    // Each application is moved into its row's builder, which is why the list is taken by value.
    for (auto& a : apps) rows.push_back(argo_app_row(std::move(a)));
    return rows;
}

}  // namespace kelmo::kube
