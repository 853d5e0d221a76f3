/*
 * Lets an agent request go on or turns it back, by asking the policy and then the owner, and
 * separately by waiting for the vault to be unlocked. Both waits have one shape: small side tasks
 * each wait for one thing and report it as a Woke value into a shared channel, and the waiting
 * coroutine acts on what it receives. The approval travels to the page inside an AgentEvent::Ask
 * that carries the sending half of a oneshot, and the owner's answer comes back through that.
 * Policy and hour grants are read together under the backend's two locks.
 */
#include "app/agents/agent_access.h"

#include "app/records/agents_state.h"
#include "core/sleep.h"
#include "vault/vault.h"

namespace kelmo::app {

using agent::Verdict;
using agent::ErrorCode;

namespace {

constexpr const char* kWaitApproval = "Waiting for approval in Kelmo\xE2\x80\xA6";
constexpr const char* kWaitUnlock = "Kelmo is locked. Unlock it in the app to continue\xE2\x80\xA6";
constexpr const char* kStillLocked = "Kelmo is still locked. Unlock it in the app, then run the command again.";

// What ended a wait on several things at once.
enum class Woke { Answer, Deadline, Gone, Changed };

// The int carries the owner's answer through the shared channel. When the oneshot ends without an
// answer, -1 goes in its place, and check_agent_access treats an answer that is neither AllowOnce
// nor AllowHour as a denial.
core::Task<> signal_answer(core::OneshotReceiver<ApprovalAnswer> rx, core::Sender<std::pair<Woke, int>> tx) {
    auto answer = co_await rx;
    tx.send({Woke::Answer, answer ? static_cast<int>(*answer) : -1});
}

core::Task<> signal_after(std::chrono::milliseconds limit, core::Sender<std::pair<Woke, int>> tx) {
    co_await core::sleep_for(limit);
    tx.send({Woke::Deadline, 0});
}

// The side tasks own what they wait on: a stopped task runs on to its next suspension, which may be after
// the request's frame has gone.
core::Task<> signal_gone(core::Task<> gone, core::Sender<std::pair<Woke, int>> tx) {
    co_await std::move(gone);
    tx.send({Woke::Gone, 0});
}

// Keeps reporting, because a vault can change several times without becoming unlocked. The end of
// the watch is reported as Gone, which ends the unlock wait too, since no further change could be
// seen.
core::Task<> signal_changes(vault::ChangeWatcher watcher, core::Sender<std::pair<Woke, int>> tx) {
    for (;;) {
        auto changed = watcher.changed();
        const bool more = co_await std::move(changed);
        tx.send({more ? Woke::Changed : Woke::Gone, 0});
        if (!more) co_return;
    }
}

bool unlocked(const vault::Vault& v) { return std::holds_alternative<vault::StatusUnlocked>(v.status()); }

// The mode travels with the decision because Allow alone doesn't tell a standing permission from
// an hour grant, and the verdict needs to.
struct Decided {
    agent::AccessDecision decision;
    agent::AccessMode mode = agent::AccessMode::Off;
};

// The policy's word on the target at this moment, hour grants included.
Decided decide_now(AgentBackend& backend, const std::string& agent_id, const agent::AccessTarget& target) {
    const auto now = agent::WallClock::now();
    // Both locks are held over both calls, so decision and mode come from the same policy. Code
    // that needs the two together must take them in this order, policy first, or two threads could
    // block each other for good.
    std::lock_guard policy_guard(backend.policy_lock);
    std::lock_guard grants_guard(backend.grants_lock);
    return {agent::decide(backend.policy, agent_id, target, backend.hour_grants, now),
            agent::mode_for(backend.policy, target)};
}

AgentError refusal(const agent::decision::Refused& refused, RequestContext& context) {
    context.verdict = Verdict::Blocked;
    return AgentError{refused.message, Verdict::Blocked, ErrorCode::Disabled};
}

}  // namespace

std::uint8_t agent_kind_of(const std::string& agent_id) {
    if (agent_id == "claude") return 0;
    if (agent_id == "codex") return 1;
    if (agent_id == "muse") return 2;
    return 255;
}

// Ask and backend are taken by value, so the coroutine owns them across its suspensions; context
// is a reference and must outlive the whole wait.
core::Task<std::optional<AgentError>> check_agent_access(AccessAsk ask, std::shared_ptr<AgentBackend> backend,
                                                         RequestContext& context) {
    const auto [decision, mode] = decide_now(*backend, context.caller.id, ask.target);
    if (std::holds_alternative<agent::decision::Allow>(decision)) {
        // An Allow for a target whose mode is Ask is put down to an hour grant, so it is recorded
        // as ApprovedForHour; under another mode it is plainly Allowed.
        context.verdict = mode == agent::AccessMode::Ask ? Verdict::ApprovedForHour : Verdict::Allowed;
        co_return std::nullopt;
    }
    if (const auto* refused = std::get_if<agent::decision::Refused>(&decision)) co_return refusal(*refused, context);

    send_agent_frame(context, agent::frame::Wait{agent::WaitReason::Approval, kWaitApproval});
    auto [answer_tx, answer_rx] = core::oneshot<ApprovalAnswer>();
    PendingApproval pending;
    pending.agent_id = context.caller.id;
    pending.agent_name = context.caller.name;
    pending.cwd = context.caller.cwd;
    pending.pid = context.caller.pid;
    pending.question = ask.question;
    pending.detail = ask.detail;
    pending.target_line = ask.target_line;
    pending.id = backend->next_number();
    pending.answer = std::make_shared<core::OneshotSender<ApprovalAnswer>>(std::move(answer_tx));
    pending.kube = std::holds_alternative<agent::access::Kube>(ask.target);
    // The kind is tested first because std::get throws when the target holds something other than
    // Kube; for such targets write is false.
    pending.write = pending.kube && std::get<agent::access::Kube>(ask.target).write;
    pending.agent_kind = agent_kind_of(context.caller.id);
    // Copied before pending is moved into the event; the Withdraw further down needs it.
    const std::uint64_t id = pending.id;
    // A failed send means that nobody can show the question, so the request fails at once and
    // doesn't sit out the time limit.
    if (!backend->events.send(AgentEvent{AgentEvent::Ask{std::move(pending)}}))
        co_return AgentError{"Kelmo's window isn't open to ask.", Verdict::Failed, ErrorCode::Unavailable};

    core::Executor& executor = co_await core::this_executor();
    auto [tx, rx] = core::channel<std::pair<Woke, int>>();
    auto answering = core::spawn(executor, signal_answer(std::move(answer_rx), tx));
    auto timing = core::spawn(executor, signal_after(backend->approval_wait, tx));
    auto leaving = core::spawn(executor, signal_gone(context.session.wait_client_gone(), tx));
    { auto drop = std::move(tx); }
    // Only the first report counts. With the local sender dropped above, the side tasks hold the
    // remaining ones, so recv can come back empty once they have all ended; that is treated like a
    // client that left.
    auto woke = co_await rx.recv();
    const Woke what = woke ? woke->first : Woke::Gone;
    if (what == Woke::Answer && woke->second == static_cast<int>(ApprovalAnswer::AllowOnce)) {
        context.verdict = Verdict::Approved;
        co_return std::nullopt;
    }
    if (what == Woke::Answer && woke->second == static_cast<int>(ApprovalAnswer::AllowHour)) {
        {
            std::lock_guard grants_guard(backend->grants_lock);
            // The hour runs from the owner's answer, not from the moment the question was put.
            backend->hour_grants.grant_for_hour(context.caller.id, ask.target, agent::WallClock::now());
        }
        context.verdict = Verdict::ApprovedForHour;
        co_return std::nullopt;
    }
    context.verdict = Verdict::Denied;
    if (what == Woke::Answer) co_return AgentError{"Denied in Kelmo.", Verdict::Denied, ErrorCode::Denied};
    // An answered approval has already been taken off the page's queue by answer_pending_approval.
    // After a deadline or a departed client it may still be queued, so it is withdrawn by id.
    backend->events.send(AgentEvent{AgentEvent::Withdraw{id}});
    if (what == Woke::Deadline)
        co_return AgentError{"Nobody answered in Kelmo within 5 minutes.", Verdict::Denied, ErrorCode::Denied};
    co_return AgentError{"Cancelled before anyone answered.", Verdict::Denied, ErrorCode::Denied};
}

std::optional<AgentError> refused_by_policy(const agent::AccessTarget& target, AgentBackend& backend,
                                            RequestContext& context) {
    const auto decided = decide_now(backend, context.caller.id, target);
    if (const auto* refused = std::get_if<agent::decision::Refused>(&decided.decision)) return refusal(*refused, context);
    return std::nullopt;
}

core::Task<std::variant<std::shared_ptr<vault::Vault>, AgentError>> wait_for_vault_unlock(
    std::shared_ptr<AgentBackend> backend, RequestContext& context) {
    // This shared pointer keeps the vault alive through the wait, and it is the same one the
    // caller gets back.
    auto v = backend->vault;
    if (!v) co_return AgentError{"Kelmo's vault couldn't be opened.", Verdict::Failed, ErrorCode::Unavailable};
    // Without an account there is nothing to unlock, so waiting could not help.
    if (std::holds_alternative<vault::StatusNoAccount>(v->status()))
        co_return AgentError{"Kelmo has no vault yet. Set one up in the app first.", Verdict::Failed,
                             ErrorCode::Unavailable};
    if (unlocked(*v)) co_return v;
    send_agent_frame(context, agent::frame::Wait{agent::WaitReason::Unlock, kWaitUnlock});
    backend->events.send(AgentEvent{AgentEvent::UnlockNeeded{}});
    // Watched before the status is read again, so that no change falls between the two.
    auto watcher = v->subscribe_changes();
    core::Executor& executor = co_await core::this_executor();
    auto [tx, rx] = core::channel<std::pair<Woke, int>>();
    auto timing = core::spawn(executor, signal_after(backend->unlock_wait, tx));
    auto leaving = core::spawn(executor, signal_gone(context.session.wait_client_gone(), tx));
    auto changing = core::spawn(executor, signal_changes(std::move(watcher), tx));
    { auto drop = std::move(tx); }
    for (;;) {
        // Checked at the top of each round, as a change needn't be an unlock. If one leaves the
        // vault locked, the loop waits again under the same time limit, since the timer was
        // started once, before the loop.
        if (unlocked(*v)) co_return v;
        auto woke = co_await rx.recv();
        if (!woke || woke->first != Woke::Changed)
            co_return AgentError{kStillLocked, Verdict::Failed, ErrorCode::Locked};
    }
}

}  // namespace kelmo::app
