#include "gui/color.h"

#include <algorithm>
#include <cmath>

namespace kelmo::gui {
namespace {

float clamp01(float v) { return std::clamp(v, 0.f, 1.f); }

float hue_to_channel(float p, float q, float t) {
    if (t < 0) t += 1;
    if (t > 1) t -= 1;
    if (t < 1.f / 6) return p + (q - p) * 6 * t;
    if (t < 1.f / 2) return q;
    if (t < 2.f / 3) return p + (q - p) * (2.f / 3 - t) * 6;
    return p;
}

std::uint32_t to_byte(float v) { return static_cast<std::uint32_t>(std::lround(clamp01(v) * 255.f)); }

}  // namespace

Rgba to_rgba(Hsla c) {
    float h = c.h - std::floor(c.h);  // hue wraps around the turn
    float s = clamp01(c.s), l = clamp01(c.l), a = clamp01(c.a);
    if (s == 0) return {l, l, l, a};
    float q = l < 0.5f ? l * (1 + s) : l + s - l * s;
    float p = 2 * l - q;
    return {hue_to_channel(p, q, h + 1.f / 3), hue_to_channel(p, q, h), hue_to_channel(p, q, h - 1.f / 3), a};
}

Hsla from_rgba(Rgba c) {
    float r = clamp01(c.r), g = clamp01(c.g), b = clamp01(c.b);
    float mx = std::max({r, g, b}), mn = std::min({r, g, b});
    float l = (mx + mn) / 2;
    float d = mx - mn;
    if (d == 0) return {0, 0, l, clamp01(c.a)};
    float s = l > 0.5f ? d / (2 - mx - mn) : d / (mx + mn);
    float h;
    if (mx == r)
        h = (g - b) / d + (g < b ? 6 : 0);
    else if (mx == g)
        h = (b - r) / d + 2;
    else
        h = (r - g) / d + 4;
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
    auto mix = [&](float s, float d) { return (s * src.a + d * dst.a * (1 - src.a)) / out_a; };
    return from_rgba({mix(src.r, dst.r), mix(src.g, dst.g), mix(src.b, dst.b), out_a});
}

std::uint32_t Hsla::to_rgba_u32() const {
    Rgba c = to_rgba(*this);
    return (to_byte(c.r) << 24) | (to_byte(c.g) << 16) | (to_byte(c.b) << 8) | to_byte(c.a);
}

}  // namespace kelmo::gui
