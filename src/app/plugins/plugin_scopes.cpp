#include "app/plugins/plugin_scopes.h"

#include <algorithm>
#include <vector>

#include "core/whitespace.h"

namespace kelmo::app {
namespace {

using Names = std::vector<std::string_view>;

const Names& scope_names(kube::ResourceKind kind) {
    static const std::vector<Names> table{
        /* 0 */ {"overview", "pulses", "pulse", "pu"},
        /* 1 */ {"nodes", "node", "no"},
        /* 2 */ {"namespaces", "namespace", "ns"},
        /* 3 */ {"events", "event", "ev"},
        /* 4 */ {"pods", "pod", "po"},
        /* 5 */ {"deployments", "deployment", "deploy", "dp"},
        /* 6 */ {"daemonsets", "daemonset", "ds"},
        /* 7 */ {"statefulsets", "statefulset", "sts"},
        /* 8 */ {"replicasets", "replicaset", "rs"},
        /* 9 */ {"jobs", "job"},
        /* 10 */ {"cronjobs", "cronjob", "cj"},
        /* 11 */ {"services", "service", "svc"},
        /* 12 */ {"ingresses", "ingress", "ing"},
        /* 13 */ {"endpoints", "endpoint", "ep"},
        /* 14 */ {"networkpolicies", "networkpolicy", "netpol", "np"},
        /* 15 */ {"configmaps", "configmap", "cm"},
        /* 16 */ {"secrets", "secret", "sec"},
        /* 17 */ {"horizontalpodautoscalers", "horizontalpodautoscaler", "hpa"},
        /* 18 */ {"persistentvolumeclaims", "persistentvolumeclaim", "pvc"},
        /* 19 */ {"persistentvolumes", "persistentvolume", "pv"},
        /* 20 */ {"storageclasses", "storageclass", "sc"},
        /* 21 */ {"serviceaccounts", "serviceaccount", "sa"},
        /* 22 */ {"roles", "role", "ro"},
        /* 23 */ {"clusterroles", "clusterrole", "cr"},
        /* 24 */ {"rolebindings", "rolebinding", "rb"},
        /* 25 */ {"clusterrolebindings", "clusterrolebinding", "crb"},
        /* 26 */ {"helm", "helmreleases", "releases", "hr"},
        /* 27 */ {"customresourcedefinitions", "customresourcedefinition", "crds", "crd"},
        /* 28 */ {"applications", "application", "apps", "app", "argo"},
        /* 29 */ {"portforwards", "portforward", "pf"},
        /* 30 */ {"apiresources", "api-resources", "aliases"},
        /* 31 */ {},
        /* 32 */ {"xray", "x"},
        /* 33 */ {"popeye", "pop", "checks"},
        /* 34 */ {"rbac", "permissions", "policy"},
        /* 35 */ {},
    };
    static const Names none;
    const auto i = static_cast<std::size_t>(kind);
    return i < table.size() ? table[i] : none;
}

}  // namespace

std::string plugin_scope_word(std::string_view scope) {
    std::string_view s = core::trim_whitespace(scope);
    while (!s.empty() && s.front() == ':') s.remove_prefix(1);
    if (const auto slash = s.rfind('/'); slash != std::string_view::npos) s = s.substr(slash + 1);
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

bool plugin_applies_to(const Plugin& plugin, kube::ResourceKind kind) {
    const Names& names = scope_names(kind);
    return std::any_of(plugin.scopes.begin(), plugin.scopes.end(), [&](const std::string& scope) {
        const std::string word = plugin_scope_word(scope);
        return word == "all" || std::find(names.begin(), names.end(), word) != names.end();
    });
}

std::vector<const Plugin*> plugins_for_view(const std::vector<Plugin>& plugins, kube::ResourceKind kind, bool read_only) {
    std::vector<const Plugin*> out;
    for (const auto& p : plugins)
        if (plugin_applies_to(p, kind) && !(p.dangerous && read_only)) out.push_back(&p);
    return out;
}

}  // namespace kelmo::app
