/*
 * Receives the request side's events and applies them to the workspace, which holds the queue of
 * waiting approvals and the time its front one got there. Answers leave through the sender stored
 * in the front approval. Each change of the front must also reset card_front_since, because the
 * key guard is measured from it.
 */
#include "app/agents/agent_event_loop.h"

#include <algorithm>

#include "app/workspace/workspace.h"
#include "gui/window_attention.h"

namespace kelmo::app {

void answer_pending_approval(AgentsState& agents, ApprovalAnswer answer, std::chrono::nanoseconds now) {
    if (agents.pending.empty()) return;
    PendingApproval front = std::move(agents.pending.front());
    agents.pending.pop_front();
    // A request that stopped waiting has dropped its receiver; the send just fails.
    if (front.answer) front.answer->send(answer);
    // The next card starts its own guard time, so a second press meant for the card just answered
    // doesn't decide this one.
    agents.card_front_since = agents.pending.empty() ? std::nullopt : std::optional(now);
}

// With a card at the front since 10.0 s, a key at 10.5 s is ignored and one at 10.6 s counts. With
// no card there is no start time, and the result is false.
bool approval_keys_armed(const AgentsState& agents, std::chrono::nanoseconds now) {
    return agents.card_front_since && now - *agents.card_front_since >= kApprovalKeyGuard;
}

bool apply_agent_event(Workspace& w, gui::Context<Workspace>& cx, AgentEvent event) {
    auto& agents = w.agents;
    const auto now = cx.app().now();
    const bool attention = std::holds_alternative<AgentEvent::Ask>(event.event) ||
                           std::holds_alternative<AgentEvent::UnlockNeeded>(event.event);
    if (auto* ask = std::get_if<AgentEvent::Ask>(&event.event)) {
        // An approval that joins behind others leaves the front card and its running guard time
        // alone.
        if (agents.pending.empty()) agents.card_front_since = now;
        agents.pending.push_back(std::move(ask->approval));
    } else if (auto* gone = std::get_if<AgentEvent::Withdraw>(&event.event)) {
        // Noted before the erase, which would hide it. An id that has already been answered
        // matches nothing, and the queue stays as it is.
        const bool front = !agents.pending.empty() && agents.pending.front().id == gone->id;
        std::erase_if(agents.pending, [id = gone->id](const PendingApproval& p) { return p.id == id; });
        if (front) agents.card_front_since = agents.pending.empty() ? std::nullopt : std::optional(now);
    } else if (std::holds_alternative<AgentEvent::UnlockNeeded>(event.event)) {
        w.set_ssh_mode(cx, true);
        w.show_toast(cx, "An agent is waiting: unlock Kelmo to let it continue");
    } else if (agents.page_open) {
        agents.activity = agent::read_activity_log(agents.backend->data_directory, AgentsState::kActivityLimit);
    }
    cx.notify();
    return attention;
}

void spawn_agent_event_loop(Workspace& w, gui::WindowId window, gui::Context<Workspace>& cx) {
    // The receiver is moved out below, so a second call finds none and starts no second loop.
    if (!w.agents.events) return;
    auto rx = std::move(*w.agents.events);
    w.agents.events.reset();
    w.agents.event_task = cx.spawn([rx = std::move(rx), window](gui::WeakEntity<Workspace> self,
                                                                 gui::AsyncApp) mutable -> core::Task<> {
        while (auto event = co_await rx.recv()) {
            // The update yields no value once the workspace is gone; that becomes false and ends
            // the loop.
            const bool alive = self.update([&](Workspace& ws, gui::Context<Workspace>& c) {
                // A waiting request reaches the owner also while another program is in front;
                // where the desktop won't raise the window, its taskbar entry asks instead.
                if (apply_agent_event(ws, c, std::move(*event))) {
                    (void)c.app().activate_window(window);
                    (void)gui::request_window_attention(c.app(), window);
                }
                return true;
            }).value_or(false);
            if (!alive) co_return;
        }
    });
}

}  // namespace kelmo::app
