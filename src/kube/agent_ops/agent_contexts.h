#pragma once
// The kubeconfig contexts agents may use (never the built-in demo one), the
// choice of one for a request and the request's own client.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/result.h"
#include "kube/agent_ops/op_error.h"
#include "kube/context_list.h"

namespace kelmo::kube {

class KubeClient;

struct AgentKubeContext {
    std::string name, cluster, server;
    std::optional<std::string> ns;
    bool current = false;
    bool operator==(const AgentKubeContext&) const = default;
};

std::vector<AgentKubeContext> agent_contexts_of(const std::vector<ContextInfo>& listed);
// Reads the kubeconfig afresh; never fails.
std::vector<AgentKubeContext> read_kube_contexts();
Result<std::string> choose_agent_context(const std::vector<AgentKubeContext>& contexts,
                                         const std::optional<std::string>& requested);

struct AgentClient {
    std::shared_ptr<KubeClient> client;
    std::string context;
};

// Kubeconfig, the context's configuration and a client of its own: connect 8 s,
// read 30 s (none for streams) and write 30 s.
OpResult<AgentClient> agent_kube_client(const std::string& context, bool streaming);

}  // namespace kelmo::kube
