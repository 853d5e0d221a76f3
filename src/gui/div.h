#pragma once
// div(): the flex container every view is built from. Carries the full Style
// (fluent builders from Styled), an optional id, and children of any element
// kind (elements, strings, views).
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "gui/drag.h"
#include "gui/element.h"
#include "gui/file_drop.h"
#include "gui/scroll_handle.h"
#include "gui/styled.h"
#include "gui/window.h"

namespace kelmo::gui {

class Div : public Element, public Styled<Div> {
public:
    Div() = default;
    Div(Div&&) noexcept = default;
    Div& operator=(Div&&) noexcept = default;

    Div& id(ElementId id) & {
        id_ = std::move(id);
        return *this;
    }
    Div&& id(ElementId id) && {
        id_ = std::move(id);
        return std::move(*this);
    }
    template <class T>
    Div& child(T&& c) & {
        children_.emplace_back(std::forward<T>(c));
        return *this;
    }
    template <class T>
    Div&& child(T&& c) && {
        children_.emplace_back(std::forward<T>(c));
        return std::move(*this);
    }
    // Any range of things convertible to elements; they are moved from.
    template <class R>
    Div& children(R&& range) & {
        for (auto&& c : range) children_.emplace_back(std::move(c));
        return *this;
    }
    template <class R>
    Div&& children(R&& range) && {
        for (auto&& c : range) children_.emplace_back(std::move(c));
        return std::move(*this);
    }
    // Mirrors this scroll container's offset (needs an id and overflow
    // scroll): the handle reads the last frame and writes the next.
    Div& track_scroll(ScrollHandle handle) & {
        scroll_handle_ = std::move(handle);
        return *this;
    }
    Div&& track_scroll(ScrollHandle handle) && { return std::move(track_scroll(std::move(handle))); }
    // Takes the mouse: hitboxes painted beneath are not hovered, pressed or
    // scrolled.
    Div& occlude() & {
        occlude_ = true;
        return *this;
    }
    Div&& occlude() && {
        occlude_ = true;
        return std::move(*this);
    }

    // Takes no pointer input, nor does anything inside it (a dialog fading out):
    // hover, presses and wheel reach what lies beneath.
    Div& inert(bool on = true) & {
        inert_ = on;
        return *this;
    }
    Div&& inert(bool on = true) && {
        inert_ = on;
        return std::move(*this);
    }

    // Marks a part of a drawn title bar: the drag area or a caption button.
    Div& window_control(WindowControl c) & {
        control_ = c;
        return *this;
    }
    Div&& window_control(WindowControl c) && {
        control_ = c;
        return std::move(*this);
    }
    // Identifiers this subtree adds to the key context stack
    // ("KelmoWorkspace ssh_mode").
    Div& key_context(std::string context) & {
        key_context_ = std::move(context);
        return *this;
    }
    Div&& key_context(std::string context) && {
        key_context_ = std::move(context);
        return std::move(*this);
    }

