/*
 * Routes focus changes, keys, actions and mouse events to the nodes and listeners that drawing
 * left on the window. focus() swaps the handle at once, while notify_focus_changes later compares
 * the old and new focus paths and calls the observers. A key press passes interceptors, the keymap
 * and its action, key listeners and finally the text input, ending at the first that takes it.
 * focus_path gives key and action dispatch their root-to-leaf order, and propagating_ is the
 * shared flag by which a listener stops an event or lets it go on.
 */
#include "gui/dispatch.h"

#include <algorithm>

#include "gui/app.h"
#include "gui/input_handler.h"
#include "gui/platform_window.h"
#include "gui/tooltip.h"
#include "gui/window.h"

namespace kelmo::gui {

InputBindings& input_bindings(App& app) {
    if (auto* b = app.try_global<InputBindings>()) return *b;
    app.set_global(InputBindings{});
    // Read back from the app so that callers get the stored object, not the temporary passed in.
    return app.global<InputBindings>();
}

Subscription intercept_keystrokes(App& app, std::function<void(const KeyDownEvent&, Window&, App&)> f) {
    // Interceptors share key 0, the key dispatch_key_down takes its snapshot with.
    return input_bindings(app).interceptors.insert(0, std::move(f));
}

// --- focus handles ---------------------------------------------------------------

void FocusHandle::focus(Window& window) const { window.focus(*this); }

// The id_ test keeps an empty handle from matching the empty one that blur() sets.
bool FocusHandle::is_focused(const Window& window) const { return id_ && window.focused() == *this; }

bool FocusHandle::contains_focused(const Window& window) const { return id_ && window.focus_contains(id()); }

// --- focus -------------------------------------------------------------------------

void Window::focus(const FocusHandle& handle) {
    if (focused_ == handle) return;
    // A composition in the element losing focus stays as typed text. Deferred,
    // because focus may move inside that element's own update.
    if (auto h = input_handler())
        app_.defer([h, id = id_](App& app) {
            // The window is looked up again by id because it may have closed before the deferred
            // call runs.
            Window* w = app.window(id);
            if (!w) return;
            if (h->marked_text_range(*w, app)) h->unmark_text(*w, app);
            if (w->platform_) w->platform_->reset_input_method();
        });
    // Observers do not run here; they wait for notify_focus_changes, and focus_contains answers
    // from the old path until then.
    focused_ = handle;
    mark_dirty();
    schedule_frame();
}

void Window::blur() { focus(FocusHandle()); }

bool Window::focus_contains(const void* focus_id) const {
    return focus_id && std::find(focus_path_ids_.begin(), focus_path_ids_.end(), focus_id) != focus_path_ids_.end();
}

Subscription Window::on_focus_in(const FocusHandle& handle, std::function<void(Window&, App&)> f) {
    return focus_observers_.insert({handle.id(), FocusEdge::In}, std::move(f));
}

Subscription Window::on_focus_out(const FocusHandle& handle, std::function<void(Window&, App&)> f) {
    return focus_observers_.insert({handle.id(), FocusEdge::Out}, std::move(f));
}

namespace {

bool inside(const std::vector<Window::DispatchNode>& nodes, int node, int scope) {
    for (int i = node; i >= 0; i = nodes[static_cast<std::size_t>(i)].parent)
        if (i == scope) return true;
    return false;
}

// The innermost tab scope around the focused node; -1 for the whole window.
int tab_scope_of(const std::vector<Window::DispatchNode>& nodes, const FocusHandle& focused) {
    if (!focused) return -1;
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        if (!(nodes[i].focus == focused)) continue;
        // The walk starts at the focused node itself, so a focused scope node counts as its own
        // scope.
        for (int j = static_cast<int>(i); j >= 0; j = nodes[static_cast<std::size_t>(j)].parent)
            if (nodes[static_cast<std::size_t>(j)].tab_scope) return j;
        return -1;
    }
    return -1;
}

std::vector<FocusHandle> tab_stops(const std::vector<Window::DispatchNode>& nodes, const FocusHandle& focused) {
    const int scope = tab_scope_of(nodes, focused);
    std::vector<const Window::DispatchNode*> stops;
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        const auto& n = nodes[i];
        if (n.focus && n.tab_index && (scope < 0 || inside(nodes, static_cast<int>(i), scope))) stops.push_back(&n);
    }
    // Stable, so stops with equal tab_index keep node order: indexes 1, 0, 1 on three nodes visit
    // the second, then the first, then the third.
    std::stable_sort(stops.begin(), stops.end(), [](auto* a, auto* b) { return *a->tab_index < *b->tab_index; });
    std::vector<FocusHandle> out;
    for (auto* n : stops) out.push_back(n->focus);
    return out;
}

}  // namespace

