/*
 * Builds the two parts of a context menu: a panel that fades in, and a layer that puts it over a
 * backdrop covering the workspace. The caller fills the panel with rows between the two calls and
 * gives a `close` function that clears its own open state, as nothing is kept here.
 */
#include "app/ssh/modal/context_menu_layer.h"

#include <chrono>

#include "app/ssh/ssh_workspace.h"
#include "gui/anchored.h"
#include "gui/context.h"
#include "gui/deferred.h"
#include "gui/window.h"
#include "ui/motion.h"
#include "ui/surfaces.h"
#include "ui/theme.h"

namespace kelmo::app {

using namespace gui;

Div context_menu_panel(const char* id, std::int64_t fade_key, float width_rem, Window& window,
                       const ui::KelmoTheme& theme) {
    const float fade =
        ui::tween_value(window, ElementId(id, fade_key), 0, 1, ui::ease_out_quick(std::chrono::milliseconds(145)));
    return ui::popover_surface(theme)
        .id(id)
        .occlude()
        .w(rem(width_rem))
        .opacity(fade)
        .flex_col()
        .on_mouse_down(MouseButton::Left, [](const MouseDownEvent&, Window& w, App&) { w.stop_propagation(); });
}

AnyElement context_menu_layer(const char* backdrop_id, Point at, Div panel, void (*close)(SshWorkspace&),
                              Context<SshWorkspace>& cx) {
    Div backdrop = div().id(backdrop_id).absolute().inset(px(0)).occlude();
    for (auto button : {MouseButton::Left, MouseButton::Right}) {
        backdrop.on_mouse_down(button,
                               cx.listener([close](SshWorkspace& w, const MouseDownEvent&, Window& win, App&, Context<SshWorkspace>& c) {
                                   // Clears the caller's state first, then stops the press from
                                   // reaching what lies below, and asks for a redraw without the
                                   // menu.
                                   close(w);
                                   win.stop_propagation();
                                   c.notify();
                               }));
    }
    // The panel's priority is 3, against the 2 that `ssh_dropdown_menu` uses.
    return AnyElement(div()
                          .absolute()
                          .inset(px(0))
                          .child(std::move(backdrop))
                          .child(deferred(anchored().position(at).snap_to_window(8).child(std::move(panel))).priority(3)));
}

}  // namespace kelmo::app
