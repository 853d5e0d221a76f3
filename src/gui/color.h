#pragma once
// Colours as HSLA with the hue a fraction of a turn (0..1), plus the RGBA
// form painters need. No Qt here: views include this.
#include <cstdint>

namespace kelmo::gui {

struct Rgba {
    float r = 0, g = 0, b = 0, a = 0;  // each 0..1, not premultiplied
    friend bool operator==(const Rgba&, const Rgba&) = default;
};

struct Hsla {
    float h = 0, s = 0, l = 0, a = 0;

    friend bool operator==(const Hsla&, const Hsla&) = default;

    // Same colour with alpha multiplied by `factor`.
    Hsla opacity(float factor) const;
    // `over` composited on top of this colour (source-over).
    Hsla blend(Hsla over) const;
    bool is_transparent() const { return a <= 0; }
    // RGBA in 0..255 per channel, packed 0xRRGGBBAA (for debugging and tests).
    std::uint32_t to_rgba_u32() const;
};

Rgba to_rgba(Hsla c);
Hsla from_rgba(Rgba c);

constexpr Hsla hsla(float h, float s, float l, float a) { return {h, s, l, a}; }
// 0xRRGGBB, opaque.
Hsla rgb(std::uint32_t hex);
// 0xRRGGBBAA.
Hsla rgba(std::uint32_t hex);

constexpr Hsla transparent_black() { return {0, 0, 0, 0}; }
constexpr Hsla black() { return {0, 0, 0, 1}; }
constexpr Hsla white() { return {0, 0, 1, 1}; }

}  // namespace kelmo::gui
