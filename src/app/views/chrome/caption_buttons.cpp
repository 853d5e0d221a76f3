/*
 * Draws the three window buttons of the title bar and picks the icon for each.
 * render_caption_buttons reads the window's maximized state once and hands it to caption_button
 * for each control, which asks caption_glyph for the picture and tags its div with the control.
 * Nothing is stored between frames, so the middle button follows the window's state only when the
 * bar is rendered again.
 */
#include "app/views/chrome/caption_buttons.h"

#include <string>

#include "gui/svg.h"
#include "ui/theme.h"

namespace kelmo::app {

using namespace gui;

namespace {

// Sizes are given in pixels at a 16 px root and turned into rem, so they scale with the root size:
// zpx(46) is 2.875 rem.
DefiniteLength zpx(float px) { return rem(px / 16.0f); }

}  // namespace

// The system's caption icon font exists only on Windows, so the same glyphs
// ship as icons of the same shape, drawn in the button's text colour.
std::string_view caption_glyph(WindowControl control, bool maximized) {
    switch (control) {
        case WindowControl::Minimize: return "caption/caption-minimize.svg";
        // Only this control has two pictures; the other two ignore the maximized flag.
        case WindowControl::Maximize: return maximized ? "caption/caption-restore.svg" : "caption/caption-maximize.svg";
        case WindowControl::Close: return "caption/caption-close.svg";
        // A control without a caption picture yields an empty view, which caption_button would
        // pass on as an empty path.
        default: return {};
    }
}

Div caption_button(ElementId id, WindowControl control, bool maximized, bool close_style,
                   const ui::KelmoTheme& theme) {
    // The glyph takes the button's text colour, so the hover recolours it.
    auto glyph = svg(std::string(caption_glyph(control, maximized))).w(zpx(10)).h(zpx(10)).flex_shrink_0();
    auto button = div()
                      .id(std::move(id))
                      .flex()
                      .items_center()
                      .justify_center()
                      .w(zpx(46))
                      .h_full()
                      .text_color(theme.text_muted)
                      .window_control(control)
                      .child(std::move(glyph));
    if (close_style) {
        // The hover sets the text colour as well as the fill, since the muted glyph would stay
        // muted on the red.
        button.hover([](Style& s) {
            s.background = rgb(0xc42b1c);
            s.text.color = white();
        });
    } else {
        button.hover([bg = ui::alpha_times(theme.text, 0.08f)](Style& s) { s.background = bg; });
    }
    return button;
}

Div render_caption_buttons(Window& window, const ui::KelmoTheme& theme) {
    const bool maximized = window.maximized();
    return div()
        .id("caption-buttons")
        .occlude()
        .flex_row()
        .h_full()
        .m_l(zpx(6))
        .flex_shrink_0()
        .child(caption_button("caption-min", WindowControl::Minimize, maximized, false, theme))
        .child(caption_button("caption-max", WindowControl::Maximize, maximized, false, theme))
        .child(caption_button("caption-close", WindowControl::Close, maximized, true, theme));
}

}  // namespace kelmo::app
