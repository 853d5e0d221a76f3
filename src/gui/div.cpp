/*
 * Lays out, draws and gives input to a box element in three passes. request_layout folds hover,
 * press and drag styles into style_ and lays out the children; prepaint inserts the hitbox and
 * settles the scroll offset, mask and dispatch node; paint draws the box and registers mouse
 * listeners tied to that hitbox. Scroll position, hover and a pending click outlive the frame in
 * window element state under the global id, so a Div without an id has none of them. Listeners
 * change that state and may ask for a new frame, which reads it back.
 */
#include "gui/div.h"

#include <algorithm>
#include <utility>
#include <cmath>

#include "gui/scene.h"

namespace kelmo::gui {

Corners<float> resolve_corner_radii(const Corners<Length>& radii, Size box, float rem_size) {
    float shorter = std::min(box.width, box.height);
    // The max keeps the upper bound from falling below zero, which std::clamp does not allow.
    float limit = std::max(0.f, shorter / 2);
    // Lengths are resolved against the shorter side and capped at half of it: in a 100 by 40 box a
    // 30 px radius becomes 20.
    auto one = [&](const Length& l) { return std::clamp(l.to_px(shorter, rem_size).value_or(0.f), 0.f, limit); };
    return {one(radii.top_left), one(radii.top_right), one(radii.bottom_right), one(radii.bottom_left)};
}

void paint_box(const Style& style, Bounds bounds, Window& window) {
    Scene& scene = window.scene();
    Corners<float> radii = resolve_corner_radii(style.corner_radii, bounds.size, window.rem_size());
    // Shadows do not depend on the background or border, so a box with neither still casts them.
    if (!style.box_shadows.empty()) scene.add_shadows(bounds, radii, style.box_shadows);
    bool has_border = (style.border_widths.top > 0 || style.border_widths.right > 0 ||
                       style.border_widths.bottom > 0 || style.border_widths.left > 0) &&
                      !style.border_color.is_transparent();
    bool has_background = style.background.has_value() && !(std::holds_alternative<Hsla>(*style.background) &&
                                                            std::get<Hsla>(*style.background).is_transparent());
    if (!has_background && !has_border) return;
    scene.add_quad(make_quad(bounds, has_background ? style.background : std::nullopt, radii,
                             has_border ? style.border_widths : Edges<float>{}, style.border_color));
}

LayoutId Div::request_layout(Window& window, App& app) {
    // Styles are applied in the order group hover, hover, press, drag, file drop, so a later one
    // overrides what an earlier one set. They have to come before the text push and the layout
    // request below, which read style_.
    if (mouse_)
        for (auto& [group, f] : mouse_->group_hover)
            if (window.group_hovered(group)) f(style_);
    if (mouse_ && id_ && (mouse_->hover_style || mouse_->active_style)) {
        const auto& state = window.element_state<DivInteraction>();
        if (state.hovered && mouse_->hover_style) mouse_->hover_style(style_);
        if (state.active && mouse_->active_style) mouse_->active_style(style_);
    }
    if (drag_ && id_) {
        GlobalElementId gid = window.current_global_id();
        apply_drag_over_style(*drag_, gid, style_, window);
    }
    if (file_drop_ && file_drop_->over && id_ && window.file_drag_over(window.current_global_id()))
        file_drop_->over(style_);
    bool text = !style_.text.empty();
    if (text) window.push_text_style(style_.text);
    // Read while this element's own text style is in force; prepaint hands it to the frame node
    // after the stack has dropped it.
    text_color_ = window.text_style().color;
    std::vector<LayoutId> ids;
    ids.reserve(children_.size());
    for (auto& c : children_) ids.push_back(c.request_layout(window, app));
    if (text) window.pop_text_style();
    layout_ = window.layout_engine().request_layout(style_, ids);
    return layout_;
}

void Div::prepaint(Bounds bounds, Window& window, App& app) {
    // A hidden box inserts no hitbox or dispatch node and skips its children. paint has the same
    // test, since it relies on what is set up here.
    if (style_.display == Display::None) return;
    bool faded = style_.opacity < 1;
    if (faded) window.push_opacity(style_.opacity);
    if (FrameNode* node = window.current_node()) {
        node->background = style_.background;
        node->text_color = text_color_;
        node->opacity = window.opacity();
    }
    // Pushed before the hitbox is inserted, so it is in force for this box's own hitbox as well as
    // for its children.
    if (inert_) window.push_inert();
    // An empty hitbox_ tells paint that there is nothing to hit, and no mouse, drag or drop
    // listener is then registered.
    hitbox_ = {};
    if (id_ || occlude_ || style_.cursor || control_ != WindowControl::None || mouse_ || drag_ || !group_.empty())
        hitbox_ = window.insert_hitbox(bounds, occlude_, style_.cursor, control_);
    // A press focuses the tracked handle (register_mouse_listeners); file
    // drops find their target by it.
    if ((focus_ || file_drop_) && !hitbox_.value) hitbox_ = window.insert_hitbox(bounds, occlude_, style_.cursor, control_);
    if (!group_.empty()) window.insert_group_hitbox(group_, hitbox_);

    bool masked = clips();
    // Taken before the scroll shift is pushed, so the viewport and the mask stay put while the
    // content moves.
    Bounds padding_box = window.layout_engine().padding_bounds(layout_).offset(window.element_offset());
    if (masked) {
        mask_ = padding_box;
        // Clip one axis only: the other extends without limit.
        constexpr float kFar = 1e7f;
        if (style_.overflow.x == Overflow::Visible) mask_ = {{-kFar, mask_.origin.y}, {2 * kFar, mask_.size.height}};
        if (style_.overflow.y == Overflow::Visible) mask_ = {{mask_.origin.x, -kFar}, {mask_.size.width, 2 * kFar}};
        // Pushed after the hitbox is inserted, so it clips the content and not the box's own hit
        // area.
        window.push_content_mask(mask_);
    }
    scroll_ = {};
    if (scrolls() && id_) {
        auto& state = window.element_state<ScrollState>();
        // A requested offset is taken as it is and clamped below with the rest: 900 px of content
        // in a 300 px viewport allows 600, so a request for 800 lands on 600. An old offset is
        // pulled back the same way when the content shrinks.
        if (scroll_handle_)
            if (auto p = scroll_handle_->take_pending_offset()) state.offset = *p;
        Size content = window.layout_engine().content_size(layout_);
        state.max_offset = {std::max(0.f, content.width - padding_box.size.width),
                            std::max(0.f, content.height - padding_box.size.height)};
        if (style_.overflow.x != Overflow::Scroll) state.max_offset.x = 0;
        if (style_.overflow.y != Overflow::Scroll) state.max_offset.y = 0;
        state.offset.x = std::clamp(state.offset.x, 0.f, state.max_offset.x);
        state.offset.y = std::clamp(state.offset.y, 0.f, state.max_offset.y);
        state.viewport = padding_box;
        scroll_ = state.offset;
        if (scroll_handle_) scroll_handle_->update(state);
    }
    bool shifted = scroll_.x != 0 || scroll_.y != 0;
    if (shifted) window.push_element_offset(-scroll_);
    bool dispatch = has_dispatch_node() || focus_;
    if (dispatch) {
        window.push_dispatch_node(key_context_);
        // Finish with this reference before the children's prepaint: their own nodes may grow the
        // node vector and move this one.
        auto& node = window.current_dispatch_node();
        node.focus = focus_;
        if (focus_) node.tab_index = tab_index_;
        node.tab_scope = tab_scope_;
        node.action_listeners = action_listeners_;
        node.key_listeners = key_listeners_;
        // A focused clickable element clicks on enter and space (count 1).
        // Only while it holds the focus itself: a key bubbling up from a
        // field inside it (a sheet's card around its inputs) is that field's
        // text.
        if (focus_ && mouse_ && !mouse_->click.empty())
            node.key_listeners.push_back({DispatchPhase::Bubble,
                                          [h = mouse_, f = focus_, at = bounds.center()](const KeyDownEvent& e, Window& w,
                                                                                         App& a) {
                                              // This listener is added after the element's own, so
                                              // a bubble listener in key_listeners_ can take the
                                              // key first. Held repeats and keys with modifiers
                                              // are not clicks.
                                              if (e.keystroke.modifiers.any() || e.is_held ||
                                                  (e.keystroke.key != "enter" && e.keystroke.key != "space") ||
                                                  !f.is_focused(w))
                                                  return;
                                              ClickEvent click{{MouseButton::Left, at, {}, 1}, {MouseButton::Left, at, {}, 1}};
                                              for (auto& f : h->click) f(click, w, a);
                                              w.stop_propagation();
                                          },
                                          nullptr});
    }
    for (auto& c : children_) c.prepaint(window, app);
    if (dispatch) window.pop_dispatch_node();
    if (shifted) window.pop_element_offset();
    if (masked) window.pop_content_mask();
    if (inert_) window.pop_inert();
    if (faded) window.pop_opacity();
}

void Div::paint(Bounds bounds, Window& window, App& app) {
    if (style_.display == Display::None) return;
    bool faded = style_.opacity < 1;
    if (faded) window.push_opacity(style_.opacity);
    if (style_.transform) window.scene().push_transform(*style_.transform, bounds.center());
    // Drawn before the mask is pushed, so the border and shadows are not cut off by the box's own
    // clip.
    paint_box(style_, bounds, window);
    bool text = !style_.text.empty();
    if (text) window.push_text_style(style_.text);
    bool masked = clips();
    if (masked) window.push_content_mask(mask_, resolve_corner_radii(style_.corner_radii, bounds.size, window.rem_size()));
    // Has to come before the children paint: dispatch_mouse runs capture in registration order and
    // bubble in reverse, so outer boxes capture first and inner ones bubble first.
    register_mouse_listeners(window);
    if (file_drop_ && file_drop_->drop && hitbox_.value)
        window.add_file_drop_target(
            {hitbox_.value, id_ ? std::optional(window.current_global_id()) : std::nullopt, file_drop_->drop});
    if (drag_ && hitbox_.value)
        register_drag_listeners(drag_, hitbox_, bounds,
                                id_ ? std::optional<GlobalElementId>(window.current_global_id()) : std::nullopt, window);
    for (auto& c : children_) c.paint(window, app);
    if (masked) window.pop_content_mask();
    if (text) window.pop_text_style();
    if (style_.transform) window.scene().pop_transform();
    if (faded) window.pop_opacity();
}

namespace {

// Scroll containers take the wheel when they can still move that way.
void scroll_by_wheel(const ScrollWheelEvent& e, const GlobalElementId& id, bool sideways, Window& w) {
    auto& state = w.element_state<ScrollState>(id);
    Point d = e.pixel_delta(w.rem_size() * 1.25f);
    if (sideways && d.x == 0) std::swap(d.x, d.y);
    // A positive delta moves back towards the start: from offset 50, a delta of -30 gives 80 and a
    // delta of 70 stops at 0.
    Point next{std::clamp(state.offset.x - d.x, 0.f, state.max_offset.x),
               std::clamp(state.offset.y - d.y, 0.f, state.max_offset.y)};
    // At the limit the event is left to propagate, so an enclosing scroll container can take it.
    if (next.x == state.offset.x && next.y == state.offset.y) return;
    state.offset = next;
    w.mark_dirty();
    w.schedule_frame();
    w.stop_propagation();
}

void set_flag(bool& flag, bool value, bool restyles, Window& w) {
    if (flag == value) return;
    flag = value;
    if (restyles) {
        w.mark_dirty();
        w.schedule_frame();
    }
}

// A press or release anywhere but on the hitbox, seen first, whichever element it lands on.
template <class Event, class Fn>
void on_mouse_outside(Window& window, const std::shared_ptr<Div::MouseHandlers>& h,
                      std::vector<Fn> Div::MouseHandlers::*handlers, HitboxId hitbox) {
    if (((*h).*handlers).empty()) return;
    // The listener holds the shared handlers and not the Div, so they stay alive after the element
    // is gone. An element covering this one also counts as outside, since the test is whether the
    // hitbox is hovered.
    window.on_mouse_event(
        [h, handlers, hitbox](const MouseEvent& event, DispatchPhase, Window& w, App& app) {
            const auto* e = std::get_if<Event>(&event);
            if (!e || w.is_hovered(hitbox)) return;
            for (auto& f : (*h).*handlers) f(*e, w, app);
        },
        true);
}

}  // namespace

void Div::register_mouse_listeners(Window& window) {
    // A press focuses the innermost element under it that tracks a handle
    // (bubble: after its own and its children's listeners, so one that
    // stops the press or calls prevent_default keeps the focus where it is).
    if (focus_ && hitbox_.value)
        window.on_mouse_event([focus = focus_, hitbox = hitbox_](const MouseEvent& event, DispatchPhase phase,
                                                                 Window& w, App&) {
            if (phase != DispatchPhase::Bubble || !std::holds_alternative<MouseDownEvent>(event)) return;
            if (w.default_prevented() || !w.is_hovered(hitbox)) return;
            // Tells outer boxes that also track a handle that the press is taken; dispatch_mouse
            // clears the flag at the start of each event.
            w.prevent_default();
            w.focus(focus);
        });
    bool wheel_scrolls = scrolls() && id_;
    if ((!mouse_ && !wheel_scrolls) || !hitbox_.value) return;
    // Captured now because the window's id stack describes this element during paint, not when an
    // event arrives.
    std::optional<GlobalElementId> gid;
    if (id_) gid = window.current_global_id();
    // Keeps the hover / press / pending-click state alive through frames.
    if (gid && mouse_) (void)window.element_state<DivInteraction>(*gid);
    if (mouse_) {
        on_mouse_outside<MouseDownEvent>(window, mouse_, &Div::MouseHandlers::down_out, hitbox_);
        on_mouse_outside<MouseUpEvent>(window, mouse_, &Div::MouseHandlers::up_out, hitbox_);
    }
    window.on_mouse_event([h = mouse_, hitbox = hitbox_, gid, wheel_scrolls, sideways = wheel_sideways_](const MouseEvent& event,
                                                                              DispatchPhase phase, Window& w,
                                                                              App& app) {
        bool hit = w.is_hovered(hitbox);
        if (const auto* wheel = std::get_if<ScrollWheelEvent>(&event)) {
            if (phase != DispatchPhase::Bubble || !hit) return;
            if (h)
                for (auto& f : h->wheel) f(*wheel, w, app);
            // gid holds a value here because wheel_scrolls requires id_. A wheel handler that
            // stops the event also prevents the scrolling.
            if (wheel_scrolls && w.propagating()) scroll_by_wheel(*wheel, *gid, sideways, w);
            return;
        }
        if (!h) return;
        // Null without an id: press, release, move and wheel handlers still run, but hover
        // handlers and pointer clicks do not.
        DivInteraction* state = gid ? &w.element_state<DivInteraction>(*gid) : nullptr;
        bool restyles = h->hover_style || h->active_style;
        // Any event moves the pointer; hover follows in the capture phase,
        // which every listener sees.
        if (phase == DispatchPhase::Capture && state && state->hovered != hit) {
            set_flag(state->hovered, hit, static_cast<bool>(h->hover_style), w);
            for (auto& f : h->hover) f(hit, w, app);
        }
        if (const auto* move = std::get_if<MouseMoveEvent>(&event)) {
            if (phase != DispatchPhase::Bubble) return;
            if (hit)
                for (auto& f : h->move) f(*move, w, app);
            return;
        }
        if (const auto* down = std::get_if<MouseDownEvent>(&event)) {
            if (phase == DispatchPhase::Capture) {
                if (!hit) return;
                for (auto& [b, f] : h->capture_down)
                    if (b == down->button && w.propagating()) f(*down, w, app);
                return;
            }
            if (!hit) return;
            if (state) {
                // Any button makes the element active, but only the left one arms a click. Both
                // happen before the down handlers, so stopping the press in one of those does not
                // cancel the click, while a child that stops it keeps this box from being armed.
                set_flag(state->active, true, restyles, w);
                if (down->button == MouseButton::Left && !h->click.empty()) state->pending_click = *down;
            }
            for (auto& [b, f] : h->down)
                if (b == down->button && w.propagating()) f(*down, w, app);
            return;
        }
        const auto& up = std::get<MouseUpEvent>(event);
        if (phase == DispatchPhase::Capture) {
            // Done in capture and before the hit test, so a release elsewhere still ends the
            // pressed state.
            if (state) set_flag(state->active, false, restyles, w);
            // Pressing here and letting go elsewhere drops the click; otherwise a later release
            // over the box could complete it.
            if (state && !hit) state->pending_click.reset();
            if (!hit) return;
            for (auto& [b, f] : h->capture_up)
                if (b == up.button && w.propagating()) f(up, w, app);
            return;
        }
        if (!hit) return;
        for (auto& [b, f] : h->up)
            if (b == up.button && w.propagating()) f(up, w, app);
        if (state && up.button == MouseButton::Left && state->pending_click) {
            // The stored press is cleared before the click handlers run. If an up handler stopped
            // the release, the press is still used up and no click handler runs.
            ClickEvent click{*std::exchange(state->pending_click, std::nullopt), up};
            for (auto& f : h->click)
                if (w.propagating()) f(click, w, app);
        }
    });
}

}  // namespace kelmo::gui
