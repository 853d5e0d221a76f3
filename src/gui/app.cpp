/*
 * Holds the application's entities, windows and services, and passes changes between them through
 * one queue of effects. Notifications, events, releases and deferred calls are appended to
 * effects_, which drains in order once update_depth_ is zero; whatever the handlers queue joins
 * the same drain. Posted work enters through the foreground executor and runs as an update. It
 * carries a weak reference to alive_, the token that the destructor drops first, so late callbacks
 * do nothing.
 */
#include "gui/app.h"

#include <cxxabi.h>

#include <QtCore/QCoreApplication>
#include <QtGui/QGuiApplication>
#include <QtGui/QWindow>
#include <cstdio>
#include <cstdlib>

#include "gui/asset_source.h"
#include "gui/platform_window.h"
#include "gui/qt_executor.h"
#include "gui/image_cache.h"
#include "gui/text_system.h"
#include "gui/window.h"

namespace kelmo::gui {
namespace detail {

std::string type_name(const std::type_info& type) {
    int status = 0;
    char* demangled = abi::__cxa_demangle(type.name(), nullptr, nullptr, &status);
    // Falls back to the raw type name when demangling fails. The text is copied before the buffer
    // is freed.
    std::string out = status == 0 && demangled ? demangled : type.name();
    std::free(demangled);  // NOLINT: allocated by the demangler
    return out;
}

void fail_missing_global(const std::type_info& type, std::string_view declared) {
    const std::string name = declared.empty() ? type_name(type) : std::string(declared);
    std::fprintf(stderr, "kelmo: no state of type %s exists\n", name.c_str());
    std::abort();
}

void fail_lease(const EntityCellBase& cell, const char* what) {
    std::fprintf(stderr, "kelmo: entity %llu of type %s %s\n", static_cast<unsigned long long>(cell.id),
                 cell.type ? type_name(*cell.type).c_str() : "?", what);
    std::abort();
}

void record_read(const EntityCellBase& cell) {
    if (cell.app_gone()) return;
    // Only reads made while a window renders leave a dependency; Notify later asks the window
    // about it to decide whether to redraw.
    if (Window* w = cell.app->rendering_window()) w->record_dependency(cell.id);
}

EntityCellBase::~EntityCellBase() {
    // A cell may outlive its app, so the app is called only while it still exists.
    if (app && !app_gone()) app->entity_released(id);
}

}  // namespace detail

App::App(AppOptions options) : options_(std::move(options)), assets_(options_.assets) {
    if (options_.foreground) {
        // An executor passed in is borrowed, not owned, and has to outlive the app, whose
        // destructor still compares against it.
        foreground_ = options_.foreground;
    } else {
        owned_foreground_ = std::make_unique<QtExecutor>();
        foreground_ = owned_foreground_.get();
    }
    core::set_foreground_executor(foreground_);
    if (!assets_) assets_ = std::make_shared<MapAssetSource>();
    clock_ = options_.clock;
    if (!clock_) {
        auto start = std::chrono::steady_clock::now();
        // Time counts from construction on a steady clock, so changes to the system time don't
        // disturb animations.
        clock_ = [start] { return std::chrono::steady_clock::now() - start; };
    }
}

App::~App() {
    // Entities dying from here on must not call back into a half-destroyed app.
    alive_.reset();
    // With alive_ already empty, queue() drops any effect these destructors raise instead of
    // running it on a partly destroyed app.
    windows_.clear();
    globals_.clear();
    effects_.clear();
    image_cache_.reset();
    // Unregisters only its own executor; one that was installed since then stays in place.
    if (core::has_foreground_executor() && &core::foreground_executor() == foreground_)
        core::set_foreground_executor(nullptr);
}

int App::run() {
    running_ = true;
    int rc = QGuiApplication::exec();
    running_ = false;
    return rc;
}

int App::run_application(int& argc, char** argv, AppOptions options, std::function<void(App&)> startup) {
    // Declared before app so that it is destroyed after it: windows need a living QGuiApplication.
    QGuiApplication qt(argc, argv);
    App app(std::move(options));
    app.post([startup = std::move(startup)](App& a) { startup(a); });
    return app.run();
}

// --- entities and effects -------------------------------------------------

void App::register_entity(const std::shared_ptr<detail::EntityCellBase>& cell) { entities_[cell->id] = cell; }

bool App::entity_alive(EntityId id) const {
    auto it = entities_.find(id);
    // While a cell's destructor runs, its entry is still in the map but already expired, so both
    // checks are needed.
    return it != entities_.end() && !it->second.expired();
}

void App::entity_released(EntityId id) {
    entities_.erase(id);
    // Change observers go at once, but release observers must stay until the queued Release effect
    // has called them. By then the entity is gone and only its id is left.
    observers_.remove(id);
    queue(Effect{Effect::Kind::Release, id, std::type_index(typeid(void)), nullptr, nullptr});
}

void App::notify(EntityId id) {
    auto it = entities_.find(id);
    if (it == entities_.end()) return;
    // The generation rises immediately, even when the observers have to wait for the queue to
    // drain.
    if (auto cell = it->second.lock()) ++cell->notify_generation;
    queue(Effect{Effect::Kind::Notify, id, std::type_index(typeid(void)), nullptr, nullptr});
}

Subscription App::observe_entity(EntityId id, std::function<void()> f) { return observers_.insert(id, std::move(f)); }

Subscription App::observe_release(EntityId id, std::function<void()> f) {
    return release_observers_.insert(id, std::move(f));
}

Subscription App::subscribe_raw(EntityId emitter, std::type_index event, std::function<void(const void*)> f) {
    return event_subscribers_.insert({emitter, event}, std::move(f));
}

void App::emit_raw(EntityId emitter, std::type_index event, std::shared_ptr<const void> payload) {
    // The queued effect shares ownership of the payload, so the raw pointer handed to subscribers
    // stays valid throughout their calls.
    queue(Effect{Effect::Kind::Emit, emitter, event, std::move(payload), nullptr});
}

void App::defer(std::function<void(App&)> f) {
    queue(Effect{Effect::Kind::Defer, 0, std::type_index(typeid(void)), nullptr, std::move(f)});
}

void App::queue(Effect e) {
    if (!alive_) return;
    effects_.push_back(std::move(e));
    // Outside an update the effect has run by the time queue() returns, unless a flush is already
    // under way; inside one it waits.
    if (update_depth_ == 0) flush_effects();
}

void App::flush_effects() {
    if (flushing_ || !alive_) return;
    flushing_ = true;
    ++update_depth_;  // effects that queue more effects append to this flush
    while (!effects_.empty() && alive_) {
        // Taken off the queue before it runs. If A and B are waiting and A queues C, the order is
        // A, B, C.
        Effect e = std::move(effects_.front());
        effects_.pop_front();
        apply(e);
    }
    --update_depth_;
    flushing_ = false;
}

void App::apply(Effect& e) {
    switch (e.kind) {
        case Effect::Kind::Notify:
            // Two passes: every window learns of the change before the first frame is scheduled,
            // and observers run after both.
            for (auto& [wid, w] : windows_) {
                if (w->depends_on(e.entity)) w->mark_dirty();
                w->invalidate_cached_views(e.entity);
            }
            for (auto& [wid, w] : windows_)
                if (w->dirty()) w->schedule_frame();
            observers_.call(e.entity);
            break;
        case Effect::Kind::Emit:
            event_subscribers_.call({e.entity, e.type}, e.payload.get());
            break;
        case Effect::Kind::GlobalChanged:
            global_observers_.call(e.type);
            break;
        case Effect::Kind::Release:
            release_observers_.call(e.entity);
            // Removed only after the call, since an entity is released just once and its observers
            // have no further use.
            release_observers_.remove(e.entity);
            break;
        case Effect::Kind::Defer:
            e.fn(*this);
            break;
    }
}

// --- windows ----------------------------------------------------------------

Result<WindowId> App::open_window(WindowOptions options, std::function<AnyView(Window&, App&)> root) {
    if (quitting_) return Error("the application is quitting");
    WindowId id = next_window_id_++;
    auto window = std::make_unique<Window>(*this, id, std::move(options));
    // The reference stays valid after the move below, because moving the unique_ptr leaves the
    // Window where it is.
    Window& w = *window;
    // Registered before the root is built, so the builder can already find the window by its id.
    windows_.emplace(id, std::move(window));
    update([&](App& app) { w.set_root(root(w, app)); });
    w.mark_dirty();
    w.schedule_frame();
    return id;
}

std::vector<WindowId> App::windows() const {
    std::vector<WindowId> out;
    for (auto& [id, w] : windows_) out.push_back(id);
    return out;
}

Window* App::window(WindowId id) {
    auto it = windows_.find(id);
    return it == windows_.end() ? nullptr : it->second.get();
}

Status App::update_window(WindowId id, const std::function<void(Window&, App&)>& f) {
    Window* w = window(id);
    if (!w) return Error("window not found");
    UpdateScope scope(*this);
    f(*w, *this);
    return {};
}

Status App::activate_window(WindowId id) {
    Window* w = window(id);
    if (!w) return Error("window not found");
    // A window without a platform window has nothing to raise, and the call still succeeds.
    if (auto* p = w->platform_window()) {
        p->raise();
        p->requestActivate();
    }
    return {};
}

Status App::close_window(WindowId id) {
    if (!window(id)) return Error("window not found");
    // Closing from a listener of that window must not free it under its own
    // frame, so the removal runs after the current effects.
    defer([id](App& app) { app.window_closed(id); });
    return {};
}

void App::window_closed(WindowId id) {
    auto it = windows_.find(id);
    // Two close requests can be queued for one window; the second finds it gone, so the handlers
    // run once.
    if (it == windows_.end()) return;
    auto window = std::move(it->second);
    // Out of the map before it is destroyed, so code run by its destructor can't look it up. The
    // handlers then get an id that no longer resolves.
    windows_.erase(it);
    window.reset();
    window_closed_handlers_.call(0, *this, id);
}

Subscription App::on_window_closed(std::function<void(App&, WindowId)> f) {
    // App-wide handler lists have no entity to key on and use the single key 0, which has to match
    // the key in the call.
    return window_closed_handlers_.insert(0, std::move(f));
}

void App::refresh_windows() {
    for (auto& [id, w] : windows_) w->refresh();
}

void App::activate(bool /*ignoring_other_apps*/) {
    if (options_.headless) return;
    for (auto& [id, w] : windows_) {
        if (auto* p = w->platform_window()) {
            p->raise();
            p->requestActivate();
            // One window is enough to bring the application forward; the others keep their
            // stacking.
            break;
        }
    }
}

// --- services ---------------------------------------------------------------

const AssetSource& App::assets() const { return *assets_; }

void App::set_assets(std::shared_ptr<const AssetSource> assets) {
    // A null source becomes an empty one, because assets() dereferences the pointer without a
    // check.
    assets_ = assets ? std::move(assets) : std::make_shared<MapAssetSource>();
}

TextSystem& App::text_system() {
    if (!text_system_) text_system_ = std::make_unique<TextSystem>();
    return *text_system_;
}

ImageCache& App::image_cache() {
    if (!image_cache_) {
        image_cache_ = std::make_unique<ImageCache>();
        // A finished decode redraws the windows that wait for it.
        std::weak_ptr<void> alive = alive_;
        image_cache_->set_on_ready([this, alive] {
            if (!alive.expired()) refresh_windows();
        });
    }
    return *image_cache_;
}

void App::post(std::function<void(App&)> f) {
    std::weak_ptr<void> alive = alive_;
    foreground_->post([this, alive, f = std::move(f)] {
        // Checked before anything touches this, as the executor may run the task after the app is
        // gone.
        if (alive.expired()) return;
        update(f);
    });
}

void App::post_after(std::chrono::milliseconds delay, std::function<void(App&)> f) {
    std::weak_ptr<void> alive = alive_;
    foreground_->post_after(delay, [this, alive, f = std::move(f)] {
        if (alive.expired()) return;
        update(f);
    });
}

// --- quitting -----------------------------------------------------------------

void App::quit() {
    if (quitting_) return;
    // Set before the hooks run, so a hook that calls quit() returns at once and one that opens a
    // window gets an error.
    quitting_ = true;
    update([](App& app) { app.quit_hooks_.call(0, app); });
    // Only an app inside run() ends the Qt event loop; otherwise the loop, if there is one,
    // belongs to someone else.
    if (running_ && QCoreApplication::instance()) QCoreApplication::quit();
}

Subscription App::on_quit(std::function<void(App&)> f) { return quit_hooks_.insert(0, std::move(f)); }

}  // namespace kelmo::gui
