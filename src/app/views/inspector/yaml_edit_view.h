#pragma once
// The YAML tab while an inline edit of the shown object is open: the edit
// bar, the error banner and the code editor (or its loading skeleton).
#include <string>

#include "gui/div.h"
#include "gui/element.h"

namespace kelmo::gui {
class Window;
template <class T>
class Context;
}  // namespace kelmo::gui

namespace kelmo::ui {
struct KelmoTheme;
}

namespace kelmo::app {

class Workspace;

gui::AnyElement render_yaml_edit(Workspace& ws, gui::Window& window, gui::Context<Workspace>& cx);
// "ka-edit-err": icon, title, message (at most 96 px) and, for a conflict, Reload.
gui::Div render_edit_error(const ui::KelmoTheme& theme, const std::string& title, const std::string& message,
                           bool offer_reload, gui::Context<Workspace>& cx);

}  // namespace kelmo::app
