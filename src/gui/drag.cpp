/*
 * Turns a left press on an element into a typed drag, and passes that drag's moves, hover state
 * and release to listeners of the same type. A press is first stored in the element's
 * DragSourceState; enough pointer travel then asks the start handler for a payload, which goes
 * into the window's single DragState. Later events compare their handlers' type index with the
 * payload's. The release runs the drop handlers first, and a deferred call clears the payload.
 */
#include "gui/drag.h"

#include <algorithm>
#include <cmath>

#include "gui/app.h"
#include "gui/div.h"
#include "gui/window.h"

namespace kelmo::gui {

DragState& Window::drag_state() {
    if (!drag_) drag_ = std::make_unique<DragState>();
    return *drag_;
}

void DragState::start(Window& window, DragPayload payload) {
    payload_ = std::move(payload);
    // The redraw also gives register_listeners its chance to add the release listener, as it adds
    // none while no drag is active.
    window.refresh();
}

void DragState::end(Window& window) {
    // Makes a repeated end harmless, without another redraw.
    if (!payload_) return;
    payload_ = DragPayload();
    window.refresh();
}

void DragState::register_listeners(Window& window) {
    if (!active()) return;
    window.on_mouse_event(
        [](const MouseEvent& event, DispatchPhase, Window& w, App& app) {
            const auto* up = std::get_if<MouseUpEvent>(&event);
            if (!up || up->button != MouseButton::Left) return;
            // After every listener of this release (drops) has run.
            app.defer([id = w.id()](App& a) {
                // Looked up by id because the window may be gone when the deferred call runs.
                if (Window* win = a.window(id)) win->drag_state().end(*win);
            });
        },
        true);
}

namespace {

bool has_type(const auto& list, std::type_index type) {
    return std::any_of(list.begin(), list.end(), [&](const auto& entry) { return entry.first == type; });
}

}  // namespace

void apply_drag_over_style(const DragHandlers& h, const GlobalElementId& id, Style& style, Window& window) {
    if (h.over.empty()) return;
    auto& over = window.element_state<DragOverState>(id);
    const DragState& drag = window.drag_state();
    if (!drag.active()) {
        // Clears a flag left from the finished drag, so the next one doesn't start out
        // highlighted.
        over.over = false;
        return;
    }
    if (!over.over) return;
    for (auto& [type, f] : h.over)
        if (type == drag.payload().type()) f(style);
}

void register_drag_listeners(const std::shared_ptr<DragHandlers>& handlers, HitboxId hitbox, Bounds bounds,
                             const std::optional<GlobalElementId>& id, Window& window) {
    // Keeps the press and drag-over state through frames.
    if (id && handlers->start) (void)window.element_state<DragSourceState>(*id);
    if (id && !handlers->over.empty()) (void)window.element_state<DragOverState>(*id);
    window.on_mouse_event([h = handlers, hitbox, bounds, id](const MouseEvent& event, DispatchPhase phase, Window& w,
                                                             App& app) {
        DragState& drag = w.drag_state();
        bool hit = w.is_hovered(hitbox);
        if (const auto* down = std::get_if<MouseDownEvent>(&event)) {
            if (phase != DispatchPhase::Bubble || !hit || !h->start || !id || down->button != MouseButton::Left)
                return;
            auto& src = w.element_state<DragSourceState>(*id);
            src.press = down->position;
            src.origin = bounds.origin;
            return;
        }
        if (const auto* up = std::get_if<MouseUpEvent>(&event)) {
            if (phase != DispatchPhase::Bubble) return;
            // Precedes the hit test, so a release outside the element also forgets the press.
            if (h->start && id) w.element_state<DragSourceState>(*id).press.reset();
            if (!hit || !drag.active() || up->button != MouseButton::Left) return;
            // This copy shares ownership of the value, keeping it alive if a handler ends or
            // replaces the drag.
            DragPayload payload = drag.payload();
            for (auto& [type, f] : h->drop)
                if (type == payload.type() && w.propagating()) f(payload, w, app);
            return;
        }
        const auto* move = std::get_if<MouseMoveEvent>(&event);
        if (!move) return;
        if (phase == DispatchPhase::Capture) {
            if (!id || h->over.empty()) return;
            auto& over = w.element_state<DragOverState>(*id);
            bool now = hit && drag.active() && has_type(h->over, drag.payload().type());
            // Redraws on entering or leaving, not on each move.
            if (now != over.over) {
                over.over = now;
                w.refresh();
            }
            return;
        }
        if (h->start && id && !drag.active()) {
            auto& src = w.element_state<DragSourceState>(*id);
            if (src.press && move->pressed_button == MouseButton::Left) {
                Point d = move->position - *src.press;
                // From (10, 10), a move to (11, 11) travels 1.41 px and waits; (12, 11) travels
                // 2.24 px and starts the drag.
                if (std::hypot(d.x, d.y) >= kDragThreshold) {
                    Point grab = *src.press - src.origin;
                    // Reset before the start handler runs, so an empty payload isn't asked for
                    // again until a new press.
                    src.press.reset();
                    // The press became a drag, not a click.
                    if (w.has_element_state<DivInteraction>(*id)) w.element_state<DivInteraction>(*id).pending_click.reset();
                    if (DragPayload payload = h->start(grab, w, app)) drag.start(w, std::move(payload));
                }
            } else if (move->pressed_button != MouseButton::Left) {
                src.press.reset();
            }
        }
        // A drag started just above passes this check, so its first move already reaches this
        // element's move handlers.
        if (!drag.active()) return;
        DragPayload payload = drag.payload();
        for (auto& [type, f] : h->move)
            if (type == payload.type()) f(*move, bounds, payload, w, app);
    });
}

}  // namespace kelmo::gui
