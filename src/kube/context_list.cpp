#include "kube/context_list.h"

#include <algorithm>

#include "kube/client_cache.h"
#include "kube/kubeconfig.h"

namespace kelmo::kube {

ContextInfo demo_context(bool current) {
    return ContextInfo{kDemoContextName, "eks-us-west-2-prod", "kelmo-admin", kDemoServer, std::nullopt, current, true};
}

std::vector<ContextInfo> contexts_of(const Kubeconfig* kc) {
    std::vector<ContextInfo> out;
    if (kc) {
        const auto servers = cluster_servers(kc->clusters);
        const std::string current = kc->current_context.value_or("");
        for (const auto& ctx : kc->contexts) {
            if (!ctx.body) continue;
            ContextInfo info;
            info.name = ctx.name;
            info.cluster = ctx.body->cluster;
            info.user = ctx.body->user.value_or("");
            auto it = servers.find(info.cluster);
            info.server = it == servers.end() ? std::string() : it->second;
            info.ns = ctx.body->ns;
            info.current = info.name == current;
            out.push_back(std::move(info));
        }
        // Current first, then by name: a fresh window, the picker and the console's default
        // start on entry 0. Code that wants the plain name order (an unknown KELMO_CONTEXT,
        // startup_overrides.cpp) picks by name itself rather than taking entry 0.
        std::stable_sort(out.begin(), out.end(), [](const ContextInfo& a, const ContextInfo& b) {
            if (a.current != b.current) return a.current;
            return a.name < b.name;  // std::string compares bytes as unsigned char
        });
    }
    out.push_back(demo_context(out.empty()));
    return out;
}

std::vector<ContextInfo> list_contexts() {
    auto kc = load_kubeconfig();
    return contexts_of(kc.ok() ? &*kc : nullptr);
}

std::optional<std::string> kubeconfig_failure() {
    auto kc = load_kubeconfig();
    if (kc || kc.error().message() == kNoKubeconfig) return std::nullopt;
    return kc.error().chain();
}

std::optional<std::vector<std::string>> read_kubeconfig_file(const std::string& path) {
    auto kc = read_kubeconfig(path);
    if (!kc) return std::nullopt;
    std::vector<std::string> names;
    for (const auto& ctx : kc->contexts) names.push_back(ctx.name);
    return names;
}

}  // namespace kelmo::kube
