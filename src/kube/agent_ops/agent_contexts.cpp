#include "kube/agent_ops/agent_contexts.h"

#include "kube/kube_client.h"
#include "kube/kubeconfig.h"

namespace kelmo::kube {

std::vector<AgentKubeContext> agent_contexts_of(const std::vector<ContextInfo>& listed) {
    std::vector<AgentKubeContext> out;
    for (const auto& c : listed)
        if (!c.demo) out.push_back(AgentKubeContext{c.name, c.cluster, c.server, c.ns, c.current});
    return out;
}

std::vector<AgentKubeContext> read_kube_contexts() { return agent_contexts_of(list_contexts()); }

Result<std::string> choose_agent_context(const std::vector<AgentKubeContext>& contexts,
                                         const std::optional<std::string>& requested) {
    if (requested && !requested->empty()) {
        for (const auto& c : contexts)
            if (c.name == *requested) return c.name;
        return Error("no context named `" + *requested + "` in the kubeconfig");
    }
    for (const auto& c : contexts)
        if (c.current) return c.name;
    return Error("the kubeconfig has no current context; pass --context");
}

OpResult<AgentClient> agent_kube_client(const std::string& context, bool streaming) {
    auto kubeconfig = load_kubeconfig();
    if (!kubeconfig) return plain_error(kubeconfig.error().context("could not read the kubeconfig"));
    // Its error already reads "failed to load kubeconfig context `name`: …".
    auto resolved = resolve_context(*kubeconfig, context);
    if (!resolved) return plain_error(resolved.error());
    const ClientLimits limits{std::chrono::seconds(8),
                              streaming ? std::chrono::milliseconds(0) : std::chrono::milliseconds(30'000),
                              std::chrono::seconds(30)};
    auto client = KubeClient::create(std::move(*resolved), limits);
    if (!client) return plain_error(client.error().context("failed to initialise the kube client"));
    return AgentClient{std::move(*client), context};
}

}  // namespace kelmo::kube
