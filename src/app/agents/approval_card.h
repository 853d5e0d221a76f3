#pragma once
// The approval overlay: while requests wait for the owner, a dimmed backdrop
// with one card for the oldest, its three answers and Enter / Escape.
#include <optional>
#include <string>

#include "gui/element.h"

namespace kelmo::gui {
class Window;
template <class T>
class Context;
}  // namespace kelmo::gui

namespace kelmo::app {

class Workspace;
struct PendingApproval;

// None while nobody waits.
std::optional<gui::AnyElement> render_approval_overlay(Workspace& w, gui::Window& window, gui::Context<Workspace>& cx);

// The sample KELMO_AGENT_APPROVAL queues at start ("kube": an apply to prod-eu).
PendingApproval sample_agent_approval(const std::string& value);

}  // namespace kelmo::app
