#pragma once
// Tag chips: the rounded chip, a row of them with a "+N" overflow chip, and
// the monospace value chip.
#include <cstddef>
#include <string>
#include <vector>

#include "gui/div.h"
#include "gui/text.h"

namespace kelmo::ui {
struct KelmoTheme;
}

namespace kelmo::app {

gui::Div ssh_chip(std::string label, const ui::KelmoTheme& theme);
// A chip of a name (ui::identifier): cut in its middle, whole in its tooltip.
gui::Div ssh_chip(gui::Text label, const ui::KelmoTheme& theme);
// The tag of the host card and lists; the same chip.
inline gui::Div ssh_text(std::string label, const ui::KelmoTheme& theme) { return ssh_chip(std::move(label), theme); }
// The first `limit` tags, then "+{rest}" when some are left out.
gui::Div ssh_tag_row(const std::vector<std::string>& tags, std::size_t limit, const ui::KelmoTheme& theme);
inline gui::Div ssh_tag_list(const std::vector<std::string>& tags, std::size_t limit, const ui::KelmoTheme& theme) {
    return ssh_tag_row(tags, limit, theme);
}
gui::Div ssh_mono_value(std::string text, const ui::KelmoTheme& theme);

}  // namespace kelmo::app
