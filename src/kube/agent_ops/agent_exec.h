#pragma once
// The agent's "kube exec": standard input cut to the bytes the agent sent, the
// command's output as chunks on a channel, and its exit code.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/channel.h"
#include "core/task.h"
#include "kube/agent_ops/op_error.h"

namespace kelmo::kube {

class KubeClient;
class ExecFlow;

// sh -c 'head -c N | "$@"' sh command...
std::vector<std::string> stdin_limited_command(const std::vector<std::string>& command, std::uint64_t n);
// The exit code an exec's final Status stands for (0 without one).
std::int32_t exec_exit_code(const std::optional<nlohmann::ordered_json>& status);

struct ExecChunk {
    std::uint8_t fd = 1;
    std::string bytes;
};

struct AgentExecRequest {
    std::optional<std::string> ns;  // as the agent sent it; the client's default when absent
    std::string pod;
    std::optional<std::string> container;
    std::vector<std::string> command;
    std::optional<std::string> stdin_bytes;
    // Bounds the output in flight (see ExecFlow); the chunks' consumer releases.
    std::shared_ptr<ExecFlow> flow;
};

// Takes one output chunk; false once nobody wants more.
using ExecChunkSink = std::function<bool(ExecChunk)>;

// Runs the command; every output chunk goes to `out` in order, on the task's
// thread (no hand-off of its own); gives the exit code.
core::Task<OpResult<std::int32_t>> run_agent_exec_task(std::shared_ptr<KubeClient> client, AgentExecRequest request,
                                                       ExecChunkSink out);

}  // namespace kelmo::kube
