/*
 * Builds small styled text elements, each from a string taken by value and moved into its element.
 * Sizes are given in rem, directly or through a pixel helper, so that text follows the root font
 * size. The smeared text is the exception to the single move: it draws the same string several
 * times at different heights and strengths.
 */
#include "app/kit/widgets/ssh_text_blocks.h"

#include "gui/text.h"
#include <algorithm>
#include <array>
#include <utility>

#include "ui/theme.h"

namespace kelmo::app {

using namespace gui;

namespace {

// Pixels at 16 to the rem: 13 becomes 0.8125 rem.
Length rem_px(float px) { return rem(px / 16); }

}  // namespace

Div ssh_caption(std::string text, const ui::KelmoTheme& theme) {
    return div().text_size(rem(0.8125f)).font_weight(600).text_color(theme.text).child(std::move(text));
}

Div ssh_error_text(std::string message) {
    return div()
        .p_x(rem(0.25f))
        .text_size(rem(0.71875f))
        .line_height(rem(0.9375f))
        .text_color(rgb(0xe5484d))
        .child(std::move(message));
}

// The text wraps inside a column that may shrink, so a long line does not push `trailing` out of
// the block. Aligning to the start keeps `trailing` at the first line however many follow.
Div ssh_code_block(std::string text, std::optional<AnyElement> trailing, const ui::KelmoTheme& theme) {
    Div block = div()
                    .rounded(rem(0.625f))
                    .bg(theme.console_bg)
                    .p(rem(0.75f))
                    .flex_row()
                    .items_start()
                    .gap(rem(0.625f))
                    .child(div()
                               .flex_1()
                               .min_w(px(0))
                               .font_family("Consolas")
                               .text_size(rem(0.71875f))
                               .line_height(rem(1.0625f))
                               .text_color(theme.console_text)
                               .whitespace_normal()
                               .child(std::move(text)));
    if (trailing) block.child(std::move(*trailing));
    return block;
}

// The title refuses to shrink while the subtitle has no minimum width, which is why the subtitle
// is cut first when space runs short.
Div ssh_title_subtitle(std::string title, std::optional<std::string> subtitle, const ui::KelmoTheme& theme) {
    Div row = div()
                  .flex_row()
                  .items_center()
                  .gap(rem(0.5f))
                  .min_w(px(0))
                  .flex_1()
                  .child(div()
                             .flex_shrink_0()
                             .max_w(rem_px(300))
                             .truncate()
                             .text_size(rem_px(13))
                             .font_weight(500)
                             .text_color(theme.text)
                             .child(std::move(title)));
    if (subtitle) {
        row.child(
            div().min_w(px(0)).truncate().text_size(rem_px(12)).text_color(theme.text_faint).child(std::move(*subtitle)));
    }
    return row;
}

Div ssh_trail_text(std::string text, float font_size, int font_weight, Hsla color, float amount) {
    Div box = div().relative_pos().text_size(rem_px(font_size)).font_weight(font_weight).whitespace_nowrap();
    // Below 0.04 the smear would hardly show, so one plain copy at full colour is enough.
    if (amount < 0.04f) return std::move(box).text_color(color).child(std::move(text));
    // Offset in px and strength at full smear, mirrored about the middle and fainter further out.
    static constexpr std::array<std::pair<float, float>, 6> kCopies{
        {{-4.5f, 0.10f}, {-2.8f, 0.16f}, {-1.2f, 0.20f}, {1.2f, 0.20f}, {2.8f, 0.16f}, {4.5f, 0.10f}}};
    Hsla base = color;
    // The middle copy fades as the smear grows: at `amount` 1 it keeps 0.45 of its alpha. The
    // floor of 0.3 matters only for amounts above about 1.27.
    base.a = std::clamp(color.a * std::clamp(1 - 0.55f * amount, 0.3f, 1.0f), 0.0f, 1.0f);
    // This copy stays in the layout and gives the box its size; the absolute ones below take no
    // room. The string is copied here because the loop still needs it.
    box.child(div().text_color(base).child(text));
    for (auto [offset, factor] : kCopies) {
        Hsla c = color;
        // At `amount` 0.5 the outermost copies sit 2.25 px away with 0.05 of the colour's alpha.
        c.a = std::clamp(color.a * amount * factor, 0.0f, 1.0f);
        box.child(
            div().absolute().left(px(0)).top(rem_px(amount * offset)).text_color(c).child(text));
    }
    return box;
}

}  // namespace kelmo::app