    // Focus: this element is where `handle` sits in the focus path.
    Div& track_focus(const FocusHandle& handle) & {
        focus_ = handle;
        return *this;
    }
    Div&& track_focus(const FocusHandle& handle) && {
        focus_ = handle;
        return std::move(*this);
    }
    // Makes the tracked handle a tab stop (Window::focus_next / prev): by
    // index, then in tree order.
    Div& tab_index(int index) & {
        tab_index_ = index;
        return *this;
    }
    Div&& tab_index(int index) && {
        tab_index_ = index;
        return std::move(*this);
    }
    // A plain vertical wheel moves this sideways scroller (a strip of tabs,
    // which a wheel mouse could not move otherwise).
    Div& wheel_scrolls_sideways() & {
        wheel_sideways_ = true;
        return *this;
    }
    Div&& wheel_scrolls_sideways() && {
        wheel_sideways_ = true;
        return std::move(*this);
    }
    // Tab and Shift+Tab from a stop inside this element stay among its own
    // stops (a sheet over a page: the page's inputs behind it are not reached).
    Div& tab_scope() & {
        tab_scope_ = true;
        return *this;
    }
    Div&& tab_scope() && {
        tab_scope_ = true;
        return std::move(*this);
    }
    // f(const A&, Window&, App&) when an A dispatched from the focus path
    // bubbles up through this element (on_action) or passes it on the way
    // down (capture_action). The listener handles it unless it calls
    // window.propagate().
    template <ActionType A, class F>
    Div& on_action(F f) & {
        add_action_listener<A>(DispatchPhase::Bubble, std::move(f));
        return *this;
    }
    template <ActionType A, class F>
    Div&& on_action(F f) && {
        add_action_listener<A>(DispatchPhase::Bubble, std::move(f));
        return std::move(*this);
    }
    template <ActionType A, class F>
    Div& capture_action(F f) & {
        add_action_listener<A>(DispatchPhase::Capture, std::move(f));
        return *this;
    }
    template <ActionType A, class F>
    Div&& capture_action(F f) && {
        add_action_listener<A>(DispatchPhase::Capture, std::move(f));
        return std::move(*this);
    }
    // f(const KeyDownEvent&, Window&, App&) for keys no binding handled,
    // while the focus is here or below; window.stop_propagation() ends it.
    Div& on_key_down(std::function<void(const KeyDownEvent&, Window&, App&)> f) & {
        key_listeners_.push_back({DispatchPhase::Bubble, std::move(f), nullptr});
        return *this;
    }
    Div&& on_key_down(std::function<void(const KeyDownEvent&, Window&, App&)> f) && {
        return std::move(on_key_down(std::move(f)));
    }
    Div& capture_key_down(std::function<void(const KeyDownEvent&, Window&, App&)> f) & {
        key_listeners_.push_back({DispatchPhase::Capture, std::move(f), nullptr});
        return *this;
    }
    Div&& capture_key_down(std::function<void(const KeyDownEvent&, Window&, App&)> f) && {
        return std::move(capture_key_down(std::move(f)));
    }
    Div& on_key_up(std::function<void(const KeyUpEvent&, Window&, App&)> f) & {
        key_listeners_.push_back({DispatchPhase::Bubble, nullptr, std::move(f)});
        return *this;
    }
    Div&& on_key_up(std::function<void(const KeyUpEvent&, Window&, App&)> f) && {
        return std::move(on_key_up(std::move(f)));
    }

