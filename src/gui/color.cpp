/*
 * Converts between HSLA and RGBA; blending and packing go through RGBA, and hex input is unpacked
 * to RGBA and then stored as HSLA. Channels are clamped to 0..1 on each conversion.
 */
#include "gui/color.h"

#include <algorithm>
#include <cmath>

namespace kelmo::gui {
namespace {

float clamp01(float v) { return std::clamp(v, 0.f, 1.f); }

std::uint32_t to_byte(float v) { return static_cast<std::uint32_t>(std::lround(clamp01(v) * 255.f)); }

}  // namespace

// Chroma form of the conversion: the theme code mixes colours through these
// two functions and relies on their exact results.
Rgba to_rgba(Hsla c) {
    // A hue of -0.25 becomes 0.75.
    float h = c.h - std::floor(c.h);  // hue wraps around the turn
    float s = clamp01(c.s), l = clamp01(c.l);
    float chroma = (1 - std::abs(2 * l - 1)) * s;
    float h6 = h * 6;
    float x = chroma * (1 - std::abs(std::fmod(h6, 2.f) - 1));
    // Lifts the channels so that they centre on the lightness: s = 0.5, l = 0.5 gives chroma 0.5
    // and m 0.25, so they span 0.25 to 0.75.
    float m = l - chroma / 2;
    float r = 0, g = 0, b = 0;
    switch (static_cast<int>(std::floor(h6))) {
        case 0:
        // A tiny negative hue can round to exactly 1 when wrapped, making h6 equal 6; x is then 0,
        // which gives the same red as hue 0.
        case 6: r = chroma, g = x; break;
        case 1: r = x, g = chroma; break;
        case 2: g = chroma, b = x; break;
        case 3: g = x, b = chroma; break;
        case 4: r = x, b = chroma; break;
        default: r = chroma, b = x; break;
    }
    return {clamp01(r + m), clamp01(g + m), clamp01(b + m), clamp01(c.a)};
}

Hsla from_rgba(Rgba c) {
    float r = clamp01(c.r), g = clamp01(c.g), b = clamp01(c.b);
    float mx = std::max({r, g, b}), mn = std::min({r, g, b});
    float l = (mx + mn) / 2;
    float d = mx - mn;
    // Greys have no hue, and this return also keeps the divisions below away from zero.
    if (d == 0 || l == 0 || l == 1) return {0, 0, l, clamp01(c.a)};
    float s = l < 0.5f ? d / (2 * l) : d / (2 - 2 * l);
    float h;
    if (mx == r)
        h = (g - b) / d + (g < b ? 6 : 0);
    else if (mx == g)
        h = (b - r) / d + 2;
    else
        h = (r - g) / d + 4;
    // The sector 0..6 scales to a turn: magenta (1, 0, 1) takes the red branch, -1 + 6 = 5, so hue
    // 5/6.
    return {h / 6, s, l, clamp01(c.a)};
}

Hsla rgb(std::uint32_t hex) { return rgba((hex << 8) | 0xff); }

Hsla rgba(std::uint32_t hex) {
    auto ch = [&](int shift) { return static_cast<float>((hex >> shift) & 0xff) / 255.f; };
    return from_rgba({ch(24), ch(16), ch(8), ch(0)});
}

Hsla Hsla::opacity(float factor) const { return {h, s, l, a * factor}; }

Hsla Hsla::blend(Hsla over) const {
    if (over.a >= 1) return over;
    if (over.a <= 0) return *this;
    Rgba dst = to_rgba(*this), src = to_rgba(over);
    float out_a = src.a + dst.a * (1 - src.a);
    if (out_a <= 0) return {0, 0, 0, 0};
    // Weights each colour by its alpha share, then divides by out_a because channels aren't
    // premultiplied. White at alpha 0.5 over opaque black gives 0.5 per channel, alpha 1.
    auto mix = [&](float s, float d) { return (s * src.a + d * dst.a * (1 - src.a)) / out_a; };
    return from_rgba({mix(src.r, dst.r), mix(src.g, dst.g), mix(src.b, dst.b), out_a});
}

std::uint32_t Hsla::to_rgba_u32() const {
    Rgba c = to_rgba(*this);
    return (to_byte(c.r) << 24) | (to_byte(c.g) << 16) | (to_byte(c.b) << 8) | to_byte(c.a);
}

}  // namespace kelmo::gui
