#pragma once
// Puts the current context's read-only switch back on the default.
namespace kelmo::gui {
template <class T>
class Context;
}  // namespace kelmo::gui

namespace kelmo::app {

class Workspace;

// Removes the current context's own switch and saves; when the context is
// then read-only, what it allows no more is dropped. Says which it is in a toast.
void use_default_read_only(Workspace& ws, gui::Context<Workspace>& cx);

}  // namespace kelmo::app
