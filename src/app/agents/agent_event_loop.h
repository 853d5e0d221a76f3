#pragma once
// How the request handling reaches the agents page: its events applied to
// the workspace on the UI thread, and the owner's answers sent back.
#include <chrono>

#include "app/records/agents_state.h"
#include "gui/window_options.h"

namespace kelmo::gui {
template <class T>
class Context;
}

namespace kelmo::app {

class Workspace;

// Keys reach the approval card only this long after a request came to its front.
inline constexpr std::chrono::milliseconds kApprovalKeyGuard{600};

// `window` is brought to the front when a request waits for the owner.
void spawn_agent_event_loop(Workspace& w, gui::WindowId window, gui::Context<Workspace>& cx);

// Ask queues the approval; Withdraw drops it; UnlockNeeded sends the owner to the
// vault; ActivityChanged rereads the activity while the page is open. True when
// the owner's attention is wanted (Ask, UnlockNeeded).
bool apply_agent_event(Workspace& w, gui::Context<Workspace>& cx, AgentEvent event);

// Answers the front approval (nothing when none waits).
void answer_pending_approval(AgentsState& agents, ApprovalAnswer answer, std::chrono::nanoseconds now);
// False while a key could still be a stray one meant for something else.
bool approval_keys_armed(const AgentsState& agents, std::chrono::nanoseconds now);

}  // namespace kelmo::app