void Window::focus_next() {
    auto stops = tab_stops(dispatch_nodes_, focused_);
    if (stops.empty()) return;
    auto it = std::find(stops.begin(), stops.end(), focused_);
    // Wraps from the last stop to the first, and also starts at the first when the focused handle
    // is not a stop.
    focus(it == stops.end() || it + 1 == stops.end() ? stops.front() : *(it + 1));
}

void Window::focus_prev() {
    auto stops = tab_stops(dispatch_nodes_, focused_);
    if (stops.empty()) return;
    auto it = std::find(stops.begin(), stops.end(), focused_);
    focus(it == stops.end() ? stops.back() : it == stops.begin() ? stops.back() : *(it - 1));
}

std::vector<int> Window::focus_path() const {
    int leaf = -1;
    if (focused_) {
        for (std::size_t i = 0; i < dispatch_nodes_.size(); ++i)
            if (dispatch_nodes_[i].focus == focused_) leaf = static_cast<int>(i);
    }
    // With no focus, or with a focused handle that was not rendered, the path starts from the
    // first node, so its bindings and listeners still get keys.
    if (leaf < 0 && !dispatch_nodes_.empty()) leaf = 0;
    std::vector<int> path;
    for (int i = leaf; i >= 0; i = dispatch_nodes_[static_cast<std::size_t>(i)].parent) path.push_back(i);
    std::reverse(path.begin(), path.end());
    return path;
}

std::vector<KeyContext> Window::context_stack() const {
    std::vector<KeyContext> out;
    for (int i : focus_path()) out.push_back(KeyContext::parse(dispatch_nodes_[static_cast<std::size_t>(i)].key_context));
    return out;
}

void Window::notify_focus_changes() {
    std::vector<const void*> now;
    // The path only counts as focused when the focused handle was rendered.
    auto path = focus_path();
    if (!path.empty() && focused_ && dispatch_nodes_[static_cast<std::size_t>(path.back())].focus == focused_)
        for (int i : path)
            if (const void* f = dispatch_nodes_[static_cast<std::size_t>(i)].focus.id()) now.push_back(f);
    // Stored before the observers run, so focus_contains already answers for the new path. If a
    // panel's focus moves from one field to another, the old field gets Out, then the new one gets
    // In, and the panel, on both paths, hears nothing.
    auto before = std::exchange(focus_path_ids_, now);
    auto contains = [](const std::vector<const void*>& v, const void* x) {
        return std::find(v.begin(), v.end(), x) != v.end();
    };
    App::UpdateScope scope(app_);
    for (const void* f : before)
        if (!contains(now, f)) focus_observers_.call({f, FocusEdge::Out}, *this, app_);
    for (const void* f : now)
        if (!contains(before, f)) focus_observers_.call({f, FocusEdge::In}, *this, app_);
}

// --- dispatch ----------------------------------------------------------------------

bool Window::dispatch_action(const AnyAction& action) {
    App::UpdateScope scope(app_);
    // Copies: a listener may redraw or refocus, which rebuilds the nodes.
    std::vector<std::function<void(const AnyAction&, Window&, App&)>> capture, bubble;
    auto path = focus_path();
    for (int i : path)
        for (const auto& l : dispatch_nodes_[static_cast<std::size_t>(i)].action_listeners)
            if (l.type == action.type() && l.phase == DispatchPhase::Capture) capture.push_back(l.fn);
    for (auto it = path.rbegin(); it != path.rend(); ++it)
        for (const auto& l : dispatch_nodes_[static_cast<std::size_t>(*it)].action_listeners)
            if (l.type == action.type() && l.phase == DispatchPhase::Bubble) bubble.push_back(l.fn);
    mark_dirty();
    schedule_frame();
    for (auto* phase : {&capture, &bubble}) {
        for (auto& fn : *phase) {
            // Actions stop by default: the flag is cleared before each listener, which has to call
            // propagate() to let the next one run. Key listeners work the other way round.
            propagating_ = false;
            fn(action, *this, app_);
            if (!propagating_) return true;
        }
    }
    // Reached when no element listener kept the action. Each active handler runs, with no means of
    // stopping the rest, and one is enough to count as handled.
    auto handlers = input_bindings(app_).handlers.snapshot(action.type());
    bool handled = false;
    for (auto& h : handlers) {
        // An earlier handler may have dropped this subscription after the snapshot was taken.
        if (!h->active) continue;
        h->fn(action, app_);
        handled = true;
    }
    return handled;
}