    // --- mouse (listeners see the last frame's hitboxes; an element under an
    // occluding one is not hit). Hover, active and click keep state under
    // the element's id, so they need one.
    using MouseDownFn = std::function<void(const MouseDownEvent&, Window&, App&)>;
    using MouseUpFn = std::function<void(const MouseUpEvent&, Window&, App&)>;
    // Presses on this element, bubbling from the topmost element down.
    Div& on_mouse_down(MouseButton b, MouseDownFn f) & {
        mouse().down.push_back({b, std::move(f)});
        return *this;
    }
    Div&& on_mouse_down(MouseButton b, MouseDownFn f) && { return std::move(on_mouse_down(b, std::move(f))); }
    // Presses on this element before any bubble listener runs.
    Div& capture_mouse_down(MouseButton b, MouseDownFn f) & {
        mouse().capture_down.push_back({b, std::move(f)});
        return *this;
    }
    Div&& capture_mouse_down(MouseButton b, MouseDownFn f) && {
        return std::move(capture_mouse_down(b, std::move(f)));
    }
    Div& on_mouse_up(MouseButton b, MouseUpFn f) & {
        mouse().up.push_back({b, std::move(f)});
        return *this;
    }
    Div&& on_mouse_up(MouseButton b, MouseUpFn f) && { return std::move(on_mouse_up(b, std::move(f))); }
    // Releases over this element before any bubble listener runs.
    Div& capture_mouse_up(MouseButton b, MouseUpFn f) & {
        mouse().capture_up.push_back({b, std::move(f)});
        return *this;
    }
    Div&& capture_mouse_up(MouseButton b, MouseUpFn f) && { return std::move(capture_mouse_up(b, std::move(f))); }
    // Releases of any button anywhere else, the window's outside included
    // (drags end on them); runs before other handlers.
    Div& on_mouse_up_out(MouseUpFn f) & {
        mouse().up_out.push_back(std::move(f));
        return *this;
    }
    Div&& on_mouse_up_out(MouseUpFn f) && { return std::move(on_mouse_up_out(std::move(f))); }
    // Presses anywhere else (menus and popovers close on them); runs in
    // the capture phase, before other handlers.
    Div& on_mouse_down_out(MouseDownFn f) & {
        mouse().down_out.push_back(std::move(f));
        return *this;
    }
    Div&& on_mouse_down_out(MouseDownFn f) && { return std::move(on_mouse_down_out(std::move(f))); }
    // Files dropped on this element from outside the program (the topmost
    // such element under the pointer takes them; gui/file_drop.h).
    Div& on_file_drop(std::function<void(const FilePaths&, Window&, App&)> f) & {
        file_drop().drop = std::move(f);
        return *this;
    }
    Div&& on_file_drop(std::function<void(const FilePaths&, Window&, App&)> f) && {
        return std::move(on_file_drop(std::move(f)));
    }
    // Style changes while files from outside are dragged over this element
    // (needs an id and on_file_drop).
    Div& file_drag_over(std::function<void(Style&)> f) & {
        file_drop().over = std::move(f);
        return *this;
    }
    Div&& file_drag_over(std::function<void(Style&)> f) && { return std::move(file_drag_over(std::move(f))); }
    // Left button down and up on this element (needs an id).
    Div& on_click(std::function<void(const ClickEvent&, Window&, App&)> f) & {
        mouse().click.push_back(std::move(f));
        return *this;
    }
    Div&& on_click(std::function<void(const ClickEvent&, Window&, App&)> f) && {
        return std::move(on_click(std::move(f)));
    }
    // Moves over this element.
    Div& on_mouse_move(std::function<void(const MouseMoveEvent&, Window&, App&)> f) & {
        mouse().move.push_back(std::move(f));
        return *this;
    }
    Div&& on_mouse_move(std::function<void(const MouseMoveEvent&, Window&, App&)> f) && {
        return std::move(on_mouse_move(std::move(f)));
    }
    // f(true) when the pointer enters, f(false) when it leaves (needs an id).
    Div& on_hover(std::function<void(bool, Window&, App&)> f) & {
        mouse().hover.push_back(std::move(f));
        return *this;
    }
    Div&& on_hover(std::function<void(bool, Window&, App&)> f) && { return std::move(on_hover(std::move(f))); }
    Div& on_scroll_wheel(std::function<void(const ScrollWheelEvent&, Window&, App&)> f) & {
        mouse().wheel.push_back(std::move(f));
        return *this;
    }
    Div&& on_scroll_wheel(std::function<void(const ScrollWheelEvent&, Window&, App&)> f) && {
        return std::move(on_scroll_wheel(std::move(f)));
    }
    // Style changes while hovered / pressed (needs an id): f(Style&).
    Div& hover(std::function<void(Style&)> f) & {
        mouse().hover_style = std::move(f);
        return *this;
    }
    Div&& hover(std::function<void(Style&)> f) && { return std::move(hover(std::move(f))); }
    // Names a group; children style themselves while any element of the
    // group is hovered.
    Div& group(std::string name) & {
        group_ = std::move(name);
        return *this;
    }
    Div&& group(std::string name) && { return std::move(group(std::move(name))); }
    Div& group_hover(std::string group, std::function<void(Style&)> f) & {
        mouse().group_hover.emplace_back(std::move(group), std::move(f));
        return *this;
    }
    Div&& group_hover(std::string group, std::function<void(Style&)> f) && {
        return std::move(group_hover(std::move(group), std::move(f)));
    }
    Div& active(std::function<void(Style&)> f) & {
        mouse().active_style = std::move(f);
        return *this;
    }
    Div&& active(std::function<void(Style&)> f) && { return std::move(active(std::move(f))); }

    // --- in-window drag and drop (gui/drag.h) ---------------------------------
    // f(grab, Window&, App&) -> T when a left press on this element moves
    // kDragThreshold px; grab is the press from the element's top-left
    // corner. Needs an id.
    template <class T>
    Div& on_drag(std::function<T(Point grab, Window&, App&)> f) & {
        drag().start = [f = std::move(f)](Point grab, Window& w, App& a) { return DragPayload(f(grab, w, a)); };
        return *this;
    }
    template <class T>
    Div&& on_drag(std::function<T(Point grab, Window&, App&)> f) && {
        return std::move(on_drag<T>(std::move(f)));
    }
    // Every pointer move while a T is dragged, wherever the pointer is.
    template <class T>
    Div& on_drag_move(std::function<void(const DragMoveEvent<T>&, Window&, App&)> f) & {
        drag().move.emplace_back(std::type_index(typeid(T)),
                                 [f = std::move(f)](const MouseMoveEvent& e, Bounds b, const DragPayload& p,
                                                    Window& w, App& a) { f(DragMoveEvent<T>{e, b, *p.get<T>()}, w, a); });
        return *this;
    }
    template <class T>
    Div&& on_drag_move(std::function<void(const DragMoveEvent<T>&, Window&, App&)> f) && {
        return std::move(on_drag_move<T>(std::move(f)));
    }
    // A left release over this element while a T is dragged.
    template <class T>
    Div& on_drop(std::function<void(const T&, Window&, App&)> f) & {
        drag().drop.emplace_back(std::type_index(typeid(T)),
                                 [f = std::move(f)](const DragPayload& p, Window& w, App& a) { f(*p.get<T>(), w, a); });
        return *this;
    }
    template <class T>
    Div&& on_drop(std::function<void(const T&, Window&, App&)> f) && {
        return std::move(on_drop<T>(std::move(f)));
    }
    // Style changes while a T is dragged over this element (needs an id).
    template <class T>
    Div& drag_over(std::function<void(Style&)> f) & {
        drag().over.emplace_back(std::type_index(typeid(T)), std::move(f));
        return *this;
    }
    template <class T>
    Div&& drag_over(std::function<void(Style&)> f) && {
        return std::move(drag_over<T>(std::move(f)));
    }

