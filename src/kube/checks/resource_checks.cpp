// The checks of services, ingresses, config maps, secrets, claims, service
// accounts, autoscalers and nodes.
#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "kube/checks/cluster_checks.h"
#include "kube/checks/snapshot_index.h"
#include "kube/checks/object_references.h"

namespace kelmo::kube {

using Json = nlohmann::ordered_json;

namespace {

constexpr Severity kInfo = Severity::Info, kWarn = Severity::Warning, kError = Severity::Error;

// A row without a namespace is looked up under the empty namespace.
bool indexed(const ReferenceIndex::Names& names, const ResourceRow& row) {
    return names.contains(std::pair<std::string, std::string>(row.ns.value_or(""), row.name));
}

// Leaves `any_namespace` at false, so a row of the same name in another namespace does not count.
bool has_named(const SnapshotIndex& s, ResourceKind kind, std::string_view name, const std::optional<std::string>& ns) {
    return s.find(kind, name, ns) != nullptr;
}

// Gives null for an absent selector, for {} and for other JSON types, so callers test one pointer.
// The empty case matters: labels_match_selector finds nothing to refuse in {} and would match
// every pod.
const Json* non_empty_object(const Json* j) { return j && j->is_object() && !j->empty() ? j : nullptr; }

}  // namespace

bool labels_match_selector(const Json& selector, const ResourceRow& row) {
    return labels_match_selector(selector, row, json_at(row.object, {"metadata", "labels"}));
}

// Each selector member may be met by either source, the row's labels or the object's. With {app:
// web, tier: db}, a row that lists only app=web still matches if the object's labels hold tier=db.
// A selector that is not an object, or is empty, matches every row.
bool labels_match_selector(const Json& selector, const ResourceRow& row, const Json* object_labels) {
    if (!selector.is_object()) return true;
    for (auto it = selector.begin(); it != selector.end(); ++it) {
        // A value that is no text wants the empty text: {app: 5} is met by a label app with value
        // "". selector_candidates applies the same rule and the two must agree, or pods would be
        // missed.
        const std::string want = it->is_string() ? it->get<std::string>() : std::string();
        const bool in_row = std::any_of(row.labels.begin(), row.labels.end(),
                                        [&](const auto& l) { return l.first == it.key() && l.second == want; });
        if (in_row) continue;
        if (!object_labels || !object_labels->is_object()) return false;
        auto found = object_labels->find(it.key());
        if (found == object_labels->end() || !found->is_string() || found->get_ref<const std::string&>() != want)
            return false;
    }
    return true;
}

// Builds an index for this one call. A pass over many services should build one SnapshotIndex and
// use the other overload, which shares the tables between calls.
std::vector<const ResourceRow*> service_selected_pods(const ClusterSnapshot& s, const ResourceRow& svc) {
    return service_selected_pods(SnapshotIndex(s), svc);
}

std::vector<const ResourceRow*> service_selected_pods(const SnapshotIndex& s, const ResourceRow& svc) {
    std::vector<const ResourceRow*> out;
    const Json* selector = non_empty_object(json_at(svc.object, {"spec", "selector"}));
    if (!selector) return out;
    // Candidates are known to fit only the selector's first member, so each is tested again
    // against the whole selector.
    for (const ResourceRow* pod : s.selector_candidates(*selector, svc.ns))
        if (labels_match_selector(*selector, *pod, s.object_labels(*pod))) out.push_back(pod);
    return out;
}

void check_service(const ClusterSnapshot& s, const ResourceRow& svc, std::vector<Finding>& out) {
    check_service(SnapshotIndex(s), svc, out);
}

// With a selector the pods decide: no match is an error, and matched pods without ready addresses
// are a warning only if an Endpoints row exists to show it. Without a selector, a missing
// Endpoints row or one without addresses is an info. A service gets at most one finding here.
void check_service(const SnapshotIndex& s, const ResourceRow& svc, std::vector<Finding>& out) {
    if (text_at(svc.object, {"spec", "type"}) == "ExternalName" || svc.status == "ExternalName") return;
    const Json* selector = non_empty_object(json_at(svc.object, {"spec", "selector"}));
    // The Endpoints object is paired with its service by having the same name and namespace.
    const ResourceRow* endpoints = s.find(ResourceKind::Endpoints, svc.name, svc.ns);
    // Sums "addresses" over all subsets: two subsets with 2 and 1 addresses give 3. Addresses
    // listed under any other member are not counted.
    std::size_t ready = 0;
    if (endpoints)
        if (const Json* subsets = array_at(endpoints->object, {"subsets"}))
            for (const auto& sub : *subsets)
                if (sub.is_object())
                    if (const Json* a = array_at(sub, {"addresses"})) ready += a->size();
    if (selector) {
        // any_of stops at the first pod that matches, where service_selected_pods would collect
        // them all.
        const auto pods = s.selector_candidates(*selector, svc.ns);
        const bool matched =
            std::any_of(pods.begin(), pods.end(), [&](const ResourceRow* p) {
            return labels_match_selector(*selector, *p, s.object_labels(*p));
        });
        if (!matched) add_finding(out, svc, kError, std::nullopt, "Selector matches no pods");
        else if (endpoints && ready == 0) add_finding(out, svc, kWarn, std::nullopt, "No ready endpoints");
    } else if (!endpoints || ready == 0) {
        add_finding(out, svc, kInfo, std::nullopt, "No selector and no endpoints");
    }
}

void check_ingress(const ClusterSnapshot& s, const ResourceRow& ing, std::vector<Finding>& out) {
    check_ingress(SnapshotIndex(s), ing, out);
}

// A missing service or TLS secret is reported only if the snapshot has at least one row of that
// kind. With no rows at all, absence proves nothing about a single name and each ingress would be
// flagged.
void check_ingress(const SnapshotIndex& s, const ResourceRow& ing, std::vector<Finding>& out) {
    std::vector<std::string> seen;
    const bool any_service = !s.rows(ResourceKind::Services).empty();
    for (auto& name : ingress_backend_services(ing.object)) {
        // A service named by several backends is looked up and reported once, in the order of
        // first use.
        if (std::find(seen.begin(), seen.end(), name) != seen.end()) continue;
        seen.push_back(name);
        if (any_service && !has_named(s, ResourceKind::Services, name, ing.ns))
            add_formatted_finding(out, ing, kError, name, fmt::format("Service {} not found", name));
    }
    const bool any_secret = !s.rows(ResourceKind::Secrets).empty();
    if (const Json* tls = array_at(ing.object, {"spec", "tls"}))
        for (const auto& t : *tls) {
            if (!t.is_object()) continue;
            // An entry without a secretName refers to no secret and is passed over.
            auto secret = text_at(t, {"secretName"});
            if (secret && any_secret && !has_named(s, ResourceKind::Secrets, *secret, ing.ns))
                add_formatted_finding(out, ing, kError, std::string(*secret),
                                      fmt::format("TLS secret {} not found", *secret));
        }
}

void check_config_map(const ReferenceIndex& index, const ResourceRow& cm, std::vector<Finding>& out) {
    // Kubernetes itself puts kube-root-ca.crt in each namespace, and maps used for leader election
    // are held by controllers, so the absence of a pod reference says nothing about them.
    if (cm.name == "kube-root-ca.crt" || cm.name.ends_with("-leader") || cm.ns == "kube-public") return;
    if (!indexed(index.config_maps, cm)) add_finding(out, cm, kInfo, std::nullopt, "Not used by any pod");
}

void check_secret(const ReferenceIndex& index, const ResourceRow& secret, std::vector<Finding>& out) {
    // The row's status text stands in for the type when the object has none.
    const std::string type(text_at(secret.object, {"type"}).value_or(secret.status));
    // Helm releases, bootstrap tokens and service account tokens are read by tools or the control
    // plane and not through a pod's spec, so they would look unused.
    if (type.starts_with("helm.sh/") || type == "bootstrap.kubernetes.io/token" ||
        type == "kubernetes.io/service-account-token")
        return;
    // A secret with an owner is managed by that object, whatever its kind. An empty
    // ownerReferences array does not count as having one.
    if (const Json* owners = array_at(secret.object, {"metadata", "ownerReferences"}); owners && !owners->empty()) return;
    if (!indexed(index.secrets, secret))
        add_finding(out, secret, kInfo, std::nullopt, "Not used by any pod, ingress or service account");
}

// The phase and the use of a claim are judged apart, so one claim can get two findings: a Pending
// claim that no pod mounts gives "Unbound (Pending)" and "Not mounted by any pod".
void check_claim(const ReferenceIndex& index, const ResourceRow& pvc, std::vector<Finding>& out) {
    const std::string phase(text_at(pvc.object, {"status", "phase"}).value_or(pvc.status));
    if (phase == "Lost") add_finding(out, pvc, kError, std::nullopt, "Lost its volume");
    else if (phase != "Bound") add_formatted_finding(out, pvc, kError, std::nullopt, fmt::format("Unbound ({})", phase));
    if (!indexed(index.claims, pvc)) add_finding(out, pvc, kWarn, std::nullopt, "Not mounted by any pod");
}

void check_service_account(const ReferenceIndex& index, const ResourceRow& sa, std::vector<Finding>& out) {
    // Kubernetes creates a "default" account in each namespace whether or not a pod uses it.
    if (sa.name == "default" || sa.ns == "kube-system") return;
    if (!indexed(index.service_accounts, sa)) add_finding(out, sa, kInfo, std::nullopt, "Not used by any pod");
}

void check_autoscaler(const ClusterSnapshot& s, const ResourceRow& hpa, std::vector<Finding>& out) {
    check_autoscaler(SnapshotIndex(s), hpa, out);
}

void check_autoscaler(const SnapshotIndex& s, const ResourceRow& hpa, std::vector<Finding>& out) {
    const auto max = int_at(hpa.object, {"spec", "maxReplicas"});
    const auto current = int_at(hpa.object, {"status", "currentReplicas"});
    // Both numbers must be known. With maxReplicas 10, currentReplicas 10 gives "At max replicas
    // (10)" and 9 gives nothing; a current count above a lowered maximum is reported too.
    if (max && current && *current >= *max)
        add_formatted_finding(out, hpa, kWarn, std::nullopt, fmt::format("At max replicas ({})", *max));
    const auto kind = text_at(hpa.object, {"spec", "scaleTargetRef", "kind"});
    const auto name = text_at(hpa.object, {"spec", "scaleTargetRef", "name"});
    if (!kind || !name) return;
    // Only these three kinds are looked up. A target of another kind, such as a custom resource,
    // returns early and is never called missing.
    ResourceKind target = ResourceKind::Other;
    if (*kind == "Deployment") target = ResourceKind::Deployments;
    else if (*kind == "StatefulSet") target = ResourceKind::StatefulSets;
    else if (*kind == "ReplicaSet") target = ResourceKind::ReplicaSets;
    else return;
    // As for ingress services, the target is called missing only if the snapshot has rows of its
    // kind.
    if (!s.rows(target).empty() && !has_named(s, target, *name, hpa.ns))
        add_formatted_finding(out, hpa, kError, std::string(*name), fmt::format("{} {} not found", *kind, *name));
}

// Merges the row's conditions with the object's into one status for each type. The object's are
// set last and win: Ready=Unknown in the row and Ready=True in the object give Ready=True.
std::vector<std::pair<std::string, std::string>> condition_map(const ResourceRow& node) {
    std::vector<std::pair<std::string, std::string>> map;
    // Overwrites the status of a known type in place, so the map never holds a type twice.
    auto set = [&](std::string type, std::string status) {
        auto it = std::find_if(map.begin(), map.end(), [&](const auto& p) { return p.first == type; });
        if (it != map.end()) it->second = std::move(status);
        else map.emplace_back(std::move(type), std::move(status));
    };
    for (const auto& c : node.conditions) set(c.type, c.status);
    if (const Json* list = array_at(node.object, {"status", "conditions"}))
        for (const auto& c : *list) {
            auto type = text_at(c, {"type"});
            auto status = text_at(c, {"status"});
            if (type && status) set(std::string(*type), std::string(*status));
        }
    std::sort(map.begin(), map.end());
    return map;
}

void check_node(const ResourceRow& node, std::vector<Finding>& out) {
    const auto map = condition_map(node);
    // Returns a pointer into `map`, which must not change while the results are in use.
    auto status_of = [&](std::string_view type) -> const std::string* {
        for (const auto& [t, s] : map)
            if (t == type) return &s;
        return nullptr;
    };
    // The Ready condition outranks the row's status text, which is read only when there is no such
    // condition. Anything but "True" counts as not ready, "Unknown" included.
    if (const std::string* ready = status_of("Ready")) {
        if (*ready != "True") add_finding(out, node, kError, std::nullopt, "Not ready");
    } else if (node.status != "Ready") {
        add_formatted_finding(out, node, kError, std::nullopt, fmt::format("Status {}", node.status));
    }
    // These conditions are bad when "True", the reverse of Ready. "Unknown" or an absent condition
    // gives no finding.
    for (const char* pressure : {"MemoryPressure", "DiskPressure", "PIDPressure", "NetworkUnavailable"})
        if (const std::string* st = status_of(pressure); st && *st == "True")
            add_finding(out, node, kError, std::nullopt, pressure);
    if (bool_at(node.object, {"spec", "unschedulable"}) == true) add_finding(out, node, kInfo, std::nullopt, "Cordoned");
    if (node.usage) {
        // The limit is tested on the unrounded value, so 89.6 gives no finding although it would
        // print as 90. std::round takes halves upward here: 90.5 prints as 91.
        if (node.usage->cpu_percent >= 90.0f)
            add_formatted_finding(out, node, kWarn, std::nullopt,
                                  fmt::format("CPU at {:.0f}%", std::round(node.usage->cpu_percent)));
        if (node.usage->memory_percent >= 90.0f)
            add_formatted_finding(out, node, kWarn, std::nullopt,
                                  fmt::format("Memory at {:.0f}%", std::round(node.usage->memory_percent)));
    }
}

}  // namespace kelmo::kube
