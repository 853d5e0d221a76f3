#pragma once
// Text pieces of the SSH pages: the small heading, the red error line, the
// code block, the title with detail and the vertically smeared text.
#include <optional>
#include <string>

#include "gui/color.h"
#include "gui/div.h"
#include "gui/element.h"

namespace kelmo::ui {
struct KelmoTheme;
}

namespace kelmo::app {

gui::Div ssh_caption(std::string text, const ui::KelmoTheme& theme);
// Red in both modes.
gui::Div ssh_error_text(std::string message);
// `trailing` (a copy button, say) sits at the top right.
gui::Div ssh_code_block(std::string text, std::optional<gui::AnyElement> trailing, const ui::KelmoTheme& theme);
// One line: the title (at most 300 px) then the subtitle, which gives way first.
gui::Div ssh_title_subtitle(std::string title, std::optional<std::string> subtitle, const ui::KelmoTheme& theme);
// One line of text smeared vertically by `amount` (0..1): the host rows' entrance.
gui::Div ssh_trail_text(std::string text, float font_size, int font_weight, gui::Hsla color, float amount);
inline gui::Div ssh_motion_blur_text(std::string text, float font_size, int font_weight, gui::Hsla color,
                                     float amount) {
    return ssh_trail_text(std::move(text), font_size, font_weight, color, amount);
}

}  // namespace kelmo::app