    std::size_t child_count() const { return children_.size(); }

    LayoutId request_layout(Window& window, App& app) override;
    void prepaint(Bounds bounds, Window& window, App& app) override;
    void paint(Bounds bounds, Window& window, App& app) override;
    const std::optional<ElementId>& element_id() const override { return id_; }
    std::string_view kind() const override { return "div"; }

    // The hitbox registered in the last prepaint (none without id, cursor
    // or occlusion).
    HitboxId hitbox() const { return hitbox_; }

    struct MouseHandlers {
        std::vector<std::pair<MouseButton, MouseDownFn>> down, capture_down;
        std::vector<std::pair<MouseButton, MouseUpFn>> up, capture_up;
        std::vector<MouseDownFn> down_out;
        std::vector<MouseUpFn> up_out;
        std::vector<std::function<void(const ClickEvent&, Window&, App&)>> click;
        std::vector<std::function<void(const MouseMoveEvent&, Window&, App&)>> move;
        std::vector<std::function<void(bool, Window&, App&)>> hover;
        std::vector<std::function<void(const ScrollWheelEvent&, Window&, App&)>> wheel;
        std::function<void(Style&)> hover_style, active_style;
        std::vector<std::pair<std::string, std::function<void(Style&)>>> group_hover;
    };

private:
    MouseHandlers& mouse() {
        if (!mouse_) mouse_ = std::make_shared<MouseHandlers>();
        return *mouse_;
    }
    DragHandlers& drag() {
        if (!drag_) drag_ = std::make_shared<DragHandlers>();
        return *drag_;
    }
    void register_mouse_listeners(Window& window);
    template <ActionType A, class F>
    void add_action_listener(DispatchPhase phase, F f) {
        action_listeners_.push_back({std::type_index(typeid(A)), phase,
                                     [f = std::move(f)](const AnyAction& a, Window& w, App& app) {
                                         f(*a.get<A>(), w, app);
                                     }});
    }
    bool has_dispatch_node() const {
        return !key_context_.empty() || focus_ || tab_scope_ || !action_listeners_.empty() || !key_listeners_.empty();
    }
    bool scrolls() const { return style_.overflow.x == Overflow::Scroll || style_.overflow.y == Overflow::Scroll; }
    bool clips() const { return style_.overflow.x != Overflow::Visible || style_.overflow.y != Overflow::Visible; }

    std::optional<ElementId> id_;
    std::vector<AnyElement> children_;
    bool occlude_ = false;
    bool inert_ = false;
    WindowControl control_ = WindowControl::None;
    std::string key_context_;
    FocusHandle focus_;
    std::optional<int> tab_index_;
    bool tab_scope_ = false;
    bool wheel_sideways_ = false;
    std::string group_;
    std::vector<ActionListener> action_listeners_;
    std::vector<KeyListener> key_listeners_;
    std::shared_ptr<MouseHandlers> mouse_;
    std::shared_ptr<FileDropHandlers> file_drop_;
    FileDropHandlers& file_drop() {
        if (!file_drop_) file_drop_ = std::make_shared<FileDropHandlers>();
        return *file_drop_;
    }
    std::shared_ptr<DragHandlers> drag_;
    std::optional<ScrollHandle> scroll_handle_;
    // Per frame.
    LayoutId layout_ = 0;
    HitboxId hitbox_;
    Hsla text_color_;
    Point scroll_;
    Bounds mask_;
};

inline Div div() { return Div(); }

// What a div with hover, active or click handling remembers across frames.
struct DivInteraction {
    bool hovered = false;
    bool active = false;
    std::optional<MouseDownEvent> pending_click;
};

// Corner radii in px for a box: fractions refer to the shorter side, and no
// radius exceeds half of it ("fully round" clamps here).
Corners<float> resolve_corner_radii(const Corners<Length>& radii, Size box, float rem_size);

// Paints a box's shadows, background and border (the part of div's paint
// that canvas and image elements share).
void paint_box(const Style& style, Bounds bounds, Window& window);

}  // namespace kelmo::gui
