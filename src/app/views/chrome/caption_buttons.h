#pragma once
// Minimise, maximise or restore, and close at the right end of the drawn
// title bar. They carry no click handler: each is marked as its window
// control, and the platform window acts on a release over the pressed one.
#include "gui/div.h"
#include "gui/element_id.h"
#include "gui/window.h"

namespace kelmo::ui {
struct KelmoTheme;
}

namespace kelmo::app {

// The glyph picture of each control ("caption/caption-*.svg", 10 px).
std::string_view caption_glyph(gui::WindowControl control, bool maximized);

gui::Div caption_button(gui::ElementId id, gui::WindowControl control, bool maximized, bool close_style,
                        const ui::KelmoTheme& theme);
gui::Div render_caption_buttons(gui::Window& window, const ui::KelmoTheme& theme);

}  // namespace kelmo::app
