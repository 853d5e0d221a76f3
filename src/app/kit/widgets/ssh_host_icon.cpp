/*
 * Builds a square, rounded tile with the glyph centred in it. The colours it settles on are also
 * left in `tile` and `glyph`, so the caller can read them back.
 */
#include "app/kit/widgets/ssh_host_icon.h"

#include "gui/text.h"
#include <algorithm>
#include <cmath>

#include "ui/icons.h"

namespace kelmo::app {

using namespace gui;

float relative_luminance(Hsla color) {
    const Rgba c = to_rgba(color);
    auto ch = [](float v) { return std::clamp(v, 0.0f, 1.0f); };
    return 0.2126f * ch(c.r) + 0.7152f * ch(c.g) + 0.0722f * ch(c.b);
}

Div ssh_host_icon(std::string_view icon, std::optional<Hsla> custom, Hsla& tile, Hsla& glyph, float size) {
    if (custom) {
        tile = *custom;
        // Pure green weighs 0.7152 and gets the dark glyph; pure red, at 0.2126, gets white.
        glyph = relative_luminance(*custom) > 0.62f ? hsla(0, 0, 0.101961f, 1) : white();
    }
    const float scale = icon.size() >= 3 && icon.substr(0, 3) == "os-" ? 0.56f : 0.6f;
    return div()
        .size(rem(size / 16))
        .flex_shrink_0()
        .rounded(rem(0.3f * size / 16))
        .bg(tile)
        .flex()
        .items_center()
        .justify_center()
        .child(ui::icon(icon, std::round(size * scale), glyph));
}

}  // namespace kelmo::app
