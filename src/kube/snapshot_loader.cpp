#include "kube/snapshot_loader.h"

#include <algorithm>
#include <chrono>

#include "core/sleep.h"
#include "kube/answer_budget.h"
#include "kube/client_cache.h"
#include "kube/helm_rows.h"
#include "kube/kind_rows.h"
#include "kube/pod_node_rows.h"
#include "kube/previous_objects.h"
#include "kube/row_slices.h"
#include "kube/snapshot_arms.h"
#include "kube/workload_rows.h"

namespace kelmo::kube {
namespace {

using Json = nlohmann::ordered_json;
using Objects = std::vector<Json>;
using Builder = ResourceRow (*)(const Json&);

struct ListSpec {
    ResourceKind kind;
    const char* label;
    const char* api_version;
    const char* kind_name;
    const char* path;
    Builder build;  // null for nodes and pods, which need the usage maps
};

constexpr ListSpec kFirstBatch[] = {
    {ResourceKind::Nodes, "Nodes", "v1", "Node", "/api/v1/nodes", nullptr},
    {ResourceKind::Namespaces, "Namespaces", "v1", "Namespace", "/api/v1/namespaces", build_namespace_row},
    {ResourceKind::Pods, "Pods", "v1", "Pod", "/api/v1/pods", nullptr},
    {ResourceKind::Deployments, "Deployments", "apps/v1", "Deployment", "/apis/apps/v1/deployments", build_deployment_row},
    {ResourceKind::Services, "Services", "v1", "Service", "/api/v1/services", build_service_row},
    {ResourceKind::Events, "Events", "v1", "Event", "/api/v1/events", build_event_row},
};

constexpr ListSpec kSecondBatch[] = {
    {ResourceKind::DaemonSets, "DaemonSets", "apps/v1", "DaemonSet", "/apis/apps/v1/daemonsets", build_daemonset_row},
    {ResourceKind::StatefulSets, "StatefulSets", "apps/v1", "StatefulSet", "/apis/apps/v1/statefulsets", build_statefulset_row},
    {ResourceKind::ReplicaSets, "ReplicaSets", "apps/v1", "ReplicaSet", "/apis/apps/v1/replicasets", build_replicaset_row},
    {ResourceKind::Jobs, "Jobs", "batch/v1", "Job", "/apis/batch/v1/jobs", build_job_row},
    {ResourceKind::CronJobs, "CronJobs", "batch/v1", "CronJob", "/apis/batch/v1/cronjobs", build_cronjob_row},
    {ResourceKind::Ingresses, "Ingresses", "networking.k8s.io/v1", "Ingress", "/apis/networking.k8s.io/v1/ingresses", build_ingress_row},
    {ResourceKind::Endpoints, "Endpoints", "v1", "Endpoints", "/api/v1/endpoints", build_endpoints_row},
    {ResourceKind::NetworkPolicies, "NetworkPolicies", "networking.k8s.io/v1", "NetworkPolicy",
     "/apis/networking.k8s.io/v1/networkpolicies", build_network_policy_row},
    {ResourceKind::ConfigMaps, "ConfigMaps", "v1", "ConfigMap", "/api/v1/configmaps", build_configmap_row},
    {ResourceKind::Secrets, "Secrets", "v1", "Secret", "/api/v1/secrets", build_secret_row},
    {ResourceKind::Hpas, "HPAs", "autoscaling/v2", "HorizontalPodAutoscaler", "/apis/autoscaling/v2/horizontalpodautoscalers",
     build_hpa_row},
    {ResourceKind::Pvcs, "PVCs", "v1", "PersistentVolumeClaim", "/api/v1/persistentvolumeclaims", build_pvc_row},
    {ResourceKind::Pvs, "PVs", "v1", "PersistentVolume", "/api/v1/persistentvolumes", build_pv_row},
    {ResourceKind::StorageClasses, "StorageClasses", "storage.k8s.io/v1", "StorageClass", "/apis/storage.k8s.io/v1/storageclasses",
     build_storageclass_row},
    {ResourceKind::ServiceAccounts, "ServiceAccounts", "v1", "ServiceAccount", "/api/v1/serviceaccounts", build_service_account_row},
    {ResourceKind::Roles, "Roles", "rbac.authorization.k8s.io/v1", "Role", "/apis/rbac.authorization.k8s.io/v1/roles", build_role_row},
    {ResourceKind::ClusterRoles, "ClusterRoles", "rbac.authorization.k8s.io/v1", "ClusterRole",
     "/apis/rbac.authorization.k8s.io/v1/clusterroles", build_clusterrole_row},
    {ResourceKind::RoleBindings, "RoleBindings", "rbac.authorization.k8s.io/v1", "RoleBinding",
     "/apis/rbac.authorization.k8s.io/v1/rolebindings", build_rolebinding_row},
    {ResourceKind::ClusterRoleBindings, "ClusterRoleBindings", "rbac.authorization.k8s.io/v1", "ClusterRoleBinding",
     "/apis/rbac.authorization.k8s.io/v1/clusterrolebindings", build_clusterrolebinding_row},
    {ResourceKind::Crds, "CRDs", "apiextensions.k8s.io/v1", "CustomResourceDefinition",
     "/apis/apiextensions.k8s.io/v1/customresourcedefinitions", build_crd_row},
};

void record_list_error(ClusterSnapshot& snap, ResourceKind kind, const char* label, const std::string& message) {
    snap.errors.push_back(std::string(label) + ": " + message);
    snap.list_errors[kind] = message;
}

// A list's objects as their texts, for rows that hold their object as text.
struct ListTexts {
    std::vector<core::TextPiece> texts;
    std::shared_ptr<const core::JsonTextReader> reader;
};

// What came of one list: its objects (and their texts) where the load reads
// them beyond their rows, else its rows, made where each object was parsed.
struct Listed {
    Objects objects;
    ListTexts texts;
    std::vector<ResourceRow> rows;
};

// The lists whose objects the load reads beyond their rows: the nodes (their
// rows are built again with the kubelets' figures), the Secrets (Helm
// releases) and the CRDs (whether Argo CD is installed).
bool read_as_objects(const ListSpec& spec) {
    return spec.kind == ResourceKind::Nodes || spec.kind == ResourceKind::Secrets || spec.kind == ResourceKind::Crds;
}

// A pod row is made before the usage maps are known; its usage is figured
// again from them (update_pod_row_usage) without its object.
ResourceRow pod_row_without_usage(Json&& pod) {
    static const PodUsageMap no_usage;
    static const NodeAllocatableMap no_allocatable;
    return build_pod_row(std::move(pod), no_usage, no_allocatable);
}

// The list's rows from the load before, taken out of `previous`.
std::shared_ptr<const PreviousObjects> previous_of(PreviousRows& previous, ResourceKind kind) {
    auto it = previous.find(kind);
    if (it == previous.end()) return nullptr;
    RowList rows = std::move(it->second);
    previous.erase(it);
    if (rows.empty()) return nullptr;
    return std::make_shared<const PreviousObjects>(std::move(rows));
}

core::Task<ListResult> list_of(const std::shared_ptr<KubeApi>& api, const ListSpec& spec, const ListLimits& limits,
                               PreviousRows& previous) {
    if (read_as_objects(spec)) return list_objects(api, spec.path, spec.api_version, spec.kind_name, limits);
    ListedItems::RowMaker make_row = [build = spec.build](Json&& object) { return build(object); };
    if (spec.kind == ResourceKind::Pods) make_row = pod_row_without_usage;
    return list_rows(api, spec.path, spec.api_version, spec.kind_name, limits, std::move(make_row),
                     previous_of(previous, spec.kind));
}

// A list that may not have come back, keeping what it holds of the load's
// budget in `held` while the load holds it; a failure is recorded in `snap`.
Listed take_holding(std::optional<ListResult> r, const ListSpec& spec, ClusterSnapshot& snap,
                    std::vector<AnswerCharge>& held) {
    ListResult result = r ? std::move(*r) : ListResult{};
    held.push_back(std::move(result.charge));
    Listed listed;
    if (!result.items.ok()) {
        record_list_error(snap, spec.kind, spec.label, result.items.error().message());
        return listed;
    }
    listed.rows = std::move(result.rows);
    if (result.texts.size() == result.items->size())
        listed.texts = ListTexts{std::move(result.texts), std::move(result.text_reader)};
    listed.objects = std::move(*result.items);
    return listed;
}

// A row whose object is its listed object unchanged holds it as that
// object's text: parsed members take several times the text's bytes, and
// the inspector, YAML and describe read it back when they need it.
void hold_as_text(ResourceRow& row, std::size_t i, ListTexts& listed) {
    if (!listed.reader || i >= listed.texts.size() || row.object->is_null()) return;
    row.object = core::SharedJson::from_text(std::move(listed.texts[i]), listed.reader);
}

// The rows of a list read as objects: the listed object goes as soon as its
// row is built, so a list is not held twice. A big list's rows are built in
// slices at once; they keep the list's order.
std::vector<ResourceRow> build_rows(Objects& objects, Builder build, ListTexts& texts) {
    std::vector<ResourceRow> rows(objects.size());
    in_slices(objects.size(), [&](std::size_t begin, std::size_t end) {
        for (std::size_t i = begin; i < end; ++i) {
            rows[i] = build(objects[i]);
            objects[i] = Json();
            hold_as_text(rows[i], i, texts);
        }
    });
    Objects().swap(objects);
    ListTexts().texts.swap(texts.texts);
    return rows;
}

void update_pod_usage(std::vector<ResourceRow>& pods, const PodUsageMap& usage, const NodeAllocatableMap& allocatable) {
    in_slices(pods.size(), [&](std::size_t begin, std::size_t end) {
        for (std::size_t i = begin; i < end; ++i) update_pod_row_usage(pods[i], usage, allocatable);
    });
}

bool has_usage(const KubeletUsage& k) { return !k.pods.empty() || !k.nodes.empty() || !k.capacities.empty(); }

bool has_argo_definition(const Objects& crds) {
    for (const auto& c : crds)
        if (json_string(c, {"metadata", "name"}) == std::string("applications.argoproj.io")) return true;
    return false;
}

}  // namespace

std::size_t snapshot_list_count() { return std::size(kFirstBatch) + std::size(kSecondBatch); }

core::Task<Result<std::shared_ptr<KubeApi>>> connect_with_client_cache(std::string context) {
    auto connecting = client_for_context(std::move(context));
    auto clients = co_await std::move(connecting);
    if (!clients) co_return std::move(clients).error();
    co_return std::shared_ptr<KubeApi>(clients->client);
}

core::Task<void> load_snapshot(std::string context, SnapshotSender sender, bool demo, SnapshotDeps deps) {
    if (demo) {
        if (deps.demo_snapshot) sender.send(deps.demo_snapshot());
        else sender.send(Error("the demo cluster is not available in this build"));
        co_return;
    }
    const auto started = std::chrono::steady_clock::now();
    auto connecting = deps.connect(context);
    auto connected = co_await std::move(connecting);
    if (!connected) {
        sender.send(std::move(connected).error());
        co_return;
    }
    std::shared_ptr<KubeApi> api = std::move(*connected);
    const std::string server = api->server();
    auto version_request = api->get_json("/version", std::nullopt);
    ApiResponse version = co_await std::move(version_request);
    if (!version.body.ok()) {
        sender.send(Error("cannot reach Kubernetes API at " + server).with_cause(version.body.error().chain()));
        co_return;
    }
    ClusterSnapshot snap;
    ClusterSummary& summary = snap.summary;
    summary.context = context;
    summary.server = server;
    summary.version = json_string(*version.body, {"gitVersion"}).value_or("");
    summary.latency_ms = std::uint64_t(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started).count());

