#pragma once
// In-window drag and drop. A div with an id offers a typed payload when the
// left button is pressed on it and the pointer then moves (on_drag); while a
// drag of that type is in progress, drag-move listeners see every pointer
// move with the listener element's bounds (scrolled, window coordinates),
// drop listeners see the release over their element, and drag-over styles
// apply while the pointer is over theirs. The drag shows no preview of its
// own: views draw the dragged thing where they want it. Any left release
// ends the drag, after the listeners of that release ran.
//
//   div().id(ElementId("tab", id))
//       .on_drag<TabDrag>([id](Point grab, Window&, App&) { return TabDrag{id, grab.x}; })
//   div().id("strip")
//       .on_drag_move<TabDrag>([](const DragMoveEvent<TabDrag>& e, Window&, App&) { move_to(e.relative().x); })
//       .on_drop<TabDrag>([](const TabDrag& d, Window&, App&) { end(d); })
//       .drag_over<TabDrag>([](Style& s) { s.border_color = accent; })
#include <functional>
#include <memory>
#include <optional>
#include <typeindex>
#include <utility>
#include <vector>

#include "gui/element_id.h"
#include "gui/geometry.h"
#include "gui/input_event.h"

namespace kelmo::gui {

class App;
class Window;
struct Style;
struct HitboxId;

// A drag's value, type-erased.
class DragPayload {
public:
    DragPayload() = default;
    template <class T>
    explicit DragPayload(T value)
        : type_(typeid(T)), value_(std::make_shared<const T>(std::move(value))) {}
    explicit operator bool() const { return static_cast<bool>(value_); }
    std::type_index type() const { return type_; }
    template <class T>
    const T* get() const {
        return type_ == std::type_index(typeid(T)) ? static_cast<const T*>(value_.get()) : nullptr;
    }

private:
    std::type_index type_ = std::type_index(typeid(void));
    std::shared_ptr<const void> value_;
};

template <class T>
struct DragMoveEvent {
    MouseMoveEvent event;
    Bounds bounds;  // the listener's element, this frame
    const T& payload;
    // The pointer from the element's top-left corner.
    Point relative() const { return event.position - bounds.origin; }
};

// The window's drag in progress.
class DragState {
public:
    bool active() const { return static_cast<bool>(payload_); }
    const DragPayload& payload() const { return payload_; }
    template <class T>
    const T* get() const {
        return payload_.get<T>();
    }
    // Starts a drag (replacing any other); the window redraws.
    void start(Window& window, DragPayload payload);
    void end(Window& window);
    // Window::draw, before painting: ends the drag after a left release.
    void register_listeners(Window& window);

private:
    DragPayload payload_;
};

// What a div keeps for its drag builders (gui/div.h).
struct DragHandlers {
    std::function<DragPayload(Point grab, Window&, App&)> start;
    std::vector<std::pair<std::type_index, std::function<void(const MouseMoveEvent&, Bounds, const DragPayload&,
                                                              Window&, App&)>>>
        move;
    std::vector<std::pair<std::type_index, std::function<void(const DragPayload&, Window&, App&)>>> drop;
    std::vector<std::pair<std::type_index, std::function<void(Style&)>>> over;
};

// Per element (by id): a press that may become a drag, and drag-over.
struct DragSourceState {
    std::optional<Point> press;  // where the left button went down
    Point origin;                // the element's origin then
};
struct DragOverState {
    bool over = false;
};

// Pointer travel after the press before a drag starts, in px.
inline constexpr float kDragThreshold = 2;

// Div's part: styles while dragged over (request_layout) and the listeners
// (paint). `id` is the div's global id when it has one.
void apply_drag_over_style(const DragHandlers& handlers, const GlobalElementId& id, Style& style, Window& window);
void register_drag_listeners(const std::shared_ptr<DragHandlers>& handlers, HitboxId hitbox, Bounds bounds,
                             const std::optional<GlobalElementId>& id, Window& window);

}  // namespace kelmo::gui
