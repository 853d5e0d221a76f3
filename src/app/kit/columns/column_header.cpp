#include "app/kit/columns/column_header.h"

#include <string>
#include <variant>

#include "app/kit/columns/column_widths.h"
#include "gui/canvas.h"
#include "gui/window.h"
#include "ui/theme.h"

namespace kelmo::app {

using namespace gui;

namespace {

constexpr int kNeutral = 5;  // theme slots: the text colour, and the accent
constexpr int kAccent = 22;

// While a cell drags, a window-wide listener follows the pointer wherever it
// goes and ends the drag at the release.
AnyElement watch_column_drag(std::string key) {
    return canvas([](Bounds, Window&, App&) {},
                  [key = std::move(key)](Bounds, Window& w, App&) {
                      w.on_mouse_event([key](const MouseEvent& event, DispatchPhase phase, Window& win, App& a) {
                          auto* cw = a.try_global<ColumnWidths>();
                          if (phase != DispatchPhase::Bubble || !cw) return;
                          if (auto* move = std::get_if<MouseMoveEvent>(&event)) {
                              if (cw->drag_to(move->position.x, win.rem_size())) win.refresh();
                          } else if (std::holds_alternative<MouseUpEvent>(event)) {
                              if (cw->release(key)) win.refresh();
                          }
                      });
                  })
        .absolute()
        .size_full();
}

}  // namespace

Div resizable_column_header(Div cell, std::string_view table, std::string_view column, const ui::KelmoTheme& theme,
                            App& app) {
    const std::string key = ColumnWidths::column_key(table, column);
    const ColumnWidths* widths = app.try_global<ColumnWidths>();
    const bool dragging = widths && widths->dragging(key);
    // The cell's laid-out width, for a drag of a column without a user width.
    cell.child(canvas(
                   [key](Bounds b, Window& w, App& a) {
                       if (auto* cw = a.try_global<ColumnWidths>()) cw->record_natural_width(key, b.size.width, w.rem_size());
                   },
                   [](Bounds, Window&, App&) {})
                   .absolute()
                   .top(px(0))
                   .left(px(0))
                   .size_full());
    const Hsla accent = theme.color(kAccent);
    const Hsla hover = ui::alpha_times(theme.color(kNeutral), 0.28f);
    auto line = div()
                    .w(rem(0.125f))
                    .absolute()
                    .top(rem(0.4375f))
                    .bottom(rem(0.4375f))
                    .left(rem(0.25f))
                    .rounded(rem(0.0625f))
                    .bg(dragging ? accent : hsla(0, 0, 0, 0));
    // Hover groups are window-wide by name here: each grip names its own
    // group ("col-grip/" and the key) so only the grip under the pointer lights.
    const std::string group = "col-grip/" + key;
    if (!dragging) line.group_hover(group, [hover](Style& s) { s.background = hover; });
    auto grip = div()
                    .id(ElementId("col-grip-" + key))
                    .group(group)
                    .absolute()
                    .top(px(0))
                    .bottom(px(0))
                    .left(rem(-0.5f))
                    .w(rem(0.625f))
                    .cursor(CursorStyle::ResizeColumn)
                    .on_mouse_down(MouseButton::Left,
                                   [key](const MouseDownEvent& e, Window& w, App& a) {
                                       if (auto* cw = a.try_global<ColumnWidths>())
                                           cw->press_grip(key, e.position.x, e.click_count);
                                       // The header's own click (sorting) does not see the press.
                                       w.stop_propagation();
                                       w.refresh();
                                   })
                    .child(std::move(line));
    if (dragging) grip.child(watch_column_drag(key));
    cell.child(std::move(grip));
    return cell;
}

}  // namespace kelmo::app
