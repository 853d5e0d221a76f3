#pragma once
// A host's icon as a rounded colour tile. A custom colour takes the tile and
// picks a dark or white glyph by its brightness.
#include <optional>
#include <string_view>

#include "gui/color.h"
#include "gui/div.h"

namespace kelmo::app {

// 0.2126 R + 0.7152 G + 0.0722 B, channels clamped, no gamma step.
float relative_luminance(gui::Hsla color);
// With `custom`, replaces `tile` by it and `glyph` by the dark or white glyph colour.
gui::Div ssh_host_icon(std::string_view icon, std::optional<gui::Hsla> custom, gui::Hsla& tile, gui::Hsla& glyph,
                       float size);

}  // namespace kelmo::app
