#pragma once
// A top-level window: its root view, viewport, rem size, appearance and the
// per-frame machinery the elements use (id path, element state, text style
// inheritance, content masks, opacity, hitboxes, the scene).
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <typeindex>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "core/result.h"
#include "gui/element.h"
#include "gui/dispatch.h"
#include "gui/element_id.h"
#include "gui/entity.h"
#include "gui/file_drop.h"
#include "gui/focus.h"
#include "gui/key_context.h"
#include "gui/geometry.h"
#include "gui/layout_engine.h"
#include "gui/style.h"
#include "gui/subscriber_set.h"
#include "gui/view.h"
#include "gui/window_options.h"

class QImage;

namespace kelmo::gui {

class App;
class Scene;
class PlatformWindow;
class InputHandler;

enum class Appearance { Light, Dark };

// The desktop's light/dark preference as Qt reports it (the palette's window
// colour; Qt 6.4 has no colour-scheme hint). Light without a Qt application.
Appearance system_appearance();

class DeferredLayer;
class DragState;
class TooltipLayer;

struct HitboxId {
    std::uint32_t value = 0;  // 0 = none
    friend bool operator==(HitboxId, HitboxId) = default;
};

// Parts of a drawn title bar (frameless windows): the platform window acts
// on presses over them (move, double-click to maximise, caption buttons).
enum class WindowControl : std::uint8_t { None, Drag, Minimize, Maximize, Close };

struct Hitbox {
    HitboxId id;
    Bounds bounds;  // clipped by the content mask
    // Blocks hover, press and wheel for hitboxes painted beneath.
    bool occludes = false;
    std::optional<CursorStyle> cursor;  // shown while the pointer is over it
    WindowControl control = WindowControl::None;
};

// What the harness reads back about each element of the last frame.
struct FrameNode {
    int depth = 0;
    std::string kind;
    std::optional<GlobalElementId> id;  // set for elements with an id
    Bounds bounds;
    std::string text;                    // text elements: their content
    std::string shown;                   // text elements: what is drawn (an identifier elided in its middle)
    bool truncated = false;              // text cut by an ellipsis or line clamp
    std::optional<Fill> background;
    Hsla text_color;
    float opacity = 1;                   // accumulated down the tree
    std::optional<std::string> source;   // svg / img path
};

class Window {
public:
    Window(App& app, WindowId id, WindowOptions options);
    ~Window();
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;

    WindowId id() const { return id_; }
    App& app() const { return app_; }
    const WindowOptions& options() const { return options_; }

    void set_root(AnyView root);
    const AnyView& root() const { return root_; }

    // --- geometry and appearance ----------------------------------------
    Size viewport_size() const { return viewport_; }
    Bounds bounds() const { return {{}, viewport_}; }
    float scale_factor() const { return scale_factor_; }
    // Pixels per rem for this window; views set it each frame (zoom).
    float rem_size() const { return rem_size_; }
    void set_rem_size(float px);
    Appearance appearance() const { return appearance_; }
    // f(Window&, App&) when the appearance changes.
    Subscription observe_appearance(std::function<void(Window&, App&)> f);
    void set_title(std::string title);
    const std::string& title() const { return options_.title; }
    bool active() const { return active_; }
    // f(Window&, App&) whenever the window becomes the active window.
    Subscription observe_activation(std::function<void(Window&, App&)> f);

    // --- caption actions (frameless title bars) ---------------------------
    void minimize();
    void toggle_maximized();
    bool maximized() const;
    // Starts a system move / resize of the window from the current press.
    void start_move();
    void start_resize(Edges<bool> edges);
    // Closes the window (after the current update).
    void remove();

