#pragma once
// The floating panel of an open dropdown, and the icon-and-text line of sheet bodies.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "app/ssh/modal/dropdown_kind.h"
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

class SshWorkspace;

// Hangs at `top` px below the caller's positioned container, floats above the
// window (kept 8 px inside it) and closes on a press outside it.
gui::AnyElement ssh_dropdown_menu(std::uint64_t open_count, const SshDropdown& dropdown, float width, float top,
                                  std::vector<gui::AnyElement> rows, gui::Window& window,
                                  gui::Context<SshWorkspace>& cx);

gui::Div sheet_row(std::string_view icon, std::string text, const ui::KelmoTheme& theme);

}  // namespace kelmo::app
