/*
 * Builds svg and image elements from asset paths, sized in rem through size_rem. The two marks are
 * stacks of single-colour layers, as each svg takes one colour. The spinner takes its angle from
 * the app clock and asks for the next redraw each time it is built.
 */
#include "ui/icons.h"

#include <chrono>
#include <cmath>
#include <numbers>
#include <string>

#include "gui/app.h"
#include "gui/img.h"
#include "gui/window.h"
#include "ui/redraw_pacer.h"
#include "ui/reduce_motion.h"
#include "ui/theme.h"

namespace kelmo::ui {

using namespace gui;

namespace {

DefiniteLength size_rem(float px_value) { return rem(px_value / 16); }

// A time before the start counts as 0. Whole seconds and the remainder are converted apart: 2.5 s
// becomes 2 + 500000000 / 1e9.
float seconds_since(std::chrono::nanoseconds start, std::chrono::nanoseconds now) {
    if (now < start) return 0;
    auto d = now - start;
    auto whole = std::chrono::duration_cast<std::chrono::seconds>(d);
    return static_cast<float>(whole.count()) + static_cast<float>((d - whole).count()) / 1e9f;
}

}  // namespace

Svg icon(std::string_view name, float size, Hsla color) {
    return svg("icons/" + std::string(name) + ".svg").w(size_rem(size)).h(size_rem(size)).flex_shrink_0().text_color(
        color);
}

AnyElement icon_or_logo(std::string_view name, float size, Hsla color) {
    // The prefix is five characters long, hence substr(5) below.
    if (name.starts_with("logo:")) {
        std::string path = "logos/" + std::string(name.substr(5)) + ".svg";
        return AnyElement(img(std::move(path)).w(size_rem(size)).h(size_rem(size)).flex_shrink_0());
    }
    return AnyElement(icon(name, size, color));
}

Div kubernetes_brand_icon(float size) {
    // Both layers sit at the same corner of a positioned box, so they coincide; the white fill
    // comes first to lie beneath the wheel.
    return div()
        .relative_pos()
        .w(size_rem(size))
        .h(size_rem(size))
        .flex_shrink_0()
        .child(div().absolute().top(px(0)).left(px(0)).child(icon("brand-kubernetes-fill", size, white())))
        .child(div().absolute().top(px(0)).left(px(0)).child(
            icon("brand-kubernetes", size, hsla(0.612663f, 0.774892f, 0.547059f, 1))));
}

Div brand_symbol(float size, const KelmoTheme& theme) {
    auto layer = [&](const char* path, Hsla color) {
        return svg(path).absolute().top(px(0)).left(px(0)).w(size_rem(size)).h(size_rem(size)).text_color(color);
    };
    return div()
        .relative_pos()
        .w(size_rem(size))
        .h(size_rem(size))
        .flex_shrink_0()
        .child(layer("brand/mark-face.svg", theme.brand_mid))
        .child(layer("brand/mark-sliver.svg", theme.brand_shade));
}

// Everything scales with the height. At 20 px the symbol is 21 px, the gap 2.4 px and the wordmark
// about 44.3 px wide.
Div brand_mark(float height, const KelmoTheme& theme) {
    constexpr float kWordmarkAspect = 7433.f / 3353.f;
    return div()
        .flex_row()
        .items_center()
        .gap(size_rem(0.12f * height))
        .child(brand_symbol(1.05f * height, theme))
        .child(svg("brand/wordmark.svg")
                   .flex_shrink_0()
                   .h(size_rem(height))
                   .w(size_rem(height * kWordmarkAspect))
                   .text_color(theme.brand_ink));
}

float spinner_angle(float elapsed_seconds) {
    constexpr float kTurn = 2 * std::numbers::pi_v<float>;
    // The remainder keeps the angle within one turn: after 1 s, 1.15 turns become 0.15, about 0.94
    // radians or 54 degrees.
    return std::fmod(elapsed_seconds * kTurn * 1.15f, kTurn);
}

Svg spinner(float size, Hsla color, Window& window) {
    float angle = 0;
    // With reduced motion the angle stays 0 and no redraw is requested, so the picture stands
    // still.
    if (!reduce_motion()) {
        // All spinners of the process turn in step from the first one drawn.
        static const std::chrono::nanoseconds start = window.app().now();
        angle = spinner_angle(seconds_since(start, window.app().now()));
        // Each build asks for one further redraw, which builds the spinner again. At 33 ms a step
        // is about 13.7 degrees.
        redraw_current_view_after(window, std::chrono::milliseconds(33));
    }
    return svg("icons/loader-2.svg")
        .w(size_rem(size))
        .h(size_rem(size))
        .text_color(color)
        .flex_shrink_0()
        .rotate(angle * 180 / std::numbers::pi_v<float>);
}

}  // namespace kelmo::ui
