/*
 * Checks and reads six hex digits, then converts red, green and blue to hue, saturation and
 * lightness, each on a 0 to 1 scale.
 */
#include "ui/hex_color.h"

#include <algorithm>
#include <cmath>

#include "core/whitespace.h"

namespace kelmo::ui {

namespace {

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

std::optional<gui::Hsla> parse_hex_color(const std::optional<std::string>& text) {
    if (!text) return std::nullopt;
    std::string_view s = core::trim_whitespace(*text);
    while (!s.empty() && s.front() == '#') s.remove_prefix(1);
    if (s.size() != 6) return std::nullopt;
    float channel[3];
    for (int i = 0; i < 3; ++i) {
        const int hi = hex_digit(s[2 * i]), lo = hex_digit(s[2 * i + 1]);
        if (hi < 0 || lo < 0) return std::nullopt;
        channel[i] = static_cast<float>(hi * 16 + lo) / 255.0f;
    }
    const float r = channel[0], g = channel[1], b = channel[2];
    const float max = std::max({r, g, b}), min = std::min({r, g, b}), d = max - min;
    const float l = (max + min) * 0.5f;
    float sat = 0;
    // Black and white are left at saturation 0, since the divisor would be zero there.
    if (l != 0.0f && l != 1.0f) sat = l < 0.5f ? d / (2 * l) : d / (2 - 2 * l);
    float h = 0;
    // Greys keep hue 0. For "#3b82f6" blue is largest: ((59 - 130) / 187 + 4) / 6 is about 0.603.
    if (d != 0) {
        if (max == r) {
            // fmod keeps the sign of its input, so reds with more blue than green come out
            // negative and need the added turn.
            float m = std::fmod((g - b) / d, 6.0f);
            if (m < 0) m += 6;
            h = m / 6;
        } else if (max == g) {
            h = ((b - r) / d + 2) / 6;
        } else {
            h = ((r - g) / d + 4) / 6;
        }
    }
    return gui::Hsla{h, sat, l, 1.0f};
}

}  // namespace kelmo::ui
