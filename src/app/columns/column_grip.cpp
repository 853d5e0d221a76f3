/*
 * Builds a narrow strip over a header cell's left edge and connects it to the app-wide
 * ColumnWidths. The press handler hands over the pointer position and asks for a redraw. While
 * ColumnWidths reports a drag of this key, the next build adds a canvas whose paint step registers
 * the window listener, so following the pointer depends on that redraw. Without a ColumnWidths
 * global the strip still swallows presses but changes no width.
 */
#include "app/columns/column_grip.h"

#include "app/columns/column_widths.h"
#include "gui/app.h"
#include "gui/canvas.h"
#include "gui/window.h"

namespace kelmo::app {

using namespace gui;

Div column_grip(ElementId id, std::string key, App& app, std::optional<float> drawn_width) {
    auto grip = div()
                    .id(std::move(id))
                    .absolute()
                    .top(px(0))
                    .bottom(px(0))
                    .left(px(-5))
                    .w(px(8))
                    .cursor(CursorStyle::ResizeColumn);
    grip.on_mouse_down(MouseButton::Left, [key, drawn_width](const MouseDownEvent& e, Window& w, App& a) {
        if (auto* cw = a.try_global<ColumnWidths>()) {
            // Goes before press_grip so that the drag can start from this width. It arrives in
            // sixteenths of a rem and is stored in pixels: 120 at a 20 px rem becomes 120 * 20 /
            // 16 = 150.
            if (drawn_width) cw->record_natural_width(key, *drawn_width * w.rem_size() / 16.f, w.rem_size());
            cw->press_grip(key, e.position.x, e.click_count);
        }
        w.stop_propagation();
        w.refresh();
    });
    // A press on the grip is not a click on the cell.
    grip.on_click([](const ClickEvent&, Window& w, App&) { w.stop_propagation(); });
    const ColumnWidths* widths = app.try_global<ColumnWidths>();
    if (widths && widths->dragging(key))
        grip.child(canvas([](Bounds, Window&, App&) {},
                          [key](Bounds, Window& w, App&) {
                              w.on_mouse_event([key](const MouseEvent& event, DispatchPhase phase, Window& win, App& a) {
                                  auto* cw = a.try_global<ColumnWidths>();
                                  // Acts in the capture phase alone, so an event dispatched in
                                  // several phases is handled once.
                                  if (phase != DispatchPhase::Capture || !cw) return;
                                  if (auto* move = std::get_if<MouseMoveEvent>(&event)) {
                                      if (cw->drag_to(move->position.x, win.rem_size())) win.refresh();
                                  } else if (std::holds_alternative<MouseUpEvent>(event)) {
                                      if (cw->release(key)) win.refresh();
                                  }
                              });
                          })
                       .size_full());
    return grip;
}

}  // namespace kelmo::app
