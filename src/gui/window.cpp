/*
 * Runs a window from request to pixels. Changes to its state mark it dirty and ask the platform
 * for a frame; draw() then rebuilds the per-frame records, takes the root view through layout,
 * prepaint and paint, and drops cached trees and element state the frame did not use. During those
 * phases elements push and pop the style, mask, opacity, offset and dispatch stacks, so each push
 * needs its matching pop. Hitboxes and dispatch nodes outlive the frame, and input is resolved
 * against them until the next draw. Without a platform window the same code runs, but frames come
 * from calls to draw_if_needed() or draw().
 */
#include "gui/window.h"

#include <QtGui/QGuiApplication>
#include <QtGui/QImage>
#include <QtGui/QPainter>
#include <QtGui/QPalette>
#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "gui/app.h"
#include "gui/anchored.h"
#include "gui/deferred.h"
#include "gui/tooltip.h"
#include "gui/drag.h"
#include "gui/platform_window.h"
#include "gui/scene.h"
#include "gui/scene_painter.h"
#include "gui/text_system.h"

namespace kelmo::gui {
Appearance system_appearance() {
    // Qt 6.4 has no colour-scheme hint; the palette's window colour tells.
    if (!QGuiApplication::instance()) return Appearance::Light;
    // QColor lightness runs from 0 to 255, so 127 counts as dark and 128 as light.
    return QGuiApplication::palette().color(QPalette::Window).lightness() < 128 ? Appearance::Dark
                                                                                : Appearance::Light;
}

Window::Window(App& app, WindowId id, WindowOptions options)
    : app_(app), id_(id), options_(std::move(options)), scene_(std::make_unique<Scene>()) {
    // Read from options_, since the parameter has been moved from, and set before bounds() below,
    // which is built from viewport_.
    viewport_ = options_.size;
    // The three stacks start with one base entry, so back() is valid with no element open. draw()
    // puts the same base back at the start of each frame.
    text_styles_.push_back(TextStyle{});
    masks_.push_back(bounds());
    opacities_.push_back(1);
    // A headless window keeps platform_ null, which the other methods test before any platform
    // call, and stays at the default light appearance and scale 1.
    if (!app.headless()) {
        appearance_ = system_appearance();
        platform_ = std::make_unique<PlatformWindow>(*this);
        scale_factor_ = static_cast<float>(platform_->devicePixelRatio());
    }
}

Window::~Window() {
    // Qt deletes it once control is back in the event loop.
    if (platform_) platform_.release()->detach();
}

void Window::set_root(AnyView root) {
    root_ = std::move(root);
    mark_dirty();
    schedule_frame();
}

void Window::set_rem_size(float px) {
    // Written as !(px > 0) so that NaN is turned away along with zero and negative sizes.
    if (px == rem_size_ || !(px > 0)) return;
    rem_size_ = px;
    // Set inside a render it applies to this frame's layout already.
    if (!drawing_) {
        mark_dirty();
        schedule_frame();
    }
}

Subscription Window::observe_appearance(std::function<void(Window&, App&)> f) {
    return appearance_observers_.insert(0, std::move(f));
}

void Window::set_appearance(Appearance a) {
    if (a == appearance_) return;
    appearance_ = a;
    refresh();
    // Observers run after refresh(), so the window is already dirty and appearance() returns the
    // new value when they are called. The set is used with the single key 0.
    app_.update([&](App& app) { appearance_observers_.call(0, *this, app); });
}

void Window::set_title(std::string title) {
    options_.title = std::move(title);
    if (platform_) platform_->setTitle(QString::fromStdString(options_.title));
}

Subscription Window::observe_activation(std::function<void(Window&, App&)> f) {
    return activation_observers_.insert(0, std::move(f));
}

void Window::set_active(bool active) {
    if (active == active_) return;
    active_ = active;
    refresh();
    // Losing activation redraws the window too, but observers hear only of gaining it.
    if (active) app_.update([&](App& app) { activation_observers_.call(0, *this, app); });
}

void Window::minimize() {
    minimized_ = true;
    if (platform_) platform_->showMinimized();
}

void Window::toggle_maximized() {
    if (platform_) {
        // The platform's own state is asked each time, since the window manager can maximise or
        // restore without going through here. maximized_ serves only headless windows.
        if (platform_->windowStates() & Qt::WindowMaximized)
            platform_->showNormal();
        else
            platform_->showMaximized();
    } else {
        maximized_ = !maximized_;
    }
    refresh();
}

bool Window::maximized() const {
    if (platform_) return (platform_->windowStates() & Qt::WindowMaximized) != 0;
    return maximized_;
}

void Window::start_move() {
    if (platform_) platform_->startSystemMove();
}

void Window::start_resize(Edges<bool> edges) {
    if (!platform_) return;
    // The flags combine: top and left together give TopEdge | LeftEdge, a resize from that corner.
    Qt::Edges e;
    if (edges.top) e |= Qt::TopEdge;
    if (edges.right) e |= Qt::RightEdge;
    if (edges.bottom) e |= Qt::BottomEdge;
    if (edges.left) e |= Qt::LeftEdge;
    platform_->startSystemResize(e);
}

void Window::remove() { (void)app_.close_window(id_); }

// --- redraw -----------------------------------------------------------------

void Window::refresh() {
    // Anything may have changed: cached view trees are rebuilt.
    view_cache_.clear();
    // Emptying the cache comes on top of the request. request_frame() alone leaves cached trees in
    // place, so an animation frame can reuse them.
    request_frame();
}

void Window::request_frame() {
    mark_dirty();
    schedule_frame();
}

// The entry leaves the cache whether or not it is usable. A caller that reuses the tree has to
// hand it back through store_cached_view(), which stamps it with the current frame; otherwise it
// is gone. A different generation means the tree is out of date, and the caller gets an empty
// element as for a miss.
AnyElement Window::take_cached_view(EntityId view, std::uint64_t generation, std::vector<EntityId>& deps) {
    auto it = view_cache_.find(view);
    if (it == view_cache_.end()) return AnyElement();
    CachedView entry = std::move(it->second);
    view_cache_.erase(it);
    if (entry.generation != generation) return AnyElement();
    // What it read still redraws this window (and any enclosing cached view).
    for (EntityId id : entry.deps) record_dependency(id);
    deps = std::move(entry.deps);
    // tree is a member of a local, not a local itself, so it would not be moved out without the
    // explicit std::move.
    return std::move(entry.tree);
}

void Window::store_cached_view(EntityId view, std::uint64_t generation, AnyElement tree, std::vector<EntityId> deps) {
    view_cache_[view] = CachedView{std::move(tree), generation, std::move(deps), frame_count_};
}

void Window::invalidate_cached_views(EntityId notified) {
    for (auto it = view_cache_.begin(); it != view_cache_.end();) {
        const auto& deps = it->second.deps;
        if (std::find(deps.begin(), deps.end(), notified) != deps.end())
            it = view_cache_.erase(it);
        else
            ++it;
    }
}

void Window::schedule_frame() {
    // Does nothing unless dirty_ is set, so callers mark the window dirty first.
    if (platform_ && dirty_) platform_->requestUpdate();
}

void Window::request_animation_frame() { animation_frame_requested_ = true; }

void Window::on_next_frame(std::function<void(Window&, App&)> f) {
    next_frame_.push_back(std::move(f));
    request_frame();
}

EntityId Window::current_view() const {
    if (view_stack_.empty()) {
        std::fputs("kelmo: current_view() asked outside the render of a view\n", stderr);
        std::abort();
    }
    return view_stack_.back();
}

void Window::notify_current_view_after(std::chrono::milliseconds delay) {
    // The id is taken now and captured by value: by the time the delay is over the view is no
    // longer on view_stack_, and current_view() would abort or name another view.
    EntityId view = current_view();
    app_.post_after(delay, [view](App& app) { app.notify(view); });
}

void Window::resize(Size logical) {
    if (logical == viewport_) return;
    viewport_ = logical;
    refresh();
}

void Window::set_scale_factor(float f) {
    if (f == scale_factor_ || !(f > 0)) return;
    scale_factor_ = f;
    refresh();
}

// --- the frame ----------------------------------------------------------------

bool Window::draw_if_needed() {
    if (!dirty_) return false;
    draw();
    return true;
}

void Window::draw() {
    // A nested call returns at once, so a frame is never restarted halfway. With no root, dirty_
    // stays set and the frame is still owed once a root arrives.
    if (drawing_ || !root_) return;
    // Effects queued while drawing (notifies, emits) flush after the frame.
    App::UpdateScope scope(app_);
    drawing_ = true;
    // Cleared before rendering, not after, so that a mark_dirty() made while the frame is drawn
    // survives and leads to another frame.
    dirty_ = false;
    animation_frame_requested_ = false;
    // Raised before any element runs: state slots and cached trees are stamped with this number,
    // and the sweeps below compare against it.
    ++frame_count_;
    frame_time_ = app_.now();

    layout_.clear();
    scene_->clear();
    scene_->set_assets(app_.asset_source());
    hitboxes_.clear();
    inert_depth_ = 0;
    dispatch_nodes_.clear();
    dispatch_stack_.clear();
    mouse_listeners_.clear();
    mouse_first_listeners_.clear();
    group_hitboxes_.clear();
    file_drop_targets_.clear();
    next_input_handler_.reset();
    next_input_focus_ = FocusHandle();
    nodes_.clear();
    node_stack_.clear();
    node_cursor_ = -1;
    dependencies_.clear();
    id_stack_.path.clear();
    text_styles_.assign(1, TextStyle{});
    // Also picks up the current viewport, which may have changed since the last frame.
    masks_.assign(1, bounds());
    opacities_.assign(1, 1.f);
    offsets_.clear();
    view_stack_.clear();

    // Saved and put back, so a draw that happens while another window is rendering leaves that
    // window current again.
    Window* previous = app_.rendering_window();
    app_.set_rendering_window(this);
    {
        AnyElement root{ViewElement(root_)};
        phase_ = Phase::Layout;
        LayoutId root_layout = root.request_layout(*this, app_);
        // Bounds exist only after this step; prepaint and paint read them through layout_bounds().
        layout_.compute_layout(root_layout, viewport_, rem_size_);
        phase_ = Phase::Prepaint;
        if (tooltips_) tooltips_->begin_frame();
        root.prepaint(*this, app_);
        // Running after the root puts the hitboxes inserted here later in hitboxes_, and so above
        // the tree's in hit_test().
        if (deferred_) deferred_->prepaint(*this, app_);
        phase_ = Phase::Paint;
        if (drag_) drag_->register_listeners(*this);
        root.paint(*this, app_);
        if (deferred_) deferred_->paint(*this, app_);
        paint_tooltip();
        phase_ = Phase::Idle;
    }
    app_.set_rendering_window(previous);

    // Cached trees not used this frame are gone, like element state.
    for (auto it = view_cache_.begin(); it != view_cache_.end();) {
        if (it->second.frame != frame_count_)
            it = view_cache_.erase(it);
        else
            ++it;
    }

    // State of ids not rendered this frame is gone.
    for (auto it = element_state_.begin(); it != element_state_.end();) {
        // element_state() stamps a slot each time it is asked for. In frame 8, a slot still
        // stamped 7 was not asked for and is erased; has_element_state() does not stamp and so
        // keeps nothing alive.
        if (it->second.frame != frame_count_)
            it = element_state_.erase(it);
        else
            ++it;
    }
    app_.text_system().end_frame();
    // The pointer may not have moved, but the hitboxes under it are new.
    update_cursor();
    // Cleared before the callbacks below, so a set_rem_size() made in one of them schedules a
    // frame instead of counting as part of this one.
    drawing_ = false;
    (void)update_hovered_groups();
    notify_focus_changes();
    update_input_method();

    // Moved out first, so a callback that calls on_next_frame() again is queued for the following
    // frame and does not grow the list being walked.
    auto callbacks = std::move(next_frame_);
    next_frame_.clear();
    for (auto& f : callbacks) f(*this, app_);
    if (animation_frame_requested_) {
        // Headless windows wait for the harness's clock to move.
        if (platform_)
            request_frame();
        else
            animation_pending_ = true;
    }
    if (platform_) platform_->present();
}

void Window::add_tooltip(Bounds bounds, std::string text) {
    if (!tooltips_) tooltips_ = std::make_unique<TooltipLayer>();
    tooltips_->add(bounds.intersect(content_mask()), std::move(text), hitboxes_.size());
}

void Window::paint_tooltip() {
    if (!tooltips_) return;
    const std::optional<std::string> text = tooltips_->due(*this, app_);
    if (!text) return;
    const TooltipRenderer* renderer = app_.try_global<TooltipRenderer>();
    // The default also serves when the global renderer is registered but its render function is
    // empty.
    AnyElement tip = renderer && renderer->render ? renderer->render(*text) : default_tooltip(*text);
    // Under the pointer's tip, clear of the pointer itself.
    AnyElement root{anchored().position({mouse_position_.x - 4, mouse_position_.y + 20}).snap_to_window(8).child(
        std::move(tip))};
    // The tip starts from the base style and the whole window's mask, then goes through its own
    // three phases, since whether one is due is only asked once the main tree has been painted.
    text_styles_.assign(1, TextStyle{});
    masks_.assign(1, bounds());
    phase_ = Phase::Layout;
    const LayoutId id = root.request_layout(*this, app_);
    layout_.compute_layout(id, viewport_, rem_size_);
    phase_ = Phase::Prepaint;
    const std::size_t hitboxes = hitboxes_.size();
    root.prepaint(*this, app_);
    hitboxes_.resize(hitboxes);  // the box takes no input
    phase_ = Phase::Paint;
    root.paint(*this, app_);
}

void Window::paint_into(QImage& image) const {
    // With the ratio set before the painter opens, drawing uses logical coordinates while the
    // image holds physical pixels.
    image.setDevicePixelRatio(scale_factor_);
    // A new QImage has uninitialised pixels, so the fill is needed before painting over it.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    paint_scene(*scene_, painter, scale_factor_);
}

QImage Window::capture() const {
    // Rounded up so a fractional edge is kept: 101 logical pixels at scale 1.25 are 126.25, giving
    // 127.
    QImage image(static_cast<int>(std::ceil(viewport_.width * scale_factor_)),
                 static_cast<int>(std::ceil(viewport_.height * scale_factor_)), QImage::Format_ARGB32_Premultiplied);
    paint_into(image);
    return image;
}

Status Window::save_capture(const std::string& path) const {
    QImage image = capture();
    if (!image.save(QString::fromStdString(path))) return Error("couldn't save the window capture to " + path);
    return {};
}

// --- phases ---------------------------------------------------------------------

Bounds Window::layout_bounds(LayoutId id) const { return layout_.bounds(id).offset(element_offset()); }

// Each entry is the running total, not the step: pushing (0, -30) and then (0, -10) leaves (0,
// -40) on top, so element_offset() needs only the last one.
void Window::push_element_offset(Point d) { offsets_.push_back(element_offset() + d); }

void Window::pop_element_offset() { offsets_.pop_back(); }

const GlobalElementId& Window::require_id() const {
    if (id_stack_.empty()) {
        std::fputs("kelmo: element state asked by an element without an id\n", stderr);
        std::abort();
    }
    return id_stack_;
}

void Window::push_text_style(const TextStyleRefinement& r) { text_styles_.push_back(text_styles_.back().refined(r)); }

void Window::pop_text_style() { text_styles_.pop_back(); }

void Window::push_content_mask(Bounds b, Corners<float> radii) {
    // The window keeps the intersection for clipping hitboxes, while the scene gets the mask as
    // passed, with its radii. The scene hears of it only in the paint phase, so push and pop must
    // fall in the same phase.
    masks_.push_back(masks_.back().intersect(b));
    if (phase_ == Phase::Paint) scene_->push_content_mask(b, radii);
}

void Window::pop_content_mask() {
    masks_.pop_back();
    if (phase_ == Phase::Paint) scene_->pop_content_mask();
}

void Window::push_opacity(float o) {
    // Holds the product, so 0.5 inside 0.5 reads as 0.25, while the scene is given the single
    // factor.
    opacities_.push_back(opacities_.back() * o);
    if (phase_ == Phase::Paint) scene_->push_opacity(o);
}

void Window::pop_opacity() {
    opacities_.pop_back();
    if (phase_ == Phase::Paint) scene_->pop_opacity();
}

int Window::push_dispatch_node(std::string key_context) {
    DispatchNode node;
    // Parents are kept as indices because dispatch_nodes_ may reallocate as it grows; -1 marks a
    // root.
    node.parent = dispatch_stack_.empty() ? -1 : dispatch_stack_.back();
    if (!id_stack_.empty()) node.id = id_stack_;
    node.key_context = std::move(key_context);
    dispatch_nodes_.push_back(std::move(node));
    int index = static_cast<int>(dispatch_nodes_.size()) - 1;
    dispatch_stack_.push_back(index);
    return index;
}

void Window::pop_dispatch_node() { dispatch_stack_.pop_back(); }

Window::DispatchNode& Window::current_dispatch_node() {
    // Needs a node still open. The reference holds only until the next push_dispatch_node(), which
    // may move the nodes.
    return dispatch_nodes_[static_cast<std::size_t>(dispatch_stack_.back())];
}

std::vector<std::string> Window::key_context_path(int node) const {
    std::vector<std::string> out;
    // Climbs the parent links to the root, then reverses the result. Nodes without a context add
    // an empty string, and a negative node gives an empty list.
    for (int i = node; i >= 0; i = dispatch_nodes_[static_cast<std::size_t>(i)].parent)
        out.push_back(dispatch_nodes_[static_cast<std::size_t>(i)].key_context);
    std::reverse(out.begin(), out.end());
    return out;
}

HitboxId Window::insert_hitbox(Bounds b, bool occludes, std::optional<CursorStyle> cursor, WindowControl control) {
    // An id is the position plus one, leaving 0 for none: the third hitbox gets 3 and is found at
    // index 2. Inert elements still add an entry, so this mapping holds.
    HitboxId id{static_cast<std::uint32_t>(hitboxes_.size() + 1)};
    if (inert_depth_ > 0) {
        // Empty bounds: under no point, so never hovered and never occluding.
        hitboxes_.push_back(Hitbox{id, Bounds{b.origin, Size{}}, false, std::nullopt, WindowControl::None});
        return id;
    }
    hitboxes_.push_back(Hitbox{id, b.intersect(content_mask()), occludes, cursor, control});
    return id;
}

WindowControl Window::window_control_at(Point p) const {
    auto hits = hit_test(p);
    if (hits.empty()) return WindowControl::None;
    // A topmost hitbox without a control answers None, even with a drag area beneath it.
    return hitboxes_[hits.front().value - 1].control;
}

void Window::perform_window_control(WindowControl control) {
    switch (control) {
        case WindowControl::Minimize: minimize(); break;
        case WindowControl::Maximize: toggle_maximized(); break;
        case WindowControl::Close: remove(); break;
        case WindowControl::Drag: start_move(); break;
        case WindowControl::None: break;
    }
}

void Window::set_mouse_position(Point p) {
    mouse_position_ = p;
    update_cursor();
}

void Window::update_cursor() {
    CursorStyle cursor = CursorStyle::Default;
    // The topmost hitbox that names a cursor wins; those without one let the search go on below,
    // down to the first occluding hitbox.
    for (HitboxId id : hit_test(mouse_position_)) {
        const Hitbox& h = hitboxes_[id.value - 1];
        if (h.cursor) {
            cursor = *h.cursor;
            break;
        }
    }
    if (cursor == cursor_) return;
    cursor_ = cursor;
    if (platform_) platform_->set_cursor(cursor);
}

std::vector<HitboxId> Window::hit_test(Point p) const {
    std::vector<HitboxId> out;
    // Walks backwards because later hitboxes lie on top. The occluding one is itself included:
    // with A, then occluding B, then C all under the point, the result is C, B.
    for (auto it = hitboxes_.rbegin(); it != hitboxes_.rend(); ++it) {
        if (!it->bounds.contains(p)) continue;
        out.push_back(it->id);
        if (it->occludes) break;
    }
    return out;
}

bool Window::is_hovered(HitboxId id) const {
    auto hits = hit_test(mouse_position_);
    return std::find(hits.begin(), hits.end(), id) != hits.end();
}

FrameNode* Window::begin_node(std::string_view kind, Bounds b, bool has_id) {
    // Takes the opacity and text colour in force at the time of the call, so they must be pushed
    // before it. The returned pointer is good only until the next begin_node(), as nodes_ may
    // reallocate.
    FrameNode node;
    node.depth = static_cast<int>(node_stack_.size());
    node.kind = std::string(kind);
    if (has_id) node.id = id_stack_;
    node.bounds = b;
    node.opacity = opacities_.back();
    node.text_color = text_styles_.back().color;
    nodes_.push_back(std::move(node));
    node_cursor_ = static_cast<int>(nodes_.size()) - 1;
    node_stack_.push_back(node_cursor_);
    return &nodes_.back();
}

void Window::end_node() {
    node_stack_.pop_back();
    // Back to the enclosing node, so current_node() refers to the parent again once a child is
    // finished.
    node_cursor_ = node_stack_.empty() ? -1 : node_stack_.back();
}

}  // namespace kelmo::gui
