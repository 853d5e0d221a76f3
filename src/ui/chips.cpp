/*
 * Builds three small labels as div trees, with sizes in rem and text and background colours from
 * the theme. Nothing is stored between calls.
 */
#include "ui/chips.h"

#include "gui/text.h"
#include "ui/pill.h"
#include "ui/theme.h"

namespace kelmo::ui {

using namespace gui;

// The dot and the text share one centred row that does not shrink. Its height is the line plus
// both paddings: 0.9375 + 2 * 0.1875 = 1.3125 rem, or 21 px at 16 px to the rem.
Div status_pill(std::string label, Hsla dot, const KelmoTheme& theme) {
    return div()
        .flex_row()
        .items_center()
        .flex_shrink_0()
        .p_x(rem(0.5625f))
        .p_y(rem(0.1875f))
        .gap(rem(0.375f))
        .rounded(pill_radius())
        .bg(theme.fill)
        .text_color(theme.text)
        .font_family("Suisse Intl")
        .font_weight(500)
        .text_size(rem(0.71875f))
        .line_height(rem(0.9375f))
        .child(div().size(rem(0.375f)).rounded(pill_radius()).bg(dot).flex_shrink_0())
        .child(std::move(label));
}

// gui::text yields a gui::Text, so the call picks the other overload rather than itself, and both
// kinds of label share one style.
Div tag_chip(std::string label, const KelmoTheme& theme) { return tag_chip(gui::text(std::move(label)), theme); }

Div tag_chip(gui::Text label, const KelmoTheme& theme) {
    return div()
        .flex_row()
        .items_center()
        .flex_shrink_0()
        .p_x(rem(0.5625f))
        .p_y(rem(0.1875f))
        .rounded(pill_radius())
        .bg(theme.fill)
        .text_color(theme.text_muted)
        .font_family("Suisse Intl")
        .text_size(rem(0.71875f))
        .line_height(rem(0.875f))
        .child(std::move(label));
}

Div key_hint(std::string text, const KelmoTheme& theme) {
    // A plain box around one line of text: no flex settings of its own.
    return div()
        .p_x(rem(0.375f))
        .p_y(rem(0.125f))
        .rounded(rem(0.3125f))
        .bg(theme.fill)
        .text_color(theme.text_faint)
        .font_family("Consolas")
        .text_size(rem(0.65625f))
        .line_height(rem(0.8125f))
        .child(std::move(text));
}

}  // namespace kelmo::ui
