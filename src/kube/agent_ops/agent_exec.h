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
struct ExecRefusal;

// sh -c 'head -c N | "$@"' sh command...
std::vector<std::string> stdin_limited_command(const std::vector<std::string>& command, std::uint64_t n);
// The exit code an exec's final Status stands for (0 without one).
std::int32_t exec_exit_code(const std::optional<nlohmann::ordered_json>& status);

// What the agent learns of an exec whose stream did not open, for the pod in
// ns: `pod "web-0" not found in default` (not found), the Status message of
// another refusal, else "exec in ns/pod failed: " and the client's text.
OpError exec_error_text(const std::string& pod, const std::string& ns, const ExecRefusal& refusal);

// The exit code of the final Status the stream sent (status_json), for the pod
// in ns: exec_exit_code of it; an error when the bytes are no JSON object, so
// that a broken status never reads as a success.
OpResult<std::int32_t> exec_status_outcome(std::string_view status_json, const std::string& pod, const std::string& ns);

// Why the pod in ns can't run a command, read before anyone is asked: kubectl's
// "cannot exec into a container in a completed pod; current phase is
// Succeeded" (or Failed); nothing when it can, or when it can't be read (a
// missing pod among them: the exec then says why).
core::Task<std::optional<OpError>> exec_pod_refusal(std::shared_ptr<KubeClient> client, std::string ns, std::string pod);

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
    // Standard input that comes in pieces rather than whole: its size (for the
    // wrapper) and the pieces, in order; the channel's end is the input's end.
    std::optional<std::uint64_t> stdin_size;
    std::optional<core::Receiver<std::string>> stdin_pieces;
};

// Takes one output chunk; false once nobody wants more.
using ExecChunkSink = std::function<bool(ExecChunk)>;

// Runs the command; every output chunk goes to `out` in order, on the task's
// thread (no hand-off of its own); gives the exit code. Standard input is
// written beside the output, never before it: a command that answers before
// it has read all its input must not hold that input back.
core::Task<OpResult<std::int32_t>> run_agent_exec_task(std::shared_ptr<KubeClient> client, AgentExecRequest request,
                                                       ExecChunkSink out);

}  // namespace kelmo::kube
