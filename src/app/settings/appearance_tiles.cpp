#include "app/settings/appearance_tiles.h"

#include <algorithm>

#include "gui/color.h"
#include "gui/styled.h"

namespace kelmo::app {

using namespace gui;

namespace {

DefiniteLength zpx(float px) { return rem(px / 16.0f); }

Div bar(float width_fraction, float u, Hsla colour) {
    return div().w(relative(width_fraction)).h(zpx(2.6f * u)).flex_shrink_0().rounded(zpx(2 * u)).bg(colour);
}

Div card(float u, Hsla surface) {
    return div().bg(surface).rounded(zpx(3.5f * u)).p(zpx(3.5f * u)).flex_col().gap(zpx(2.6f * u));
}

}  // namespace

Div preview_dot(std::uint32_t rgb, float scale) {
    return div().w(zpx(3.6f * scale)).h(zpx(3.6f * scale)).flex_shrink_0().rounded(zpx(9 * scale)).bg(gui::rgb(rgb));
}

Div theme_preview(const ui::KelmoTheme& p, float w, float h) {
    const float u = w / 120.f;
    const Hsla faint = ui::alpha_times(p.text, p.dark ? 0.16f : 0.13f);
    const Hsla line = ui::alpha_times(p.text, p.dark ? 0.14f : 0.10f);
    Div title = div().h(zpx(10 * u)).flex_shrink_0().flex_row().items_center().gap(zpx(2.4f * u)).p_l(zpx(5 * u));
    for (std::uint32_t c : {0xff5f57u, 0xfebc2eu, 0x28c840u}) title.child(preview_dot(c, u));
    Div sidebar = card(u, p.surface).w(relative(0.28f)).flex_shrink_0();
    sidebar.child(bar(0.9f, u, p.accent)).child(bar(0.7f, u, faint)).child(bar(0.8f, u, faint)).child(bar(0.6f, u, faint));
    Div top = card(u, p.surface).h(relative(0.45f)).flex_shrink_0();
    top.child(div().h(zpx(4.4f * u)).w(relative(0.36f)).flex_shrink_0().rounded(zpx(9 * u)).bg(p.accent))
        .child(bar(0.75f, u, faint));
    Div bottom = div().flex_1().min_h(px(0)).flex_row().gap(zpx(3 * u));
    bottom.child(card(u, p.surface).flex_1().min_w(px(0)).child(bar(0.7f, u, faint)).child(bar(0.5f, u, faint)));
    bottom.child(card(u, p.surface).flex_1().min_w(px(0)).child(bar(0.6f, u, faint)).child(bar(0.8f, u, faint)));
    Div main = div().flex_1().min_w(px(0)).flex_col().gap(zpx(3 * u)).child(std::move(top)).child(std::move(bottom));
    Div body = div()
                   .flex_1()
                   .min_h(px(0))
                   .flex_row()
                   .gap(zpx(3 * u))
                   .p_l(zpx(3 * u))
                   .p_r(zpx(3 * u))
                   .p_b(zpx(3 * u))
                   .child(std::move(sidebar))
                   .child(std::move(main));
    return div()
        .w(zpx(w))
        .h(zpx(h))
        .flex_shrink_0()
        .rounded(zpx(6 * u))
        .overflow_hidden()
        .bg(p.background)
        .border(1)
        .border_color(line)
        .flex_col()
        .child(std::move(title))
        .child(std::move(body));
}

float choice_tile_k(float width) { return 12.f * std::clamp(width / 140.f, 0.7f, 1.0f); }

Div choice_tile(std::string id, AnyElement preview, Hsla swatch, float width, float height, std::string label,
                bool selected, const ui::KelmoTheme& theme) {
    const float k = choice_tile_k(width);
    Div swatch_box = div()
                         .w(zpx(width))
                         .h(zpx(height))
                         .rounded(zpx(k))
                         .overflow_hidden()
                         .bg(swatch)
                         .flex_row()
                         .items_center()
                         .justify_center()
                         .group_hover("tile", [](Style& s) { s.opacity = 0.92f; })
                         .child(std::move(preview));
    // Unselected frames keep their border, transparent, so choosing one moves nothing.
    Div frame = div()
                    .p(rem(0.15625f))
                    .rounded(zpx(4.5f + k))
                    .border(2)
                    .border_color(selected ? theme.accent : Hsla{0, 0, 0, 0})
                    .child(std::move(swatch_box));
    return div()
        .id(ElementId(std::move(id)))
        .group("tile")
        .flex_col()
        .items_center()
        .gap(rem(0.4375f))
        .cursor_pointer()
        .child(std::move(frame))
        .child(div()
                   .text_size(rem(0.8125f))
                   .font_weight(selected ? 600 : 400)
                   // The muted grey of colour 7, as the settings pages name it.
                   .text_color(selected ? theme.text : theme.color(7))
                   .whitespace_nowrap()
                   .child(std::move(label)));
}

Hsla tile_backdrop(ui::Tint tint, bool dark) {
    if (auto c = ui::tint_color(tint)) return ui::mix_hsla(*c, Hsla{0, 0, 0, 1}, dark ? 0.45f : 0.18f);
    return dark ? gui::rgb(0x45464e) : gui::rgb(0x9a9ca4);
}

}  // namespace kelmo::app
