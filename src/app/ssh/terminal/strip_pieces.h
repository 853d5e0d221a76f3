#pragma once
// The small pieces the terminal area's strip and the file viewer are made of:
// the strip surface, the round and pill buttons, the host icon with its
// status dot, a tab's title, and the ghosts of tabs that are closing.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/ssh/terminal/terminal_tab.h"
#include "gui/color.h"
#include "gui/div.h"
#include "gui/element.h"
#include "gui/element_id.h"

namespace kelmo::gui {
class Window;
}
namespace kelmo::ui {
struct KelmoTheme;
}

namespace kelmo::app {

// The colour of a tab's state: the strip, the connect palette, the host rows and cards and the SFTP
// chooser all draw with it.
gui::Hsla tab_status_color(const TabStatus& status, const ui::KelmoTheme& theme);

gui::Div terminal_strip_surface(const ui::KelmoTheme& theme);
// The strip and the terminal card are dark in either mode: texts on them take the console colours.
ui::KelmoTheme on_dark_strip(ui::KelmoTheme theme);
// The lifted fill of an active or dragged tab; `s` is the rem scale (rem size / 16).
gui::Div raised_surface(float level, float s, const ui::KelmoTheme& theme);
gui::Div terminal_icon_button(gui::ElementId id, std::string_view icon, const ui::KelmoTheme& theme);
// Without `label_shown` the pill holds its icon alone (a strip that needs the room for its tabs), its
// label in its tooltip.
gui::Div terminal_toolbar_button(gui::ElementId id, std::string_view icon, std::string label,
                                 const ui::KelmoTheme& theme, bool label_shown = true);
// Without a dot colour, the tile alone.
gui::Div host_icon_with_dot(std::string_view icon, std::optional<gui::Hsla> host_color,
                            std::optional<gui::Hsla> dot_color, const ui::KelmoTheme& theme);
gui::Div tab_title_content(std::string label, std::optional<gui::Hsla> host_color, std::string_view icon,
                           gui::Hsla text_color, const ui::KelmoTheme& theme);

// One collapsing, fading ghost per closing tab where it stood; the ids whose
// spring has come down to 0.02 go to `finished` (still drawn this frame).
std::vector<gui::AnyElement> render_closing_tabs(const std::vector<ClosingTab>& closing, const ui::KelmoTheme& theme,
                                                 gui::Window& window, std::vector<std::uint64_t>& finished);
// The same motion for any strip: springs ("{key}-close", id), ghosts ("{key}-ghost", id), `content` a ghost's inside.
std::vector<gui::AnyElement> render_closing_tabs(const std::vector<ClosingTab>& closing, std::string_view key,
                                                 const std::function<gui::AnyElement(const ClosingTab&)>& content,
                                                 gui::Window& window, std::vector<std::uint64_t>& finished);

}  // namespace kelmo::app
