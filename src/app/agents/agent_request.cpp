/*
 * Answers one agent request from start to end. The dispatcher refuses when access is off,
 * otherwise it hands the request to the handler for its kind, together with a context that gathers
 * the target, detail, verdict and outcome. The exit code or error that comes back becomes the one
 * closing frame and, except for status, the context becomes a line in the activity log. The log is
 * written before the closing frame is sent, and the event that tells of the change goes last.
 */
#include "app/agents/agent_request.h"

#include <chrono>

#include "app/agents/agent_kube_op.h"
#include "app/agents/agent_listings.h"
#include "app/agents/agent_ssh.h"
#include "app/agents/agent_ssh_get.h"
#include "app/agents/agent_ssh_put.h"
#include "app/records/agents_state.h"

namespace kelmo::app {

using agent::ErrorCode;
using agent::Verdict;

bool send_agent_frame(RequestContext& context, agent::Frame frame) { return context.session.send_frame(std::move(frame)); }

// The check matters because a negative count would turn into a huge number in the unsigned cast.
std::uint64_t activity_time_now() {
    const auto since = std::chrono::system_clock::now().time_since_epoch();
    const auto secs = std::chrono::duration_cast<std::chrono::seconds>(since).count();
    return secs < 0 ? 0 : static_cast<std::uint64_t>(secs);
}

core::Task<HandlerResult> dispatch_agent_request(std::shared_ptr<AgentBackend> backend, const agent::Request& request,
                                                 RequestContext& context) {
    if (!std::holds_alternative<agent::op::Status>(request.op)) {
        bool enabled = false;
        {
            // The lock covers the copy of one flag and ends with this block, so it is not held
            // while the task is suspended further down.
            std::lock_guard guard(backend->policy_lock);
            enabled = backend->policy.enabled;
        }
        // The policy's refusal text, which is this check's own wording ("Agents → Access"): whichever check
        // refuses, the agent is told the one place where access is turned back on, the agents page.
        if (!enabled) co_return AgentError{std::string(agent::kAccessOffText), Verdict::Blocked, ErrorCode::Disabled};
    }
    // The numbers are positions in the op variant: reordering its alternatives would send requests
    // to the wrong branch or make std::get throw.
    switch (request.op.index()) {
    case 0: co_return build_status_reply(backend, context);
    case 1: {
        auto hosts = list_agent_hosts(backend, context);
        co_return co_await std::move(hosts);
    }
    case 5: co_return list_agent_contexts(backend, context);
    case 2: {
        auto running = run_agent_ssh_command(backend, std::get<agent::op::SshRun>(request.op), context);
        co_return co_await std::move(running);
    }
    case 3: {
        auto putting = handle_ssh_put(backend, std::get<agent::op::SshPut>(request.op), context);
        co_return co_await std::move(putting);
    }
    case 4: {
        auto getting = handle_ssh_get(backend, std::get<agent::op::SshGet>(request.op), context);
        co_return co_await std::move(getting);
    }
    default: {
        auto kube_op = run_agent_kube_op(request.op, backend, context);
        co_return co_await std::move(kube_op);
    }
    }
}

core::Task<> handle_agent_request(std::shared_ptr<AgentBackend> backend, agent::Request request,
                                  agent::AgentSession session) {
    // The context refers to the session and the dispatcher to the request; both live in this
    // coroutine's frame, which outlasts the await below.
    RequestContext context{session, request.caller, std::string(agent::op_command_words(request.op)), {}, {}, {}, {}};
    auto call_44 = dispatch_agent_request(backend, request, context);
    auto result = co_await std::move(call_44);
    agent::Frame last;
    if (const auto* code = std::get_if<std::int32_t>(&result)) {
        if (!context.outcome) context.outcome = "exit " + std::to_string(*code);
        last = agent::frame::Exit{*code};
    } else {
        const auto& e = std::get<AgentError>(result);
        // An approval already recorded survives a later failure: Approved with a Failed error
        // stays Approved, and the message tells what went wrong. An unset or Allowed verdict takes
        // the error's own, as does any verdict when the code is Disabled or Denied.
        const bool keep = context.verdict && *context.verdict != Verdict::Allowed && e.code != ErrorCode::Disabled &&
                          e.code != ErrorCode::Denied;
        if (!keep) context.verdict = e.verdict;
        context.outcome = e.message;
        last = agent::error_frame(e.code, e.message);
    }
    if (context.op_name == "status") {
        send_agent_frame(context, std::move(last));
        co_return;
    }
    // Logged before the answer goes out: an agent holding its answer finds the line, and a program
    // stopped right after answering has not lost it.
    agent::Entry entry;
    entry.at = activity_time_now();
    entry.agent_id = context.caller.id;
    entry.agent = context.caller.name;
    entry.op = context.op_name;
    entry.target = context.target;
    entry.detail = context.detail;
    // Only a request that ended with an exit code can arrive here without a verdict, since the
    // error branch leaves one set.
    entry.verdict = context.verdict.value_or(Verdict::Allowed);
    entry.outcome = context.outcome;
    (void)agent::append_activity(backend->data_directory, entry);
    send_agent_frame(context, std::move(last));
    backend->events.send(AgentEvent{AgentEvent::ActivityChanged{}});
}

core::Task<> BackendRequestHandler::handle(agent::Request request, agent::AgentSession session) {
    auto handling = handle_agent_request(backend_, std::move(request), std::move(session));
    co_await std::move(handling);
}

}  // namespace kelmo::app
