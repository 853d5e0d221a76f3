/*
 * Builds three stateless pieces of a floating menu as Div values: the surface around the caller's
 * element, a heading for a group of items and a profile row. Content comes in by value and is
 * moved into the element that is returned, so the pieces can be built afresh for each render.
 */
#include "ui/menu_panel.h"

#include "gui/text.h"
#include "ui/theme.h"

namespace kelmo::ui {

using namespace gui;

Div menu_panel(Div element, const KelmoTheme& theme) {
    Hsla background = white();
    if (theme.dark) {
        background = rgb(0x2b2c2e);
        // The tint applies only to the dark surface: 8 % of it is mixed in, and when tint_color
        // gives none the plain grey stays.
        if (auto tint = tint_color(static_cast<Tint>(theme.tint))) background = mix_hsla(background, *tint, 0.08f);
    }
    // Scales both shadows together: dark gives opacities 0.175 and 0.5, light gives 0.049 and
    // 0.14.
    float k = theme.dark ? 0.5f : 0.14f;
    return std::move(element)
        .bg(background)
        .border(0.5f)
        .border_color(theme.dark ? white().opacity(0.11f) : black().opacity(0.10f))
        .rounded(rem(1))
        .p(rem(0.375f))
        .flex_col()
        .gap(rem(0.0625f))
        .font_family("Suisse Intl")
        .shadow({BoxShadow{black().opacity(0.35f * k), {0, 1}, 3, 0}, BoxShadow{black().opacity(k), {0, 14}, 36, -6}});
}

Div menu_section_label(std::string label, const KelmoTheme& theme) {
    return div()
        .flex_row()
        .flex_shrink_0()
        .items_end()
        .h(rem(1.5f))
        .p_b(rem(0.1875f))
        .p_x(rem(0.625f))
        .font_family("Suisse Intl")
        .text_size(rem(0.75f))
        .text_color(theme.text_faint)
        .child(std::move(label));
}

Div profile_menu_header(AnyElement avatar, std::string name, std::optional<std::string> second_line) {
    // The zero minimum width lets the column become narrower than its text, which truncate needs
    // in order to cut a long name.
    auto column = div()
                      .flex_1()
                      .flex_col()
                      .min_w(px(0))
                      .gap(rem(0.0625f))
                      .child(div()
                                 .text_size(rem(0.96875f))
                                 .line_height(rem(1.25f))
                                 .font_weight(600)
                                 .text_color(rgb(0xf2f2f3))
                                 .truncate()
                                 .child(std::move(name)));
    // Adds to the named column in place, so without a second line there is no empty child and no
    // extra gap.
    if (second_line)
        column.child(div()
                         .text_size(rem(0.84375f))
                         .line_height(rem(1.125f))
                         .text_color(rgb(0xa1a1a6))
                         .truncate()
                         .child(std::move(*second_line)));
    return div()
        .flex_shrink_0()
        .flex_row()
        .items_center()
        .gap(rem(0.75f))
        .p_x(rem(1.25f))
        .p_t(rem(1.125f))
        .p_b(rem(1))
        .child(std::move(avatar))
        .child(std::move(column));
}

}  // namespace kelmo::ui