namespace {

template <class Event, class Pick>
bool run_key_listeners(Window& window, App& app, const std::vector<Window::DispatchNode>& nodes,
                       const std::vector<int>& path, const Event& event, Pick pick, bool& propagating) {
    using Fn = std::remove_cvref_t<decltype(pick(std::declval<const KeyListener&>()))>;
    // pick returns the down or the up callable; a listener holding the other kind yields an empty
    // function and is skipped.
    std::vector<Fn> capture, bubble;
    for (int i : path)
        for (const auto& l : nodes[static_cast<std::size_t>(i)].key_listeners)
            if (pick(l) && l.phase == DispatchPhase::Capture) capture.push_back(pick(l));
    for (auto it = path.rbegin(); it != path.rend(); ++it)
        for (const auto& l : nodes[static_cast<std::size_t>(*it)].key_listeners)
            if (pick(l) && l.phase == DispatchPhase::Bubble) bubble.push_back(pick(l));
    // Set here because dispatch_key_up does not do it, and an earlier event may have left the flag
    // false.
    propagating = true;
    for (auto* phase : {&capture, &bubble})
        for (auto& fn : *phase) {
            fn(event, window, app);
            if (!propagating) return true;
        }
    return false;
}

}  // namespace

bool Window::dispatch_key_down(const KeyDownEvent& event) {
    App::UpdateScope scope(app_);
    mark_dirty();
    schedule_frame();
    propagating_ = true;
    for (auto& i : input_bindings(app_).interceptors.snapshot(0)) {
        if (!i->active) continue;
        i->fn(event, *this, app_);
        if (!propagating_) return true;
    }
    // The contexts are read after the interceptors have run, since one of them may have moved the
    // focus.
    if (auto m = input_bindings(app_).keymap.match(event.keystroke, context_stack())) {
        AnyAction action = m->binding->action;  // the keymap may be rebuilt by the action
        if (dispatch_action(action)) return true;
    }
    // Reached with no match, or when dispatch_action found no taker. The path is worked out again
    // because an action listener may have changed the focus or the nodes.
    if (run_key_listeners(*this, app_, dispatch_nodes_, focus_path(), event,
                          [](const KeyListener& l) { return l.down; }, propagating_))
        return true;
    // Typed text nobody took goes to the focused element's text input.
    if (event.text.empty()) return false;
    auto handler = input_handler();
    if (!handler) return false;
    handler->replace_text_in_range(std::nullopt, event.text, *this, app_);
    return true;
}

bool Window::dispatch_key_up(const KeyUpEvent& event) {
    // Releases skip the interceptors, the keymap and the text input, and do not mark the window
    // dirty here.
    App::UpdateScope scope(app_);
    return run_key_listeners(*this, app_, dispatch_nodes_, focus_path(), event,
                             [](const KeyListener& l) { return l.up; }, propagating_);
}

bool Window::group_hovered(std::string_view group) const {
    return std::find(hovered_groups_.begin(), hovered_groups_.end(), group) != hovered_groups_.end();
}

bool Window::update_hovered_groups() {
    std::vector<std::string> now;
    // Several hitboxes may carry one group name; a single hovered one is enough, and the name is
    // recorded once.
    for (const auto& [group, hitbox] : group_hitboxes_)
        if (is_hovered(hitbox) && std::find(now.begin(), now.end(), group) == now.end()) now.push_back(group);
    // Sorted so that the comparison below does not depend on the order in which hitboxes are
    // visited.
    std::sort(now.begin(), now.end());
    if (now == hovered_groups_) return false;
    hovered_groups_ = std::move(now);
    return true;
}

bool Window::dispatch_mouse(const MouseEvent& event) {
    App::UpdateScope scope(app_);
    set_mouse_position(position_of(event));
    // A move asks for a redraw at this point only if the set of hovered groups changed; other
    // events do so further down in either case.
    if (update_hovered_groups()) {
        mark_dirty();
        schedule_frame();
    }
    if (std::holds_alternative<MouseDownEvent>(event)) last_press_ = Press{position_of(event), app_.now()};
    if (tooltips_) {
        if (std::holds_alternative<MouseDownEvent>(event)) tooltips_->pressed(*this);
        else if (std::holds_alternative<MouseMoveEvent>(event)) tooltips_->pointer_moved(*this, app_);
    }
    if (!std::holds_alternative<MouseMoveEvent>(event)) {
        mark_dirty();
        schedule_frame();
    }
    // Copies: a listener may redraw.
    auto first = mouse_first_listeners_;
    auto listeners = mouse_listeners_;
    propagating_ = true;
    default_prevented_ = false;
    // These get a capture call and no bubble call, so each runs at most once per event.
    for (auto& f : first) {
        f(event, DispatchPhase::Capture, *this, app_);
        if (!propagating_) return true;
    }
    for (auto& f : listeners) {
        f(event, DispatchPhase::Capture, *this, app_);
        if (!propagating_) return true;
    }
    // Div registers its listeners before its children paint, so walking backwards reaches inner
    // elements before the boxes around them.
    for (auto it = listeners.rbegin(); it != listeners.rend(); ++it) {
        (*it)(event, DispatchPhase::Bubble, *this, app_);
        if (!propagating_) return true;
    }
    return false;
}

}  // namespace kelmo::gui
