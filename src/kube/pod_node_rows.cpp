/*
 * Turns pod and node objects into table rows, joining them with measured usage and node capacity
 * looked up by name. A pod's percentages are taken of its own limits or requests, then of its
 * node's allocatable figures, then of fixed amounts. That basis is kept in the row, so
 * update_pod_row_usage can refresh the figures without reading the pod object again. The steps
 * depend on each other: status and cells must be filled before usage is worked out, because
 * pod_usage reads the node name and the status word from the row.
 */
#include "kube/pod_node_rows.h"

#include <fmt/format.h>

#include <algorithm>

namespace kelmo::kube {
namespace {

using Json = nlohmann::ordered_json;

// Static, so that array_at can return a reference to it.
const Json& empty_array() {
    static const Json a = Json::array();
    return a;
}

// A missing path and a value that is no array both give the empty array, so callers can loop
// without checks. The reference otherwise points into v and lives no longer than it.
const Json& array_at(const Json& v, std::initializer_list<std::string_view> path) {
    const Json* j = json_at(v, path);
    return j && j->is_array() ? *j : empty_array();
}

std::string text_or_missing(const Json& v, std::initializer_list<std::string_view> path) {
    auto s = json_string(v, path);
    return s ? *s : std::string(kMissing);
}

// The negated test also turns away a NaN denominator. With a ceiling of 999, 0.25 of 0.5 gives 50,
// while 3 of 0.2 would be 1500 and gives 999.
float clamp_percent(double in_use, double denominator, double ceiling) {
    if (!(denominator > 0)) return 0;
    return float(std::clamp(in_use / denominator * 100.0, 0.0, ceiling));
}

// Zero counts as not set, so the order of the values is their order of preference.
double first_positive(std::initializer_list<double> values, double fallback) {
    for (double v : values)
        if (v > 0) return v;
    return fallback;
}

ResourceUsage lookup(const std::unordered_map<std::string, ResourceUsage>& map, const std::string& key) {
    auto it = map.find(key);
    return it == map.end() ? ResourceUsage{} : it->second;
}


// Matches by name, not by position, so the two lists may differ in order. The pointer leads into
// the pod; null means that no status is reported for this container.
const Json* container_status(const Json& pod, const std::string& name) {
    for (const auto& s : array_at(pod, {"status", "containerStatuses"}))
        if (json_string(s, {"name"}) == name) return &s;
    return nullptr;
}

ContainerInfo container_info(const Json& pod, const Json& spec, const std::string& pod_word) {
    ContainerInfo c;
    c.name = json_string(spec, {"name"}).value_or("");
    c.image = json_string(spec, {"image"}).value_or("");
    // Stands when the container has no status, or one in none of the three states below.
    c.state = pod_word;
    if (const Json* st = container_status(pod, c.name)) {
        if (json_at(*st, {"state", "running"})) {
            c.state = "Running";
            c.state_detail = "Started";
        } else if (json_at(*st, {"state", "waiting"})) {
            c.state = "Waiting";
            c.state_detail = json_string(*st, {"state", "waiting", "reason"}).value_or("");
        } else if (json_at(*st, {"state", "terminated"})) {
            c.state = "Terminated";
            c.state_detail = json_string(*st, {"state", "terminated", "reason"}).value_or("");
        }
        c.ready = json_at(*st, {"ready"}) && json_at(*st, {"ready"})->is_boolean() && json_at(*st, {"ready"})->get<bool>();
        c.restarts = std::int32_t(json_int(*st, {"restartCount"}).value_or(0));
    }
    c.cpu_request = text_or_missing(spec, {"resources", "requests", "cpu"});
    c.memory_request = text_or_missing(spec, {"resources", "requests", "memory"});
    c.cpu_limit = text_or_missing(spec, {"resources", "limits", "cpu"});
    c.memory_limit = text_or_missing(spec, {"resources", "limits", "memory"});
    for (const auto& p : array_at(spec, {"ports"})) {
        // A port without a protocol is taken as TCP, the Kubernetes default: 8080 becomes
        // "8080/TCP".
        c.ports.push_back(std::to_string(json_int(p, {"containerPort"}).value_or(0)) + "/" +
                          json_string(p, {"protocol"}).value_or("TCP"));
    }
    return c;
}

// CPU in cores, the other two in GiB.
struct Sums {
    double cpu = 0, storage = 0, memory = 0;
};

void add_resources(Sums& sums, const Json* map) {
    if (!map || !map->is_object()) return;
    if (auto v = json_string(*map, {"cpu"})) sums.cpu += parse_cpu_cores(*v);
    if (auto v = json_string(*map, {"ephemeral-storage"})) sums.storage += parse_memory_gib(*v);
    if (auto v = json_string(*map, {"memory"})) sums.memory += parse_memory_gib(*v);
}

// The pod's own figures its percentages are of: limits, else requests.
RowUsage pod_usage_basis(const Json& pod) {
    // Sums run over the whole pod, and a container without a limit adds nothing. Given limits of
    // 500m and none, and requests of 100m and 200m, the CPU basis is the 0.5 cores of limits; the
    // 0.3 of requests would count only if no limit were set.
    Sums requests, limits;
    for (const auto& c : array_at(pod, {"spec", "containers"})) {
        add_resources(requests, json_at(c, {"resources", "requests"}));
        add_resources(limits, json_at(c, {"resources", "limits"}));
    }
    // Without a storage limit on the containers, the first emptyDir with a positive size limit
    // stands in for it; later volumes are not added.
    if (!(limits.storage > 0)) {
        for (const auto& v : array_at(pod, {"spec", "volumes"})) {
            if (limits.storage > 0) break;
            if (auto size = json_string(v, {"emptyDir", "sizeLimit"})) limits.storage += parse_memory_gib(*size);
        }
    }
    RowUsage basis;
    // 0 records that the pod sets neither, which sends pod_usage on to the node's figure.
    basis.cpu_of = first_positive({limits.cpu, requests.cpu}, 0);
    basis.storage_of = first_positive({limits.storage, requests.storage}, 0);
    basis.memory_of = first_positive({limits.memory, requests.memory}, 0);
    return basis;
}

// The node column holds the pod's node name (kMissing without one).
const std::string& pod_node_cell(const ResourceRow& row) {
    static const std::string missing(kMissing);
    return row.cells.size() > 1 ? row.cells[1] : missing;
}

RowUsage pod_usage(const RowUsage& basis, const ResourceRow& row, const PodUsageMap& usage,
                   const NodeAllocatableMap& allocatable) {
    ResourceUsage node = lookup(allocatable, pod_node_cell(row));
    // The last resort is 1 core, 10 GiB of storage and 1 GiB of memory, so the denominators are
    // positive. A pod using 0.5 cores with no basis and an unknown node shows 50%.
    double cpu_den = first_positive({basis.cpu_of, node.cpu_cores}, 1.0);
    double storage_den = first_positive({basis.storage_of, node.storage_gib}, 10.0);
    double memory_den = first_positive({basis.memory_of, node.memory_gib}, 1.0);

    // Starting from the basis carries the cpu_of, storage_of and memory_of figures into the
    // result. They stay 0 when the node's figure was used, so the next update looks the node up
    // again.
    RowUsage figured = basis;
    auto it = usage.find(PodKey{row.ns.value_or("default"), row.name});
    // A finished pod with no measurement returns what it came with: on an update, its last
    // figures. Other pods without a measurement are figured from a default ResourceUsage instead.
    static constexpr std::string_view kFinished[] = {"Error", "Failed", "Evicted", "Completed", "Succeeded", "OOMKilled"};
    if (it == usage.end() && std::find(std::begin(kFinished), std::end(kFinished), row.status) != std::end(kFinished))
        return figured;
    ResourceUsage used = it == usage.end() ? ResourceUsage{} : it->second;
    // Use can exceed requests, so percentages may pass 100 and are capped at 999 for the cell.
    figured.cpu_percent = clamp_percent(used.cpu_cores, cpu_den, 999);
    figured.storage_percent = clamp_percent(used.storage_gib, storage_den, 999);
    figured.memory_percent = clamp_percent(used.memory_gib, memory_den, 999);
    figured.cpu_cores = float(used.cpu_cores);
    figured.storage_gib = float(used.storage_gib);
    figured.memory_gib = float(used.memory_gib);
    return figured;
}

}  // namespace

std::string usage_cell(const RowUsage& u) {
    return fmt::format("{:.0f}% / {:.0f}% / {:.0f}%", u.cpu_percent, u.storage_percent, u.memory_percent);
}

// Deletion outranks everything, then the first waiting reason found. A terminated reason replaces
// the phase unless that is "Running", and among several the last one stands. Phase Failed with
// OOMKilled gives "OOMKilled"; phase Running with one container waiting in CrashLoopBackOff gives
// "CrashLoopBackOff".
std::string pod_status_word(const Json& pod) {
    std::string word = json_string(pod, {"status", "phase"}).value_or("Unknown");
    if (json_at(pod, {"metadata", "deletionTimestamp"}) && !json_at(pod, {"metadata", "deletionTimestamp"})->is_null())
        return "Terminating";
    for (const auto& s : array_at(pod, {"status", "containerStatuses"})) {
        if (auto waiting = json_string(s, {"state", "waiting", "reason"})) return *waiting;
        if (auto terminated = json_string(s, {"state", "terminated", "reason"}))
            if (word != "Running") word = *terminated;
    }
    return word;
}

namespace {

// Leaves row.object unset, so both build_pod_row overloads can share the work and then copy or
// move the pod in.
ResourceRow pod_row_without_object(const Json& pod, const PodUsageMap& usage, const NodeAllocatableMap& allocatable) {
    ResourceRow row = row_frame_without_object(pod, ResourceKind::Pods, "pod", true);
    // Set this early because the containers fall back to it and pod_usage tests it.
    row.status = pod_status_word(pod);
    const Json& statuses = array_at(pod, {"status", "containerStatuses"});
    const Json& specs = array_at(pod, {"spec", "containers"});
    int ready = 0;
    std::int64_t restarts = 0;
    for (const auto& s : statuses) {
        if (const Json* r = json_at(s, {"ready"}); r && r->is_boolean() && r->get<bool>()) ++ready;
        restarts += json_int(s, {"restartCount"}).value_or(0);
    }
    for (const auto& spec : specs) row.containers.push_back(container_info(pod, spec, row.status));
    row.summary = specs.empty() ? std::string() : json_string(specs[0], {"image"}).value_or("");
    row.owner = first_owner_reference(pod);
    row.conditions = status_conditions(pod);
    // The usage cell starts empty because pod_usage needs the node name in cell 1 first. Readiness
    // is counted against the containers in the spec, so a pod of two with no statuses yet reads
    // "Pending | 0/2".
    row.cells = {std::to_string(std::int32_t(restarts)), text_or_missing(pod, {"spec", "nodeName"}), std::string(),
                 row.status + " | " + std::to_string(ready) + "/" + std::to_string(specs.size()), row.age};
    row.usage = pod_usage(pod_usage_basis(pod), row, usage, allocatable);
    row.cells[2] = usage_cell(*row.usage);
    return row;
}

}  // namespace

ResourceRow build_pod_row(const Json& pod, const PodUsageMap& usage, const NodeAllocatableMap& allocatable) {
    ResourceRow row = pod_row_without_object(pod, usage, allocatable);
    row.object = pod;
    return row;
}

ResourceRow build_pod_row(Json&& pod, const PodUsageMap& usage, const NodeAllocatableMap& allocatable) {
    ResourceRow row = pod_row_without_object(pod, usage, allocatable);
    // The move comes last, since building the row reads the pod.
    row.object = std::move(pod);
    return row;
}

void update_pod_row_usage(ResourceRow& row, const PodUsageMap& usage, const NodeAllocatableMap& allocatable) {
    // The row's earlier usage serves as the basis, so its denominators survive repeated updates.
    // The node name comes from cell 1, which must still hold it.
    row.usage = pod_usage(row.usage.value_or(RowUsage{}), row, usage, allocatable);
    if (row.cells.size() > 2) row.cells[2] = usage_cell(*row.usage);
}

ResourceRow build_node_row(const Json& node, const NodeUsageMap& usage, const NodeAllocatableMap& allocatable) {
    ResourceRow row = row_frame(node, ResourceKind::Nodes, "node", false);
    std::vector<std::string> roles;
    for (const auto& [key, value] : row.labels) {
        // The role is what follows the prefix: "node-role.kubernetes.io/control-plane" gives
        // "control-plane". A node with no such label is shown as a worker.
        constexpr std::string_view prefix = "node-role.kubernetes.io/";
        if (key.rfind(prefix, 0) == 0) roles.push_back(key.substr(prefix.size()));
    }
    if (roles.empty()) roles.push_back("worker");
    std::string version = text_or_missing(node, {"status", "nodeInfo", "kubeletVersion"});
    auto cpu = json_string(node, {"status", "capacity", "cpu"});
    auto memory = json_string(node, {"status", "capacity", "memory"});
    bool ready = false;
    for (const auto& c : array_at(node, {"status", "conditions"}))
        if (json_string(c, {"type"}) == "Ready" && json_string(c, {"status"}) == "True") ready = true;
    row.status = ready ? "Ready" : "NotReady";
    row.summary = version;
    row.conditions = status_conditions(node);

    const Json* alloc = json_at(node, {"status", "allocatable"});
    // Capacity replaces allocatable as a whole; a single field missing from allocatable is not
    // looked up there.
    if (!alloc) alloc = json_at(node, {"status", "capacity"});
    double cpu_den = 0, mem_den = 0;
    if (alloc) {
        if (auto v = json_string(*alloc, {"cpu"})) cpu_den = parse_cpu_cores(*v);
        if (auto v = json_string(*alloc, {"memory"})) mem_den = parse_memory_gib(*v);
    }
    // Storage takes the caller's allocatable figure first and falls back to the node's own
    // capacity. With neither the percentage stays 0.
    double storage_den = lookup(allocatable, row.name).storage_gib;
    if (!(storage_den > 0)) {
        auto cap = json_string(node, {"status", "capacity", "ephemeral-storage"});
        storage_den = cap ? parse_memory_gib(*cap) : 0;
    }
    ResourceUsage used = lookup(usage, row.name);
    float storage_pct = 0;
    if (storage_den > 0 && used.storage_gib > 0) storage_pct = float(std::min(used.storage_gib / storage_den * 100.0, 100.0));
    // Filled by position: three percentages, then three amounts, both as CPU, storage, memory. The
    // ceiling is 100 here, where pods may go to 999.
    row.usage = RowUsage{clamp_percent(used.cpu_cores, cpu_den, 100), storage_pct, clamp_percent(used.memory_gib, mem_den, 100),
                         float(used.cpu_cores), float(used.storage_gib), float(used.memory_gib)};

    std::string roles_text;
    for (size_t i = 0; i < roles.size(); ++i) roles_text += (i ? "," : "") + roles[i];
    // The CPU and memory cells show capacity, while the percentages are mostly of allocatable, so
    // the two need not match.
    row.cells = {roles_text,
                 version,
                 cpu ? *cpu + " vCPU" : std::string(kMissing),
                 memory ? fmt::format("{:.0f} GiB", parse_memory_gib(*memory)) : std::string(kMissing),
                 usage_cell(*row.usage),
                 row.status,
                 row.age};
    return row;
}

std::vector<ResourceRow> collect_pod_rows(const std::vector<Json>& pods, const PodUsageMap& usage,
                                          const NodeAllocatableMap& allocatable) {
    std::vector<ResourceRow> rows;
    rows.reserve(pods.size());
    // The list is const, so this picks the copying overload and the row gets its own copy of the
    // pod. Rows keep the order of the input.
    for (const auto& p : pods) rows.push_back(build_pod_row(p, usage, allocatable));
    return rows;
}

std::vector<ResourceRow> collect_node_rows(const std::vector<Json>& nodes, const NodeUsageMap& usage,
                                           const NodeAllocatableMap& allocatable) {
    std::vector<ResourceRow> rows;
    rows.reserve(nodes.size());
    for (const auto& n : nodes) rows.push_back(build_node_row(n, usage, allocatable));
    return rows;
}

}  // namespace kelmo::kube
