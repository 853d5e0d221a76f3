#pragma once
// An agent's Kubernetes request from the hand-over to its reply: context,
// a client of its own, type, texts for the owner, read-only mode, the access
// gate, the operation and its frames.
#include <memory>
#include <optional>
#include <string>

#include "agent/ops.h"
#include "app/agents/agent_request.h"
#include "core/task.h"

namespace kelmo::app {

core::Task<HandlerResult> run_agent_kube_op(agent::Op op, std::shared_ptr<AgentBackend> backend,
                                            RequestContext& context);

// "ctx", "ctx · all namespaces" or "ctx · ns".
std::string kube_target_label(const std::string& context, const std::string& ns, bool cluster_scoped,
                              bool all_namespaces);

// KELMO_READ_ONLY "1", else the context's read-only switch in app-prefs.json.
bool agent_read_only_mode_on(const std::optional<std::string>& context);

// "stdin: N bytes" and, for text, its first 10 lines (at most 1,000 bytes).
std::string stdin_summary(const std::string& bytes);

}  // namespace kelmo::app
