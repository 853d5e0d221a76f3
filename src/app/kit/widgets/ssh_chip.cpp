/*
 * Builds the chips, which share the theme's fill and muted text. Tag rows are made of ordinary
 * chips, the overflow count included, so a change to the chip's look reaches them too; the
 * monospace chip is styled separately.
 */
#include "app/kit/widgets/ssh_chip.h"

#include "gui/text.h"
#include <fmt/format.h>

#include "ui/pill.h"
#include "ui/theme.h"

namespace kelmo::app {

using namespace gui;

// Wraps the string as gui::Text and hands it to the overload below, which holds the styling.
Div ssh_chip(std::string label, const ui::KelmoTheme& theme) { return ssh_chip(gui::text(std::move(label)), theme); }

Div ssh_chip(gui::Text label, const ui::KelmoTheme& theme) {
    return div()
        .p_x(rem(0.5f))
        .p_y(rem(0.09375f))
        .rounded(ui::pill_radius())
        .bg(theme.fill)
        .text_color(theme.text_muted)
        .font_family("Suisse Intl")
        .text_size(rem(0.6875f))
        .line_height(rem(0.9375f))
        .flex_shrink_0()
        .child(std::move(label));
}

Div ssh_tag_row(const std::vector<std::string>& tags, std::size_t limit, const ui::KelmoTheme& theme) {
    Div row = div().flex_row().items_center().gap(rem(0.25f)).flex_shrink_0();
    // Five tags with a limit of 3 give three chips and "+2"; a limit of 0 gives just "+5", and no
    // tags give an empty row. As `shown` never exceeds the size, the subtraction cannot wrap.
    const std::size_t shown = std::min(limit, tags.size());
    for (std::size_t i = 0; i < shown; ++i) row.child(ssh_chip(tags[i], theme));
    if (tags.size() > shown) row.child(ssh_chip(fmt::format("+{}", tags.size() - shown), theme));
    return row;
}

Div ssh_mono_value(std::string text, const ui::KelmoTheme& theme) {
    return div()
        .p_x(rem(7.0f / 16))
        .p_y(rem(2.0f / 16))
        .rounded(rem(6.0f / 16))
        .bg(theme.fill)
        .text_color(theme.text_muted)
        .font_family("Consolas")
        .text_size(rem(11.0f / 16))
        .line_height(rem(15.0f / 16))
        .flex_shrink_0()
        .child(std::move(text));
}

}  // namespace kelmo::app
