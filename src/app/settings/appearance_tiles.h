#pragma once
// The Appearance page's choice tiles: a painted miniature of the window in a
// palette, the framed tile around it, and the tile's backdrop colour.
#include <cstdint>
#include <string>

#include "gui/div.h"
#include "ui/theme.h"

namespace kelmo::app {

// The miniature, exactly width x height; every length scales with width / 120.
gui::Div theme_preview(const ui::KelmoTheme& theme, float width, float height);
// One title-bar dot of colour 0xRRGGBB at the preview's scale.
gui::Div preview_dot(std::uint32_t rgb, float scale);
// The corner size of a tile `width` px wide (px).
float choice_tile_k(float width);
gui::Div choice_tile(std::string id, gui::AnyElement preview, gui::Hsla swatch, float width, float height,
                     std::string label, bool selected, const ui::KelmoTheme& theme);
// The fill around a tile's preview for `tint` under a dark or light theme.
gui::Hsla tile_backdrop(ui::Tint tint, bool dark);

}  // namespace kelmo::app
