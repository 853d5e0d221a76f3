#pragma once
// The agent's "kube logs": the log up to the moment of the request, handed
// on in pieces of at most 262,144 bytes as it arrives.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/task.h"
#include "kube/agent_ops/op_error.h"

namespace kelmo::kube {

class KubeClient;

inline constexpr std::size_t kLogPieceBytes = 262'144;

struct AgentLogRequest {
    std::string ns, pod;
    std::optional<std::string> container;
    std::optional<std::int64_t> tail, since_seconds;
    bool previous = false, timestamps = false;
};

std::string agent_log_path(const AgentLogRequest& request);

// Takes one piece, waiting for room as long as it needs (the log is read no
// faster than the agent takes it); false once the agent is gone.
using LogPieceSink = std::function<core::Task<bool>(std::string)>;

// `piece` gets each full piece and the rest at the end, in order; a false
// from it stops the reading (still a success: the caller knows why).
core::Task<OpResult<bool>> agent_logs(std::shared_ptr<KubeClient> client, AgentLogRequest request, LogPieceSink piece);

}  // namespace kelmo::kube