    // --- redraw ------------------------------------------------------------
    // Forces a frame even though nothing notified.
    void refresh();
    bool dirty() const { return dirty_; }
    // Asks for another frame after this one (animations).
    void request_animation_frame();
    // Headless: an animation frame was asked for and waits for the clock.
    bool take_animation_pending() { return std::exchange(animation_pending_, false); }
    // f(Window&, App&) after the next frame has been drawn.
    void on_next_frame(std::function<void(Window&, App&)> f);
    // The view being rendered (top of the stack of views in render);
    // calling this outside a render is a programming error.
    EntityId current_view() const;
    // Notifies the view being rendered once `delay` has passed on the
    // foreground clock (spinners, skeleton pulses). No effect if it is gone.
    void notify_current_view_after(std::chrono::milliseconds delay);

    // --- the frame ------------------------------------------------------------
    // Renders, lays out, prepaints and paints when something asked for it.
    // Returns whether a frame was drawn.
    bool draw_if_needed();
    void draw();
    std::uint64_t frame_count() const { return frame_count_; }
    // The foreground clock's time when the current (or last) frame started.
    std::chrono::nanoseconds frame_time() const { return frame_time_; }
    // The current frame, rasterised at physical pixels.
    QImage capture() const;
    // Saves the capture; the format follows the file extension.
    Status save_capture(const std::string& path) const;
    const Scene& scene() const { return *scene_; }
    Scene& scene() { return *scene_; }
    void resize(Size logical);  // the platform window or the harness
    void set_scale_factor(float f);
    void set_appearance(Appearance a);
    void set_active(bool active);

    // --- for elements, during the phases -------------------------------------
    LayoutEngine& layout_engine() { return layout_; }
    // Layout bounds plus the current scroll offset.
    Bounds layout_bounds(LayoutId id) const;
    void push_element_offset(Point d);
    void pop_element_offset();
    Point element_offset() const { return offsets_.empty() ? Point{} : offsets_.back(); }

    void push_id(const ElementId& id) { id_stack_.path.push_back(id); }
    void pop_id() { id_stack_.path.pop_back(); }
    const GlobalElementId& current_global_id() const { return id_stack_; }

    // State kept across frames for (global id, S); dropped after a frame in
    // which the id was not rendered.
    template <class S>
    S& element_state(const GlobalElementId& id) {
        auto& slot = element_state_[StateKey{id, std::type_index(typeid(S))}];
        if (!slot.value) slot.value = std::make_shared<S>();
        slot.frame = frame_count_;
        return *static_cast<S*>(slot.value.get());
    }
    // State of the element whose phase is running (it must have an id).
    template <class S>
    S& element_state() {
        return element_state<S>(require_id());
    }
    template <class S>
    bool has_element_state(const GlobalElementId& id) const {
        return element_state_.count(StateKey{id, std::type_index(typeid(S))}) != 0;
    }

    const TextStyle& text_style() const { return text_styles_.back(); }
    void push_text_style(const TextStyleRefinement& r);
    void pop_text_style();

    enum class Phase { Idle, Layout, Prepaint, Paint };
    Phase phase() const { return phase_; }
    // Clips hitboxes (prepaint) and painting (paint); intersected with the
    // enclosing mask. Opacity multiplies down the tree the same way.
    void push_content_mask(Bounds b, Corners<float> radii = {});
    void pop_content_mask();
    Bounds content_mask() const { return masks_.back(); }
    void push_opacity(float o);
    void pop_opacity();
    float opacity() const { return opacities_.back(); }

    // Dispatch tree: elements with a key context, a tracked focus handle, or
    // action or key listeners add a node during prepaint; key dispatch walks
    // the path from the root to the focused node.
    struct DispatchNode {
        int parent = -1;
        std::optional<GlobalElementId> id;
        std::string key_context;  // identifiers separated by spaces
        FocusHandle focus;  // the tracked handle, if any
        std::optional<int> tab_index;  // a tab stop, ordered by index then tree order
        bool tab_scope = false;        // Tab from a stop inside stays among the stops inside
        std::vector<ActionListener> action_listeners;
        std::vector<KeyListener> key_listeners;
    };
    int push_dispatch_node(std::string key_context);
    void pop_dispatch_node();
    // The innermost node pushed and not yet popped (prepaint only).
    DispatchNode& current_dispatch_node();
    const std::vector<DispatchNode>& dispatch_nodes() const { return dispatch_nodes_; }
    // Key contexts from the root down to `node`, outermost first.
    std::vector<std::string> key_context_path(int node) const;

