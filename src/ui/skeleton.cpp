/*
 * Builds grey placeholder rows, lines and tables from plain rounded bars, whose pixel sizes are
 * turned into rem so that they scale with the root font size. Widths and indents come from fixed
 * tables indexed by row, so a placeholder looks uneven yet is the same on every redraw.
 * skeleton_block carries the pulse as its opacity, while the bars take a fixed colour. Card and
 * panel rows add a fade from top to bottom and do not pulse unless they are put inside such a
 * block.
 */
#include "ui/skeleton.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <numbers>

#include "gui/app.h"
#include "gui/window.h"
#include "ui/redraw_pacer.h"
#include "ui/reduce_motion.h"
#include "ui/theme.h"

namespace kelmo::ui {

using namespace gui;

namespace {

constexpr std::array<float, 9> kWidths = {0.62f, 0.44f, 0.71f, 0.53f, 0.36f, 0.66f, 0.48f, 0.58f, 0.41f};
constexpr std::array<float, 12> kIndents = {0, 0, 16, 16, 32, 16, 0, 16, 32, 32, 16, 0};

DefiniteLength size_rem(float px_value) { return rem(px_value / 16); }

// The first row is opaque and later ones fade towards 0.4 without reaching it: of 5 rows the last
// gets 1 - 0.6 × 4 / 5 = 0.52. The max keeps a count of 0 from dividing by zero.
float row_opacity(std::size_t i, std::size_t count) {
    return 1.f - 0.6f * static_cast<float>(i) / static_cast<float>(std::max<std::size_t>(count, 1));
}

// Corners are half the height, capped at 6 px: a 9 px bar gets 4.5 and a 16 px bar gets 6. Without
// flex_shrink_0 a tight flex parent could squeeze the bar.
Div bar(float height, Hsla color) {
    return div().h(size_rem(height)).flex_shrink_0().rounded(size_rem(std::min(height / 2, 6.f))).bg(color);
}

}  // namespace

Hsla skeleton_color(const KelmoTheme& theme) { return alpha_times(theme.text, theme.dark ? 0.09f : 0.075f); }

// Starts at 0.75, peaks at 1 after 0.375 s and bottoms out at 0.5 after 1.125 s. Negative times
// count as 0, since fmod would keep their sign.
float skeleton_pulse_at(float seconds) {
    float phase = std::fmod(std::max(seconds, 0.f), 1.5f) / 1.5f;
    return 0.75f + 0.25f * std::sin(2 * std::numbers::pi_v<float> * phase);
}

float skeleton_pulse(Window& window, App& app) {
    if (reduce_motion()) return 1.f;
    // Every skeleton of the process pulses in phase from the first one.
    static const std::chrono::nanoseconds start = app.now();
    auto now = app.now();
    float t = now < start ? 0.f : std::chrono::duration<float>(now - start).count();
    // Each call books one redraw. The pulse goes on because that redraw calls this again, and it
    // ends once the view stops rendering a skeleton.
    redraw_current_view_after(window, std::chrono::milliseconds(40));
    return skeleton_pulse_at(t);
}

Div skeleton_block(Window& window, App& app) { return div().opacity(skeleton_pulse(window, app)); }

Div skeleton_line(float width, float height, Hsla color) { return bar(height, color).w(size_rem(width)); }

Div skeleton_line_relative(float fraction, float height, Hsla color) {
    return bar(height, color).w(relative(fraction));
}

Div skeleton_dot(float size, Hsla color) {
    // 62.4375 rem is 999 px at 16 px to the rem, far more than half of a small mark, so the square
    // comes out round.
    return div().w(size_rem(size)).h(size_rem(size)).flex_shrink_0().rounded(rem(62.4375f)).bg(color);
}

Div skeleton_card(std::size_t rows, const SkeletonRowShape& shape, Hsla color) {
    auto column = div().flex_col().p_y(rem(0.375f));
    for (std::size_t i = 0; i < rows; ++i) {
        auto row = div()
                       .h(size_rem(shape.row_height))
                       .m_x(rem(0.375f))
                       .p_x(rem(0.625f))
                       .flex_row()
                       .items_center()
                       .gap(rem(0.625f))
                       .opacity(row_opacity(i, rows));
        if (shape.mark_shape == 0)
            row.child(skeleton_line(shape.mark_size, shape.mark_size, color).rounded(rem(0.25f)));
        else if (shape.mark_shape == 1)
            row.child(skeleton_dot(shape.mark_size, color));
        // min_w(0) lets the text column shrink below its content, so the pills, which do not
        // shrink, keep their widths.
        auto text = div().flex_1().min_w(px(0)).flex_col().gap(rem(0.375f)).child(
            skeleton_line_relative(kWidths[i % 9] * 0.7f, 9, color));
        // The shift by 4 picks another table entry: row 0 uses 0.62 × 0.7 = 0.434 above and 0.36 ×
        // 0.55 = 0.198 below.
        if (shape.two_lines) text.child(skeleton_line_relative(kWidths[(i + 4) % 9] * 0.55f, 7, color));
        row.child(std::move(text));
        for (float w : shape.pill_widths) row.child(skeleton_line(w, 16, color).rounded(rem(62.4375f)));
        column.child(std::move(row));
    }
    return column;
}

Div skeleton_panel(std::size_t lines, bool gutter, Hsla color) {
    // Full width: in its box's row flow the column took only its padding, and the
    // bars, sized as fractions of it, had no width at all.
    auto column = div().flex_col().w_full().p_y(rem(0.625f));
    for (std::size_t i = 0; i < lines; ++i) {
        auto line = div()
                        .h(rem(1.125f))
                        .p_x(rem(0.875f))
                        .flex_row()
                        .items_center()
                        .gap(rem(0.875f))
                        .opacity(row_opacity(i, lines));
        if (gutter)
            line.child(div().w(rem(1.375f)).flex().justify_end().child(skeleton_line(i < 9 ? 10 : 14, 7, color)));
        auto content = div().flex_1().min_w(px(0));
        if (gutter) content.p_l(size_rem(kIndents[i % 12]));
        // Stepping by 2 through 9 entries visits each width once before repeating: 1, 3, 5, 7, 0,
        // 2, 4, 6, 8.
        content.child(skeleton_line_relative(kWidths[(2 * i + 1) % 9] * 0.8f, 8, color));
        line.child(std::move(content));
        column.child(std::move(line));
    }
    return column;
}

Div skeleton_table(App& app, Window& window, const std::function<AnyElement(std::size_t, Hsla)>& row) {
    Hsla color = skeleton_color(KelmoTheme::global(app));
    // A column: in the default row flow the 14 rows stood side by side and
    // only the first was on screen.
    auto block = skeleton_block(window, app).flex_col().flex_1().min_h(px(0)).w_full().overflow_hidden();
    for (std::size_t i = 0; i < 14; ++i) block.child(row(i, color));
    return block;
}

}  // namespace kelmo::ui
