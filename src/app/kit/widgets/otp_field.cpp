/*
 * Draws one frame of the code field from the input's text and selection, the caller's state and
 * the clock. The selection sets where the ring goes, and the text length decides which boxes show
 * a digit. The burst and pulse are worked out afresh from `now` and their start times, while the
 * ring, hints and digits move by springs and tweens kept in the window under ids built from `id`.
 * Those ids must therefore stay the same from frame to frame and differ between fields. The boxes
 * are added first, then the ring, then the input.
 */
#include "app/kit/widgets/otp_field.h"

#include <algorithm>
#include <cmath>

#include "gui/div.h"
#include "gui/window.h"
#include "ui/motion.h"
#include "ui/reduce_motion.h"
#include "ui/theme.h"

namespace kelmo::app {

using namespace gui;

namespace {

// Pixels at a 16 px root: six boxes and five gaps make a row 350 wide, and box i starts at 60 * i.
constexpr float kBoxW = 50, kBoxH = 56, kGap = 10, kPitch = kBoxW + kGap, kRowW = 6 * kBoxW + 5 * kGap;
const Hsla kRed = hsla(0.9947f, 0.7512f, 0.5902f, 1.0f);
const Hsla kGreen = hsla(0.3948f, 0.7622f, 0.3627f, 1.0f);

auto rem_px(float px) { return rem(px / 16); }

float seconds(std::chrono::nanoseconds d) { return std::chrono::duration<float>(d).count(); }

// One coordinate of the curve at parameter t. The end points are 0 and 1, so the first term
// vanishes and the last is just t cubed.
float bezier(float a, float b, float t) {
    const float u = 1 - t;
    return 3 * u * u * t * a + 3 * u * t * t * b + t * t * t;
}

// Rises to 1 while y <= peak, then falls back to 0 at y = 1.
float rise_fall(float y, float peak) { return y <= peak ? y / peak : 1 - (y - peak) / (1 - peak); }

}  // namespace

// Halving finds the t whose curve x matches, then reads y at that t. It relies on x growing with
// t, which holds while x1 and x2 lie in 0..1; y1 and y2 are free.
float otp_ease(float x1, float y1, float x2, float y2, float x) {
    x = std::clamp(x, 0.0f, 1.0f);
    float lo = 0, hi = 1, t = x;
    for (int i = 0; i < 20; ++i) {
        t = (lo + hi) / 2;
        const float bx = bezier(x1, x2, t);
        if (std::abs(bx - x) < 1e-5f) break;
        if (bx < x) lo = t;
        else hi = t;
    }
    return bezier(y1, y2, t);
}

// The end is exclusive, so [1, 4) gives boxes (1, 3), while a caret at 3 gives (3, 3). A caret
// after the sixth digit is at 6 and is held to box 5.
std::pair<std::size_t, std::size_t> otp_ring_boxes(std::size_t start, std::size_t end) {
    const std::size_t a = std::min<std::size_t>(start, 5);
    const std::size_t b = std::min<std::size_t>(start < end ? end - 1 : start, 5);
    return {a, b};
}

AnyElement render_otp_field(const std::string& id, const Entity<ui::input::KelmoInput>& input,
                            const OtpFieldState& st, bool focused, std::chrono::nanoseconds now, Window& window,
                            const ui::KelmoTheme& theme) {
    const ui::input::KelmoInput& in = input.read();
    // Boxes index this string by byte, so each character must take one byte, as ASCII digits do.
    // Bytes past the sixth are not drawn.
    const std::string& code = in.content();
    const std::size_t n = code.size();
    const auto range = in.model().selected_range();
    const auto [a, b] = otp_ring_boxes(range.start, range.end);
    const bool ring = focused && !st.done && (n < 6 || range.start < b);
    // For boxes 1 to 3 the ring starts at 60 and is 2 * 60 + 50 = 170 wide, which covers the gaps
    // between them.
    const float tx = kPitch * static_cast<float>(a);
    const float tw = kPitch * static_cast<float>(b - a) + kBoxW;
    float x = tx, w = tx;
    if (ring) {
        // Start and target are the same value, so a first render puts the ring in place instead of
        // sliding it in from the left.
        x = spring_to(window, ElementId(id + "-ring-x"), tx, tx, 520, 34);
        w = spring_to(window, ElementId(id + "-ring-w"), tw, tw, 520, 34);
    } else {
        // At rest on its target, so it reappears in place.
        snap_spring(window, ElementId(id + "-ring-x"), tx);
        snap_spring(window, ElementId(id + "-ring-w"), tw);
        x = tx;
        w = tw;
    }
    // The ring stays in the tree when hidden and only its opacity goes to 0, so it can fade both
    // ways.
    const float ring_o = tween_value(window, ElementId(id + "-ring-o"), ring ? 1.0f : 0.0f, ring ? 1.0f : 0.0f,
                                     ui::ease_out_quick(std::chrono::milliseconds(200)));
    const bool success = st.burst_kind == OtpFieldState::Burst::Success;
    const float dur = success ? 0.42f : 0.4f, stagger = success ? 0.048f : 0.045f;
    // Runs one stagger beyond the last box's end: a paste into six boxes lasts 0.4 + 6 * 0.045 =
    // 0.67 s, and its last box ends at 0.625 s. The counts are unsigned, so burst_to must not be
    // below burst_from.
    const bool bursting = st.burst_start && seconds(now - *st.burst_start) <
                                                dur + stagger * static_cast<float>(st.burst_to - st.burst_from);
    const bool pulsing = !st.done && n >= 6 && st.pulse_start && !ui::reduce_motion();
    // Both effects depend on `now` alone, so they need a new frame each time to advance; without
    // this they would stand still until something else redrew.
    if (bursting || pulsing) window.request_animation_frame();

    Div row = div().id(id).relative_pos().w(rem_px(kRowW)).h(rem_px(kBoxH)).flex_row().gap(rem_px(kGap));
    for (std::size_t i = 0; i < 6; ++i) {
        // Follows focus rather than the ring, so the box at the caret stays brighter even when the
        // ring is hidden.
        const float fill = focused && a <= i && i <= b ? 0.1f : 0.06f;
        std::optional<float> y;
        // The range is half open. With burst_from 2, box 4 starts 2 * 0.045 = 0.09 s late in a
        // paste, and until then t is clamped to 0. Once the burst is over y stays near 1, where
        // flash and hop are both back to nothing, so a burst_start left set draws no visible
        // effect.
        if (st.burst_start && st.burst_from <= i && i < st.burst_to) {
            const float t = (seconds(now - *st.burst_start) - stagger * static_cast<float>(i - st.burst_from)) / dur;
            y = otp_ease(0.22f, 1, 0.36f, 1, std::clamp(t, 0.0f, 1.0f));
        }
        float hop = 0;
        Div box = div()
                      .id(ElementId(id + "-box", static_cast<std::int64_t>(i)))
                      .relative_pos()
                      .flex_shrink_0()
                      .w(rem_px(kBoxW))
                      .h(rem_px(kBoxH))
                      .rounded(rem_px(12))
                      .bg(ui::alpha_times(theme.text, fill))
                      .border(1)
                      .border_color(ui::alpha_times(theme.text, 0.08f))
                      .text_size(rem_px(24))
                      .font_weight(600);
        if (y && success) {
            // Up to 3 px above the row at y = 0.45 and back at y = 1. y is already eased, so the
            // top comes early in the burst.
            hop = *y <= 0.45f ? -3 * *y / 0.45f : -3 * (1 - (*y - 0.45f) / 0.55f);
            const float v = std::clamp(rise_fall(*y, 0.35f), 0.0f, 1.0f);
            box.child(div().absolute().inset(px(0)).rounded(rem_px(12)).bg(kGreen.opacity(0.22f * v))
                          .border(1).border_color(kGreen.opacity(0.45f * v)));
        } else if (y) {
            const float v = std::clamp(rise_fall(*y, 0.4f), 0.0f, 1.0f);
            // The flash widens from 40% to full width about the box's centre: at s = 0.4 it is 20
            // wide and starts at 15, where 25 is half of kBoxW.
            const float s = 0.4f + 0.6f * *y;
            box.child(div().absolute().top(px(0)).left(rem_px((1 - s) * 25)).w(rem_px(kBoxW * s)).h(rem_px(kBoxH))
                          .rounded(rem_px(12)).bg(ui::alpha_times(theme.text, 0.16f * v)));
        }
        box.top(rem_px(hop));
        float factor = 1, lift = 0;
        if (pulsing) {
            // Each box runs the same wave 0.09 s after the one before it, and waits dimmed at 0.55
            // until its turn.
            const float p = seconds(now - *st.pulse_start) - 0.09f * static_cast<float>(i);
            if (p < 0) {
                factor = 0.55f;
            } else {
                // f is the place within a 1.1 s cycle: e rises over the first 30%, falls over the
                // next 30% and rests at 0 for the remaining 40%. At the crest the digit has its
                // full opacity and sits 2 px higher.
                const float f = p / 1.1f - std::floor(p / 1.1f);
                const float e = f < 0.3f ? otp_ease(0.42f, 0, 0.58f, 1, f / 0.3f)
                                : f < 0.6f ? 1 - otp_ease(0.42f, 0, 0.58f, 1, (f - 0.3f) / 0.3f)
                                           : 0.0f;
                factor = 0.55f + 0.45f * e;
                lift = -2 * e;
            }
        }
        const bool has = i < n;
        const float hint = tween_value(window, ElementId(id + "-hint-" + std::to_string(i)), has ? 0.0f : 1.0f,
                                       has ? 0.0f : 1.0f, ui::ease_out_quick(std::chrono::milliseconds(150)));
        box.child(div().absolute().inset(px(0)).flex().items_center().justify_center().opacity(hint)
                      .text_color(ui::alpha_times(theme.text, 0.2f)).child("0"));
        if (has) {
            const char c = code[i];
            // The character is part of the id, so typing another digit in the same box starts a
            // new spring from 0 and the new digit rises in.
            const float q = spring_to(window, ElementId(id + "-digit-" + std::to_string(i) + "-" + std::string(1, c)),
                                      0, 1, 480, 30);
            // The digit starts 6 px low and settles as q reaches 1. A spring may pass its target,
            // hence the clamp on the opacity.
            box.child(div()
                          .id(ElementId(id + "-digit", static_cast<std::int64_t>(i)))
                          .absolute()
                          .inset(px(0))
                          .top(rem_px(lift + (1 - q) * 6))
                          .flex()
                          .items_center()
                          .justify_center()
                          .text_color(theme.text)
                          .opacity(std::clamp(factor * q, 0.0f, 1.0f))
                          .child(std::string(1, c)));
        }
        row.child(std::move(box));
    }
    // Absolute, so it takes no place among the boxes. It reaches 2 px beyond them on every side:
    // 56 + 4 = 60 high, and w + 4 wide from x - 2.
    row.child(div()
                  .id(id + "-ring")
                  .absolute()
                  .top(rem_px(-2))
                  .left(rem_px(x - 2))
                  .w(rem_px(w + 4))
                  .h(rem_px(60))
                  .rounded(rem_px(14))
                  .border(2)
                  .border_color(st.error ? kRed : ui::alpha_times(theme.text, 0.75f))
                  .opacity(ring_o));
    // The input takes the keys, clicks and selection, unseen over the row.
    row.child(div().absolute().inset(px(0)).opacity(0).child(input));
    return AnyElement(std::move(row));
}

}  // namespace kelmo::app