    core::Executor& executor = co_await core::this_executor();
    // Every answer of the load is charged to one budget while its objects are
    // held: the lists in flight together cannot hold the program's memory.
    const ListLimits limits{deps.limits.object_bytes, std::make_shared<AnswerBudget>(deps.limits.total_bytes)};
    std::vector<AnswerCharge> held;

    // First batch: six lists and the two metrics arms, all in flight together.
    std::vector<core::JoinHandle<ListResult>> first;
    for (const auto& spec : kFirstBatch) first.push_back(core::spawn(executor, list_of(api, spec, limits, deps.previous)));
    auto pod_metrics = core::spawn(executor, list_pod_metrics_arm(api, limits));
    auto node_metrics = core::spawn(executor, list_node_metrics_arm(api, limits));
    std::vector<Listed> first_lists;
    for (size_t i = 0; i < first.size(); ++i) {
        auto r = co_await first[i];
        first_lists.push_back(take_holding(std::move(r), kFirstBatch[i], snap, held));
    }
    // g++ 12 mishandles temporaries in a full-expression with co_await: keep them apart.
    auto pod_metrics_result = co_await pod_metrics;
    auto node_metrics_result = co_await node_metrics;
    PodUsageMap pod_usage;
    NodeUsageMap node_usage;
    if (pod_metrics_result) pod_usage = std::move(*pod_metrics_result);
    if (node_metrics_result) node_usage = std::move(*node_metrics_result);
    const Objects& nodes = first_lists[0].objects;

