/*
 * Turns presses, drags and releases of the mouse over drawn text into changes of the app-wide
 * GlobalTextSelection. Each frame registers a listener that holds that frame's SelectionHit;
 * offset_at maps a pointer position to an offset in the whole text, which is then handed to the
 * selection functions. A hit is either a single text, matched by element_id, or a member of a
 * group, matched by group_id and index, and the two paths stay separate throughout.
 */
#include "ui/selection_listener.h"

#include "gui/app.h"
#include "gui/dispatch.h"

namespace kelmo::ui {

using namespace gui;

namespace {

bool left_pressed(const MouseEvent& e) {
    auto* d = std::get_if<MouseDownEvent>(&e);
    return d && d->button == MouseButton::Left;
}

// Over another member of this group: that member handles the press.
bool over_group_member(const SelectionHit& hit, const Window& w) {
    if (!hit.group_hitboxes) return false;
    for (HitboxId h : *hit.group_hitboxes)
        if (w.is_hovered(h)) return true;
    return false;
}

// True also means that s->group is set; the listener relies on this when it reads
// s->group->dragging right after the test.
bool group_selected(const SelectionHit& hit, App& app) {
    auto* s = app.try_global<GlobalTextSelection>();
    return s && s->group && s->group->group_id == hit.group_id;
}

}  // namespace

std::uint64_t SelectionHit::offset_at(Point p) const {
    if (!layout) return 0;
    std::size_t drawn = layout->index_for_point(p - bounds.origin);
    // Drawn offsets of an elided identifier stand for the parts kept ("…" is 3 bytes).
    if (cut) {
        // With start 2, head 4 and tail 10, lead is 3 and mid is 5: drawn 1 gives 2, drawn 4 gives
        // 3, drawn 6 lies inside the middle "…" and gives 4, and drawn 8 gives 10.
        const std::size_t lead = cut->start > 0 ? 3 : 0, mid = lead + cut->head - cut->start;
        if (drawn < lead) drawn = cut->start;
        else if (drawn <= mid) drawn = cut->start + drawn - lead;
        else drawn = drawn >= mid + 3 ? drawn - mid - 3 + cut->tail : cut->head;
    }
    return clamp_floor(*text, base + drawn);
}

void listen_for_selection(std::shared_ptr<const SelectionHit> frame, Window& window) {
    if (!frame->single && group_selected(*frame, window.app())) refresh_group_text(window.app(), frame->index, frame->text);

    // The listener shares ownership of the hit, so the bounds and layout it reads stay those of
    // the frame that registered it.
    window.on_mouse_event([frame](const MouseEvent& event, DispatchPhase phase, Window& w, App& a) {
        if (phase != DispatchPhase::Bubble) return;
        auto* s = a.try_global<GlobalTextSelection>();
        const bool single = frame->single;
        if (left_pressed(event)) {
            const auto& down = std::get<MouseDownEvent>(event);
            if (w.is_hovered(frame->hitbox)) {
                if (s && s->focus_target) s->focus_target->focus(w);
                const std::uint64_t offset = frame->offset_at(down.position);
                if (single)
                    begin_single_selection(a, frame->element_id, frame->text, offset, down.click_count,
                                           down.modifiers.shift);
                else
                    begin_group_selection(a, frame->group_id, frame->index, frame->text, offset, down.click_count,
                                          down.modifiers.shift);
                // A press on the text ends here. The two clearing branches below let it travel on,
                // so a press elsewhere still reaches its own target.
                w.stop_propagation();
                w.refresh();
            } else if (single && s && s->single_owner == frame->element_id) {
                clear_single_selection_of(a, frame->element_id);
                w.refresh();
            } else if (!single && group_selected(*frame, a) && !over_group_member(*frame, w)) {
                // Without the over_group_member test, a member that hears the press first could
                // drop the selection before the pressed member handles it.
                clear_text_selection(a);
                w.refresh();
            }
            return;
        }
        if (!s) return;
        if (auto* move = std::get_if<MouseMoveEvent>(&event)) {
            if (single) {
                if (s->single_owner != frame->element_id || !s->single_dragging) return;
                drag_single_selection(a, frame->element_id, frame->offset_at(move->position));
                w.refresh();
                return;
            }
            if (!group_selected(*frame, a) || !s->group->dragging) return;
            const Point p = move->position;
            const Bounds& b = frame->bounds;
            // Just the member level with the pointer moves the end of the drag. Left of its bounds
            // counts as offset 0 and right of them as the text's size.
            if (p.y < b.origin.y || p.y > b.bottom()) return;
            std::uint64_t offset = p.x < b.origin.x   ? 0
                                   : p.x >= b.right() ? frame->text->size()
                                                      : frame->offset_at(p);
            if (drag_group_selection(a, frame->index, offset, frame->text)) w.refresh();
            return;
        }
        auto* up = std::get_if<MouseUpEvent>(&event);
        if (!up || up->button != MouseButton::Left) return;
        if (single) {
            if (s->single_owner != frame->element_id || !s->single_dragging) return;
            end_single_drag(a, frame->element_id);
            w.refresh();
        } else if (group_selected(*frame, a) && s->group->dragging) {
            end_group_drag(a);
            w.refresh();
        }
    });
}

}  // namespace kelmo::ui