    // --- focus and key dispatch (see gui/dispatch.h) ---------------------------
    // Focus goes to the element tracking `handle` from the next frame on.
    void focus(const FocusHandle& handle);
    void blur();
    // The focused handle (empty when none); save it to restore focus later.
    const FocusHandle& focused() const { return focused_; }
    // Last frame: the handle's node is on the focus path.
    bool focus_contains(const void* focus_id) const;
    // f(Window&, App&) when the focus enters / leaves the handle's element
    // or its descendants, seen by comparing the focus path across frames.
    Subscription on_focus_in(const FocusHandle& handle, std::function<void(Window&, App&)> f);
    Subscription on_focus_out(const FocusHandle& handle, std::function<void(Window&, App&)> f);
    // Tab order: the next / previous tab stop of the last frame after the
    // focused one, wrapping; the first / last when none is focused.
    void focus_next();
    void focus_prev();
    // Dispatch nodes from the root to the focused one (or the first root
    // node when nothing rendered is focused).
    std::vector<int> focus_path() const;
    std::vector<KeyContext> context_stack() const;

    // Whether a binding ran an action or a listener stopped the key.
    bool dispatch_key_down(const KeyDownEvent& event);
    bool dispatch_key_up(const KeyUpEvent& event);
    // Runs `action` along the focus path, then the app-wide handlers;
    // whether someone handled it.
    bool dispatch_action(const AnyAction& action);
    // --- text input (see gui/input_handler.h) -----------------------------------
    // During prepaint or paint: `handler` receives the input method's calls
    // and the text of typed keys while `focus` is the focused handle. An
    // element registers it anew every frame it is painted focused.
    void handle_input(const FocusHandle& focus, std::shared_ptr<InputHandler> handler);
    // The last frame's handler of the focused handle, if any.
    std::shared_ptr<InputHandler> input_handler() const;
    // --- files dragged in from outside (see gui/file_drop.h) --------------------
    // Enter and move: whether a target under the pointer would take the
    // files; drop: whether one took them (the topmost).
    bool dispatch_file_drag(const FileDragEvent& event);
    // During paint: an element that takes dropped files.
    void add_file_drop_target(FileDropTarget target);
    // Whether files from outside are being dragged over the element with
    // this id (as of the last drag event).
    bool file_drag_over(const GlobalElementId& id) const;
    struct FileDrag {
        FilePaths paths;
        Point position;
    };
    const std::optional<FileDrag>& file_drag() const { return file_drag_; }
    // --- mouse dispatch (see gui/dispatch.h) -----------------------------------
    using MouseListener = std::function<void(const MouseEvent&, DispatchPhase, Window&, App&)>;
    // During paint: f sees every mouse event until the next frame, wherever
    // it happens; capture runs in paint order, bubble topmost first.
    // `first` listeners (presses outside an element) run before all others,
    // once, with the capture phase.
    void on_mouse_event(MouseListener f, bool first = false) {
        (first ? mouse_first_listeners_ : mouse_listeners_).push_back(std::move(f));
    }
    // Moves the pointer to the event's position and runs the last frame's
    // listeners; whether one stopped propagation. Presses also redraw.
    bool dispatch_mouse(const MouseEvent& event);
    // Group hover: hitboxes of elements that name a group (prepaint), and
    // whether any of them was under the pointer as of the last frame or
    // mouse event (styles of the next frame read this).
    void insert_group_hitbox(std::string group, HitboxId hitbox) {
        group_hitboxes_.emplace_back(std::move(group), hitbox);
    }
    bool group_hovered(std::string_view group) const;
    // Where and when (foreground clock) the last press was.
    struct Press {
        Point position;
        std::chrono::nanoseconds time{0};
    };
    const std::optional<Press>& last_press() const { return last_press_; }
    void clear_last_press() { last_press_.reset(); }

