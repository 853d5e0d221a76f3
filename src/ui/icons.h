#pragma once
// Small pictures from the embedded asset store: one-colour interface icons,
// full-colour logos, the Kubernetes and Kelmo marks, and the busy spinner.
// Sizes are pixels at 16 px to the rem, set in rem so icons follow the zoom.
#include <string_view>

#include "gui/color.h"
#include "gui/div.h"
#include "gui/element.h"
#include "gui/svg.h"

namespace kelmo::gui {
class Window;
}

namespace kelmo::ui {

struct KelmoTheme;

// "icons/<name>.svg" drawn as a mask in `color`; the name is not checked.
gui::Svg icon(std::string_view name, float size, gui::Hsla color);
// "logo:<name>" draws "logos/<name>.svg" in its own colours; any other name is icon().
gui::AnyElement icon_or_logo(std::string_view name, float size, gui::Hsla color);
// The blue wheel over its white fill.
gui::Div kubernetes_brand_icon(float size);
gui::Div brand_symbol(float size, const KelmoTheme& theme);
// The symbol beside the wordmark, `height` px high.
gui::Div brand_mark(float height, const KelmoTheme& theme);

// Turning busy indicator; call it while a view of `window` renders: it asks
// that view to redraw 33 ms later, so it stops by itself once not drawn.
gui::Svg spinner(float size, gui::Hsla color, gui::Window& window);
// The angle in radians `elapsed_seconds` after the process's first spinner:
// 1.15 turns a second.
float spinner_angle(float elapsed_seconds);

}  // namespace kelmo::ui
