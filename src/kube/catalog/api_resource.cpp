/*
 * Builds the list of API types known without asking a cluster, and sets the naming and ordering
 * rules for such entries. The fixed table and the custom types of the demo snapshot both pass
 * through make_catalogue_entry, are sorted into catalogue order and then lose their repeats. The
 * order of these steps matters, because the removal of repeats compares neighbours only. The
 * naming helpers leave out the group part when the group is empty. The table is the only shared
 * state: it is built on first use and constant afterwards.
 */
#include "kube/catalog/api_resource.h"

#include <algorithm>
#include <array>
#include <tuple>

#include "kube/demo/demo_snapshot.h"
#include "kube/filter/text_fold.h"

namespace kelmo::kube {
namespace {

// A table row holds views into string literals, which live for the whole run, so a row owns no
// text. A type with three short names would need a larger array here.
struct Fixed {
    std::string_view group;
    std::string_view version;
    std::string_view kind;
    std::string_view plural;
    std::array<std::string_view, 2> short_names;  // empty texts are unused slots
    bool namespaced;
};

// Group and plural together identify a row: "events" stands under both the core group and
// events.k8s.io, and "nodes" and "pods" come again under metrics.k8s.io. The row order does not
// decide the final order, since builtin_api_resources sorts the entries it makes. The local static
// is initialised once, even when first calls overlap.
const std::vector<Fixed>& fixed_entries() {
    static const std::vector<Fixed> kFixed = {
        {"", "v1", "Binding", "bindings", {}, true},
        {"", "v1", "ComponentStatus", "componentstatuses", {"cs"}, false},
        {"", "v1", "ConfigMap", "configmaps", {"cm"}, true},
        {"", "v1", "Endpoints", "endpoints", {"ep"}, true},
        {"", "v1", "Event", "events", {"ev"}, true},
        {"", "v1", "LimitRange", "limitranges", {"limits"}, true},
        {"", "v1", "Namespace", "namespaces", {"ns"}, false},
        {"", "v1", "Node", "nodes", {"no"}, false},
        {"", "v1", "PersistentVolume", "persistentvolumes", {"pv"}, false},
        {"", "v1", "PersistentVolumeClaim", "persistentvolumeclaims", {"pvc"}, true},
        {"", "v1", "Pod", "pods", {"po"}, true},
        {"", "v1", "PodTemplate", "podtemplates", {}, true},
        {"", "v1", "ReplicationController", "replicationcontrollers", {"rc"}, true},
        {"", "v1", "ResourceQuota", "resourcequotas", {"quota"}, true},
        {"", "v1", "Secret", "secrets", {}, true},
        {"", "v1", "Service", "services", {"svc"}, true},
        {"", "v1", "ServiceAccount", "serviceaccounts", {"sa"}, true},
        {"admissionregistration.k8s.io", "v1", "MutatingWebhookConfiguration", "mutatingwebhookconfigurations", {}, false},
        {"admissionregistration.k8s.io", "v1", "ValidatingAdmissionPolicy", "validatingadmissionpolicies", {}, false},
        {"admissionregistration.k8s.io", "v1", "ValidatingWebhookConfiguration", "validatingwebhookconfigurations", {}, false},
        {"apiextensions.k8s.io", "v1", "CustomResourceDefinition", "customresourcedefinitions", {"crd", "crds"}, false},
        {"apiregistration.k8s.io", "v1", "APIService", "apiservices", {}, false},
        {"apps", "v1", "ControllerRevision", "controllerrevisions", {}, true},
        {"apps", "v1", "DaemonSet", "daemonsets", {"ds"}, true},
        {"apps", "v1", "Deployment", "deployments", {"deploy"}, true},
        {"apps", "v1", "ReplicaSet", "replicasets", {"rs"}, true},
        {"apps", "v1", "StatefulSet", "statefulsets", {"sts"}, true},
        {"autoscaling", "v2", "HorizontalPodAutoscaler", "horizontalpodautoscalers", {"hpa"}, true},
        {"batch", "v1", "CronJob", "cronjobs", {"cj"}, true},
        {"batch", "v1", "Job", "jobs", {}, true},
        {"certificates.k8s.io", "v1", "CertificateSigningRequest", "certificatesigningrequests", {"csr"}, false},
        {"coordination.k8s.io", "v1", "Lease", "leases", {}, true},
        {"discovery.k8s.io", "v1", "EndpointSlice", "endpointslices", {}, true},
        {"events.k8s.io", "v1", "Event", "events", {"ev"}, true},
        {"flowcontrol.apiserver.k8s.io", "v1", "FlowSchema", "flowschemas", {}, false},
        {"flowcontrol.apiserver.k8s.io", "v1", "PriorityLevelConfiguration", "prioritylevelconfigurations", {}, false},
        {"metrics.k8s.io", "v1beta1", "NodeMetrics", "nodes", {}, false},
        {"metrics.k8s.io", "v1beta1", "PodMetrics", "pods", {}, true},
        {"networking.k8s.io", "v1", "Ingress", "ingresses", {"ing"}, true},
        {"networking.k8s.io", "v1", "IngressClass", "ingressclasses", {}, false},
        {"networking.k8s.io", "v1", "NetworkPolicy", "networkpolicies", {"netpol"}, true},
        {"node.k8s.io", "v1", "RuntimeClass", "runtimeclasses", {}, false},
        {"policy", "v1", "PodDisruptionBudget", "poddisruptionbudgets", {"pdb"}, true},
        {"rbac.authorization.k8s.io", "v1", "ClusterRole", "clusterroles", {}, false},
        {"rbac.authorization.k8s.io", "v1", "ClusterRoleBinding", "clusterrolebindings", {}, false},
        {"rbac.authorization.k8s.io", "v1", "Role", "roles", {}, true},
        {"rbac.authorization.k8s.io", "v1", "RoleBinding", "rolebindings", {}, true},
        {"scheduling.k8s.io", "v1", "PriorityClass", "priorityclasses", {"pc"}, false},
        {"storage.k8s.io", "v1", "CSIDriver", "csidrivers", {}, false},
        {"storage.k8s.io", "v1", "CSINode", "csinodes", {}, false},
        {"storage.k8s.io", "v1", "StorageClass", "storageclasses", {"sc"}, false},
        {"storage.k8s.io", "v1", "VolumeAttachment", "volumeattachments", {}, false},
    };
    return kFixed;
}

// Goes by the kind alone, case included, so the group plays no part in the choice. A kind not
// named here gets an empty list.
std::vector<std::string> demo_short_names(std::string_view kind) {
    if (kind == "Certificate") return {"cert", "certs"};
    if (kind == "Application") return {"app", "apps"};
    if (kind == "ServiceMonitor") return {"smon"};
    return {};
}

}  // namespace

ApiResourceEntry make_catalogue_entry(std::string group, std::string version, std::string kind, std::string plural,
                                      std::vector<std::string> short_names, bool namespaced) {
    ApiResourceEntry e;
    // Must come before kind is moved from below, or it would lower-case a text in an unspecified
    // state. "ConfigMap" gives "configmap".
    e.singular = ascii_lower(kind);
    e.group = std::move(group);
    e.version = std::move(version);
    e.kind = std::move(kind);
    e.plural = std::move(plural);
    e.short_names = std::move(short_names);
    e.verbs = {"get", "list", "watch", "create", "update", "patch", "delete"};
    e.namespaced = namespaced;
    return e;
}

// The slash appears only with a group: Pod gives "v1", Deployment gives "apps/v1".
std::string api_version_of(const ApiResourceEntry& entry) {
    return entry.group.empty() ? entry.version : entry.group + "/" + entry.version;
}

// The group suffix keeps types with the same plural apart: the core type stays "pods", while
// PodMetrics becomes "pods.metrics.k8s.io".
std::string resource_name(const ApiResourceEntry& entry) {
    return entry.group.empty() ? entry.plural : entry.plural + "." + entry.group;
}

ApiResourceDescriptor api_resource_for(const ApiResourceEntry& entry) {
    // Filled by position, and all five fields are strings, so a change of the field order in
    // ApiResourceDescriptor would still compile and mix up the values.
    return {entry.group, entry.version, api_version_of(entry), entry.kind, entry.plural};
}

// Exact match, case included; an entry without verbs answers false.
bool entry_has_verb(const ApiResourceEntry& entry, std::string_view verb) {
    return std::find(entry.verbs.begin(), entry.verbs.end(), verb) != entry.verbs.end();
}

// The checks run from narrow to wide: "" gives 0, "batch" gives 1 for having no dot,
// "storage.k8s.io" gives 1 by its suffix, and "example.com" falls through to 2.
int api_group_rank(std::string_view group) {
    if (group.empty()) return 0;
    if (group.find('.') == std::string_view::npos) return 1;
    // The suffix includes its leading dot, so "k8s.io" by itself, six characters long, does not
    // match and ranks 2.
    if (group.size() >= 7 && group.ends_with(".k8s.io")) return 1;
    return 2;
}

void sort_catalogue_order(std::vector<ApiResourceEntry>& entries) {
    std::stable_sort(entries.begin(), entries.end(), [](const ApiResourceEntry& a, const ApiResourceEntry& b) {
        // Tuples compare from left to right, so the group text counts only between equal ranks and
        // the kind only within one group: Pod (0, "", "Pod") precedes Job (1, "batch", "Job"). The
        // tuples hold references, also to the temporary ranks, which live until the whole
        // comparison is done. Version is not a key, so entries differing only there keep their
        // input order.
        return std::forward_as_tuple(api_group_rank(a.group), a.group, a.kind) <
               std::forward_as_tuple(api_group_rank(b.group), b.group, b.kind);
    });
}

// The fixed entries go in before the demo ones. As the sort is stable, a fixed entry stays ahead
// of a demo entry with the same group and kind, and is the one kept if their plurals match too.
std::vector<ApiResourceEntry> builtin_api_resources() {
    std::vector<ApiResourceEntry> entries;
    for (const auto& f : fixed_entries()) {
        std::vector<std::string> shorts;
        // A slot left unset is an empty view and must not become a short name: {"cm"} yields one
        // name, {} yields none.
        for (auto s : f.short_names)
            if (!s.empty()) shorts.emplace_back(s);
        entries.push_back(make_catalogue_entry(std::string(f.group), std::string(f.version), std::string(f.kind),
                                               std::string(f.plural), std::move(shorts), f.namespaced));
    }
    {
        // The snapshot lives only in this block; the entries own their strings, so they stay valid
        // after it is gone.
        const auto demo = demo::demo_snapshot();
        for (const auto& row : demo.rows(ResourceKind::Crds)) {
            if (!row.crd) continue;
            const auto& c = *row.crd;
            entries.push_back(make_catalogue_entry(c.group, c.version, c.kind, c.plural, demo_short_names(c.kind), c.namespaced));
        }
    }
    sort_catalogue_order(entries);
    std::vector<ApiResourceEntry> out;
    out.reserve(entries.size());
    for (auto& e : entries) {
        // Compares with the last entry kept, so it relies on the sort having brought equal types
        // together. The entry is moved only after this test, while its texts are still intact.
        if (!out.empty() && out.back().group == e.group && out.back().plural == e.plural) continue;
        out.push_back(std::move(e));
    }
    return out;
}

}  // namespace kelmo::kube