    // In a mouse listener: the press's default (focusing the element that
    // tracks a focus handle) is done or unwanted; later listeners still run.
    void prevent_default() { default_prevented_ = true; }
    bool default_prevented() const { return default_prevented_; }
    // In a key or mouse listener: no further listener runs.
    void stop_propagation() { propagating_ = false; }
    // In an action listener: the action continues to the next listener.
    void propagate() { propagating_ = true; }
    bool propagating() const { return propagating_; }

    // While inert (a dialog fading out), hitboxes take no pointer: hover, presses and wheel go beneath.
    void push_inert() { ++inert_depth_; }
    void pop_inert() { --inert_depth_; }
    // Hitboxes in paint order; the topmost wins.
    HitboxId insert_hitbox(Bounds b, bool occludes = false, std::optional<CursorStyle> cursor = std::nullopt,
                           WindowControl control = WindowControl::None);
    // The title-bar part under `p`: the topmost hitbox decides, so buttons
    // inside a drag area (with their own hitboxes) are not drag area.
    WindowControl window_control_at(Point p) const;
    // Runs a caption action (minimise, maximise/restore, close).
    void perform_window_control(WindowControl control);
    const std::vector<Hitbox>& hitboxes() const { return hitboxes_; }
    // Hitboxes under `p`, topmost first, stopping below an occluding one.
    std::vector<HitboxId> hit_test(Point p) const;
    Point mouse_position() const { return mouse_position_; }
    // Also picks the cursor of the topmost hitbox under the pointer.
    void set_mouse_position(Point p);
    // Under the mouse in the last frame's hitboxes and not occluded.
    bool is_hovered(HitboxId id) const;
    CursorStyle cursor() const { return cursor_; }

    // Views rendered or entities read this frame: their notify redraws us.
    void record_dependency(EntityId id) {
        dependencies_.insert(id);
        for (auto* c : dependency_collectors_) c->push_back(id);
    }
    bool depends_on(EntityId id) const { return dependencies_.count(id) != 0; }
    void push_rendering_view(EntityId id) { view_stack_.push_back(id); }
    void pop_rendering_view() { view_stack_.pop_back(); }

    // Trees of cached views (AnyView::cached()), reused while neither the
    // view nor anything it read has notified and the window was not
    // refreshed (resize, rem, appearance and refresh() drop them).
    // take_cached_view returns an empty element when there is none, else the
    // tree with what its render read in `deps`.
    AnyElement take_cached_view(EntityId view, std::uint64_t generation, std::vector<EntityId>& deps);
    void store_cached_view(EntityId view, std::uint64_t generation, AnyElement tree, std::vector<EntityId> deps);
    void invalidate_cached_views(EntityId notified);
    void push_dependency_collector(std::vector<EntityId>* c) { dependency_collectors_.push_back(c); }
    void pop_dependency_collector() { dependency_collectors_.pop_back(); }
    std::size_t cached_view_count() const { return view_cache_.size(); }

    // Inspection records for the harness (off unless asked for).
    void set_inspecting(bool on) { inspecting_ = on; }
    bool inspecting() const { return inspecting_; }
    const std::vector<FrameNode>& frame_nodes() const { return nodes_; }
    FrameNode* begin_node(std::string_view kind, Bounds b, bool has_id);
    void end_node();
    FrameNode* current_node() { return inspecting_ && node_cursor_ >= 0 ? &nodes_[node_cursor_] : nullptr; }
    void mark_dirty() { dirty_ = true; }
    // Asks the platform for a frame (no-op when headless).
    void schedule_frame();
    // Children drawn after the tree (gui/deferred.h) and the in-window drag
    // (gui/drag.h), created on first use.
    DeferredLayer& deferred_layer();
    DragState& drag_state();
    // The full text of `bounds` (clipped here) as a tooltip (gui/tooltip.h); during prepaint.
    void add_tooltip(Bounds bounds, std::string text);

    PlatformWindow* platform_window() const { return platform_.get(); }

private:
    const GlobalElementId& require_id() const;
    void update_cursor();
    void paint_into(QImage& image) const;