    NodeFigures figures = node_figures(nodes);
    snap.lists[ResourceKind::Nodes] = collect_node_rows(nodes, node_usage, figures.allocatable);
    snap.lists[ResourceKind::Namespaces] = std::move(first_lists[1].rows);
    // The pod rows were made as their objects were parsed, before the usage maps.
    update_pod_usage(first_lists[2].rows, pod_usage, figures.allocatable);
    snap.lists[ResourceKind::Pods] = std::move(first_lists[2].rows);
    snap.lists[ResourceKind::Deployments] = std::move(first_lists[3].rows);
    snap.lists[ResourceKind::Services] = std::move(first_lists[4].rows);
    auto events = std::move(first_lists[5].rows);
    std::stable_sort(events.begin(), events.end(), [](const ResourceRow& a, const ResourceRow& b) { return a.created > b.created; });
    snap.lists[ResourceKind::Events] = std::move(events);

    count_first_batch(summary, snap.rows(ResourceKind::Pods), snap.rows(ResourceKind::Deployments),
                      snap.rows(ResourceKind::Events));
    snap.namespace_names = collect_row_names(snap.rows(ResourceKind::Namespaces));
    std::sort(snap.namespace_names.begin(), snap.namespace_names.end());
    summary.nodes_ready = figures.nodes_ready;
    summary.nodes = snap.rows(ResourceKind::Nodes).size();
    summary.services = snap.rows(ResourceKind::Services).size();
    summary.namespaces = snap.rows(ResourceKind::Namespaces).size();
    summary.cpu_cores = figures.cpu_cores;
    summary.memory_gib = figures.memory_gib;

