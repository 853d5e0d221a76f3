#pragma once
// The desktop program's answer to one agent request: the request's context,
// what every handler returns, the dispatcher, the final frame and the
// activity line.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "agent/activity_log.h"
#include "agent/proto.h"
#include "agent/server.h"
#include "core/task.h"

namespace kelmo::app {

struct AgentBackend;

struct RequestContext {
    agent::AgentSession& session;
    agent::Caller caller;
    std::string op_name;
    std::string target;
    std::string detail;
    std::optional<std::string> outcome;
    std::optional<agent::Verdict> verdict;
};

struct AgentError {
    std::string message;
    agent::Verdict verdict = agent::Verdict::Failed;
    agent::ErrorCode code = agent::ErrorCode::Failed;
};

using HandlerResult = std::variant<std::int32_t, AgentError>;

// Queues a frame on the request's connection; false once its writer is gone.
bool send_agent_frame(RequestContext& context, agent::Frame frame);

core::Task<HandlerResult> dispatch_agent_request(std::shared_ptr<AgentBackend> backend, const agent::Request& request,
                                                 RequestContext& context);
// Dispatches, sends the one exit or error frame and writes the activity line.
core::Task<> handle_agent_request(std::shared_ptr<AgentBackend> backend, agent::Request request,
                                  agent::AgentSession session);

// The handler the agent socket runs each request with.
class BackendRequestHandler final : public agent::AgentRequestHandler {
public:
    explicit BackendRequestHandler(std::shared_ptr<AgentBackend> backend) : backend_(std::move(backend)) {}
    core::Task<> handle(agent::Request request, agent::AgentSession session) override;

private:
    std::shared_ptr<AgentBackend> backend_;
};

// Seconds since 1970 in UTC, 0 before it.
std::uint64_t activity_time_now();

}  // namespace kelmo::app