    struct StateKey {
        GlobalElementId id;
        std::type_index type;
        friend bool operator==(const StateKey&, const StateKey&) = default;
    };
    struct StateKeyHash {
        std::size_t operator()(const StateKey& k) const {
            return GlobalElementIdHash{}(k.id) * 31 + k.type.hash_code();
        }
    };
    struct StateSlot {
        std::shared_ptr<void> value;
        std::uint64_t frame = 0;
    };

    App& app_;
    WindowId id_;
    WindowOptions options_;
    AnyView root_;
    std::unique_ptr<PlatformWindow> platform_;
    std::unique_ptr<Scene> scene_;
    LayoutEngine layout_;
    Size viewport_;
    float scale_factor_ = 1;
    float rem_size_ = 16;
    Appearance appearance_ = Appearance::Light;
    bool active_ = false;
    bool maximized_ = false;
    bool minimized_ = false;
    bool dirty_ = true;
    bool drawing_ = false;
    Phase phase_ = Phase::Idle;
    bool animation_frame_requested_ = false;
    bool animation_pending_ = false;
    std::uint64_t frame_count_ = 0;
    std::chrono::nanoseconds frame_time_{0};

    GlobalElementId id_stack_;
    std::unordered_map<StateKey, StateSlot, StateKeyHash> element_state_;
    std::vector<TextStyle> text_styles_;
    std::vector<Bounds> masks_;
    std::vector<float> opacities_;
    std::vector<Point> offsets_;
    std::vector<Hitbox> hitboxes_;
    int inert_depth_ = 0;
    std::vector<DispatchNode> dispatch_nodes_;
    std::vector<int> dispatch_stack_;
    std::vector<MouseListener> mouse_listeners_;
    std::vector<MouseListener> mouse_first_listeners_;
    std::vector<std::pair<std::string, HitboxId>> group_hitboxes_;
    std::vector<std::string> hovered_groups_;
    // Whether the hovered groups changed.
    bool update_hovered_groups();
    std::optional<Press> last_press_;
    // Text input: the last frame's handler and the one being registered.
    std::shared_ptr<InputHandler> input_handler_, next_input_handler_;
    FocusHandle input_focus_, next_input_focus_;
    std::optional<Bounds> input_cursor_rect_;
    // After a frame: tells the platform's input method what changed.
    void update_input_method();
    std::vector<FileDropTarget> file_drop_targets_;
    std::optional<FileDrag> file_drag_;
    std::vector<GlobalElementId> file_drag_over_ids_;
    FocusHandle focused_;
    std::vector<const void*> focus_path_ids_;  // handles on last frame's focus path
    bool propagating_ = true;
    bool default_prevented_ = false;
    void notify_focus_changes();
    enum class FocusEdge { In, Out };
    detail::SubscriberSet<std::pair<const void*, FocusEdge>, std::function<void(Window&, App&)>> focus_observers_;
    Point mouse_position_{-1e9f, -1e9f};
    CursorStyle cursor_ = CursorStyle::Default;
    std::unordered_set<EntityId> dependencies_;
    std::vector<EntityId> view_stack_;
    struct CachedView {
        AnyElement tree;
        std::uint64_t generation = 0;
        std::vector<EntityId> deps;
        std::uint64_t frame = 0;
    };
    std::unordered_map<EntityId, CachedView> view_cache_;
    std::vector<std::vector<EntityId>*> dependency_collectors_;
    void request_frame();
    std::vector<std::function<void(Window&, App&)>> next_frame_;
    detail::SubscriberSet<int, std::function<void(Window&, App&)>> appearance_observers_;
    detail::SubscriberSet<int, std::function<void(Window&, App&)>> activation_observers_;

    std::unique_ptr<DeferredLayer> deferred_;
    std::unique_ptr<DragState> drag_;
    std::unique_ptr<TooltipLayer> tooltips_;
    void paint_tooltip();
    friend class DeferredLayer;

    bool inspecting_ = false;
    std::vector<FrameNode> nodes_;
    std::vector<int> node_stack_;
    int node_cursor_ = -1;
};

}  // namespace kelmo::gui