    // The node rows are built again with the kubelets' figures: the first
    // snapshot takes them over. It shares the other kinds' rows with this
    // one, so the app showing the old snapshot meanwhile holds them once.
    ClusterSnapshot partial;
    partial.summary = summary;
    partial.namespace_names = snap.namespace_names;
    partial.errors = snap.errors;
    partial.list_errors = snap.list_errors;
    for (auto& [kind, rows] : snap.lists) {
        if (kind == ResourceKind::Nodes) partial.lists[kind] = std::move(rows);
        else partial.lists[kind] = rows;
    }
    partial.fetched_at = std::chrono::system_clock::now();
    if (!sender.send(std::move(partial))) co_return;

    // Second batch: twenty lists, Argo CD and the kubelets.
    std::vector<core::JoinHandle<ListResult>> second;
    for (const auto& spec : kSecondBatch) second.push_back(core::spawn(executor, list_of(api, spec, limits, deps.previous)));
    deps.previous.clear();  // the kinds not listed as rows
    auto argo = core::spawn(executor, list_argo_applications_arm(api, limits));
    auto kubelet = core::spawn(executor, kubelet_summary_arm(api, collect_object_names(nodes), limits));
    std::vector<Listed> second_lists;
    for (size_t i = 0; i < second.size(); ++i) {
        auto r = co_await second[i];
        second_lists.push_back(take_holding(std::move(r), kSecondBatch[i], snap, held));
    }
    std::optional<ListResult> argo_result = co_await argo;
    auto kubelet_result = co_await kubelet;
    KubeletUsage kubelet_usage;
    if (kubelet_result) kubelet_usage = std::move(*kubelet_result);

    // Without any kubelet's figures the merged maps are the first batch's,
    // and so are the pods' usage figures.
    const bool kubelet_figures = has_usage(kubelet_usage);
    merge_kubelet_usage(pod_usage, node_usage, figures.allocatable, std::move(kubelet_usage));
    snap.lists[ResourceKind::Nodes] = collect_node_rows(nodes, node_usage, figures.allocatable);
    // The pod rows the first snapshot shares are copied here, once the app
    // has put that snapshot in the old one's place.
    if (kubelet_figures) update_pod_usage(snap.lists[ResourceKind::Pods].edit(), pod_usage, figures.allocatable);
    first_lists.clear();  // the nodes too, now that their rows have the kubelets' figures

    const Objects& crds = second_lists.back().objects;
    std::vector<ResourceRow> argo_rows;
    if (argo_result && argo_result->items.ok()) {
        argo_rows = collect_argo_app_rows(std::move(*argo_result->items));
    } else if (argo_result && argo_result->status != 404 && has_argo_definition(crds)) {
        record_list_error(snap, ResourceKind::ArgoApps, "Argo CD Applications", argo_result->items.error().message());
    }
    const Objects& secrets = second_lists[9].objects;
    // Helm releases are read from the Secrets: without their list there are none to show.
    if (auto failed = snap.list_errors.find(ResourceKind::Secrets); failed != snap.list_errors.end())
        snap.list_errors[ResourceKind::HelmReleases] = failed->second;
    snap.lists[ResourceKind::HelmReleases] = helm_release_rows(secrets);
    for (size_t i = 0; i < std::size(kSecondBatch); ++i) {
        Listed& listed = second_lists[i];
        snap.lists[kSecondBatch[i].kind] = read_as_objects(kSecondBatch[i])
                                               ? build_rows(listed.objects, kSecondBatch[i].build, listed.texts)
                                               : std::move(listed.rows);
    }
    snap.lists[ResourceKind::ArgoApps] = std::move(argo_rows);
    count_second_batch(summary, snap);

    snap.fetched_at = std::chrono::system_clock::now();
    sender.send(std::move(snap));
}

}  // namespace kelmo::kube
