#pragma once
// The frame the SSH workspace's context menus share: the panel fading in at
// the pointer, and the backdrop over the workspace that closes it.
#include <cstdint>

#include "gui/div.h"
#include "gui/element.h"
#include "gui/geometry.h"

namespace kelmo::gui {
class Window;
template <class T>
class Context;
}  // namespace kelmo::gui

namespace kelmo::ui {
struct KelmoTheme;
}

namespace kelmo::app {

class SshWorkspace;

// The menu's popover surface, `width_rem` wide, fading in over 145 ms; another
// `fade_key` starts the fade afresh. A press on it stays inside.
gui::Div context_menu_panel(const char* id, std::int64_t fade_key, float width_rem, gui::Window& window,
                            const ui::KelmoTheme& theme);
// The open menu over the whole workspace: a backdrop that runs `close` on a
// left or right press, and the panel at `at`, kept 8 px inside the window.
gui::AnyElement context_menu_layer(const char* backdrop_id, gui::Point at, gui::Div panel, void (*close)(SshWorkspace&),
                                   gui::Context<SshWorkspace>& cx);

}  // namespace kelmo::app
