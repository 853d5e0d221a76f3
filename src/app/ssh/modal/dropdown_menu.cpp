/*
 * Builds the floating panel of an open dropdown around rows the caller has made. The open state
 * lives in `ws.dropdown`; a press outside clears it and leaves a record of the closing in the
 * workspace.
 */
#include "app/ssh/modal/dropdown_menu.h"

#include <chrono>

#include "app/ssh/ssh_workspace.h"
#include "gui/anchored.h"
#include "gui/context.h"
#include "gui/deferred.h"
#include "gui/text.h"
#include "gui/window.h"
#include "ui/icons.h"
#include "ui/motion.h"
#include "ui/scroll_area.h"
#include "ui/surfaces.h"
#include "ui/theme.h"

namespace kelmo::app {

using namespace gui;

AnyElement ssh_dropdown_menu(std::uint64_t open_count, const SshDropdown& dropdown, float width, float top,
                             std::vector<AnyElement> rows, Window& window, Context<SshWorkspace>& cx) {
    const ui::KelmoTheme theme = ui::KelmoTheme::global(cx);
    const std::string name = dropdown_id_text(dropdown);
    // Keyed by the count of openings, so a higher count starts a new fade even for the same
    // dropdown.
    const float t = ui::tween_value(window, ElementId("ssh-dd-in", static_cast<std::int64_t>(open_count)), 0, 1,
                                    ui::ease_out_quick(std::chrono::milliseconds(145)));
    Div panel = ui::popover_surface(theme)
                    .id("ssh-dd-" + name)
                    .occlude()
                    .w(rem(width / 16))
                    .opacity(t)
                    .on_mouse_down_out(cx.listener([dropdown](SshWorkspace& ws, const MouseDownEvent&, Window&, App&,
                                                              Context<SshWorkspace>& c) {
                        // Another dropdown may have taken over since this panel was drawn; its
                        // state must not be cleared by the old panel's handler.
                        if (ws.dropdown != dropdown) return;
                        ws.dropdown.reset();
                        // Notes which dropdown this press closed and when, because `ws.dropdown`
                        // no longer tells after the reset.
                        ws.last_outside_close = SshWorkspace::OutsideClose{dropdown, c.app().now()};
                        c.notify();
                    }))
                    .child(ui::scroll_area("ssh-dd-scroll-" + name, 328, std::move(rows), theme));
    // Pushed up into the window near its bottom edge, the panel would lie over
    // its own trigger, and the click meant to close it would pick the row
    // there: it opens above the trigger instead, 4 px clear of its top.
    const float span = window.rem_size() * (top + 4) / 16;
    // At 16 px per rem, a `top` of 32 puts the panel 2 rem down and gives a span of 36 px for
    // opening above.
    return div()
        .absolute()
        .left(px(0))
        .top(rem(top / 16))
        .child(deferred(anchored().snap_to_window(8).flip_above(span).child(std::move(panel))).priority(2));
}

Div sheet_row(std::string_view icon, std::string text, const ui::KelmoTheme& theme) {
    return div()
        .flex_row()
        .items_center()
        .gap(rem(0.5f))
        .child(ui::icon(icon, 13, theme.text_faint))
        .child(div().text_size(rem(0.75f)).text_color(theme.text_muted).child(std::move(text)));
}

}  // namespace kelmo::app
