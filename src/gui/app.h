#pragma once
// The application context: typed globals, entities and their effects,
// windows, the asset source, executors, timers and quitting. Only the UI
// thread touches it.
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <typeindex>
#include <typeinfo>
#include <deque>
#include <vector>

#include "core/executor.h"
#include "core/result.h"
#include "gui/entity.h"
#include "gui/subscriber_set.h"
#include "gui/subscription.h"
#include "gui/window_options.h"

namespace kelmo::gui {

class AssetSource;
class TextSystem;
class ImageCache;
class Window;
class AnyView;

namespace detail {
// Stops the program: "no state of type <name> exists", the name a type
// declares as its type_name, else its own.
[[noreturn]] void fail_missing_global(const std::type_info& type, std::string_view declared = {});
template <class G>
[[noreturn]] void fail_missing_global_of() {
    if constexpr (requires { G::type_name; }) fail_missing_global(typeid(G), G::type_name);
    else fail_missing_global(typeid(G));
}
std::string type_name(const std::type_info& type);
}  // namespace detail

struct AppOptions {
    // Foreground executor; the Qt event loop's when null.
    core::Executor* foreground = nullptr;
    // Windows without a platform window (the test harness).
    bool headless = false;
    std::shared_ptr<const AssetSource> assets;
    // The foreground clock: time since an arbitrary start. Steady real time
    // when unset; the harness hands in its virtual clock.
    std::function<std::chrono::nanoseconds()> clock;
};

class App {
public:
    explicit App(AppOptions options = {});
    ~App();
    App(const App&) = delete;
    App& operator=(const App&) = delete;

    // Runs the Qt event loop until quit(). A QGuiApplication must exist.
    int run();
    // The program's entry: creates the Qt application and the App, runs
    // `startup` once the event loop is up, and returns when it ends.
    static int run_application(int& argc, char** argv, AppOptions options,
                               std::function<void(App&)> startup);

    // --- globals -----------------------------------------------------------
    template <class G>
    void set_global(G value) {
        auto key = std::type_index(typeid(G));
        globals_[key] = std::make_shared<G>(std::move(value));
        queue_global_changed(key);
    }
    // The global of type G; a missing global stops the program with its type.
    template <class G>
    G& global() {
        auto it = globals_.find(std::type_index(typeid(G)));
        if (it == globals_.end()) detail::fail_missing_global_of<G>();
        return *static_cast<G*>(it->second.get());
    }
    template <class G>
    G* try_global() {
        auto it = globals_.find(std::type_index(typeid(G)));
        return it == globals_.end() ? nullptr : static_cast<G*>(it->second.get());
    }
    template <class G>
    bool has_global() const {
        return globals_.count(std::type_index(typeid(G))) != 0;
    }
    template <class G>
    void remove_global() {
        globals_.erase(std::type_index(typeid(G)));
    }
    // f(G&, App&); observers of G run after it.
    template <class G, class F>
    decltype(auto) update_global(F&& f) {
        auto key = std::type_index(typeid(G));
        auto holder = globals_.find(key);
        if (holder == globals_.end()) detail::fail_missing_global_of<G>();
        auto keep = holder->second;  // survives a remove_global inside f
        UpdateScope scope(*this);
        queue_global_changed(key);
        return f(*static_cast<G*>(keep.get()), *this);
    }
    // f(App&) after every set_global / update_global of G.
    template <class G>
    Subscription observe_global(std::function<void(App&)> f) {
        return global_observers_.insert(std::type_index(typeid(G)), [this, f = std::move(f)] { f(*this); });
    }

    // --- entities ------------------------------------------------------------
    // build(Context<T>&) -> T, or a ready T value.
    template <class T, class F>
    Entity<T> new_entity(F&& build);
    // Runs f(App&) as one update: effects flush when it returns.
    template <class F>
    decltype(auto) update(F&& f) {
        UpdateScope scope(*this);
        return f(*this);
    }
    // Marks an entity changed: windows that show or read it redraw, its
    // observers run. Unknown or released ids are ignored.
    void notify(EntityId id);
    // f() when `id` notifies (typed wrappers live in Context).
    Subscription observe_entity(EntityId id, std::function<void()> f);
    // f() once the entity's value is released.
    Subscription observe_release(EntityId id, std::function<void()> f);
    // f(const void* event) for each event of that type emitted by `emitter`.
    Subscription subscribe_raw(EntityId emitter, std::type_index event, std::function<void(const void*)> f);
    void emit_raw(EntityId emitter, std::type_index event, std::shared_ptr<const void> payload);
    // Runs f(App&) after the effects of the current update.
    void defer(std::function<void(App&)> f);
    bool entity_alive(EntityId id) const;

    // --- windows -------------------------------------------------------------
    // root(Window&, App&) builds the root view.
    Result<WindowId> open_window(WindowOptions options, std::function<AnyView(Window&, App&)> root);
    std::vector<WindowId> windows() const;
    Window* window(WindowId id);
    // f(Window&, App&); "window not found" when it is gone.
    Status update_window(WindowId id, const std::function<void(Window&, App&)>& f);
    Status activate_window(WindowId id);
    Status close_window(WindowId id);
    Subscription on_window_closed(std::function<void(App&, WindowId)> f);
    // Redraws every window on its next frame.
    void refresh_windows();
    // Brings the application to the foreground.
    void activate(bool ignoring_other_apps);
    bool headless() const { return options_.headless; }

    // --- services ------------------------------------------------------------
    const AssetSource& assets() const;
    const std::shared_ptr<const AssetSource>& asset_source() const { return assets_; }
    void set_assets(std::shared_ptr<const AssetSource> assets);
    TextSystem& text_system();
    ImageCache& image_cache();
    core::Executor& foreground_executor() { return *foreground_; }
    // Time on the foreground clock (virtual in the harness). Animations and
    // self-redrawing components measure with it.
    std::chrono::nanoseconds now() const { return clock_(); }
    core::Executor& background_executor() { return core::background_executor(); }
    // f(App&) on the UI thread soon / after `delay` on the foreground clock;
    // dropped when the app is gone.
    void post(std::function<void(App&)> f);
    void post_after(std::chrono::milliseconds delay, std::function<void(App&)> f);
    // A foreground task: f(AsyncApp) -> core::Task<R>; returns its
    // core::JoinHandle<R> (dropping it cancels). Needs gui/async_app.h.
    template <class F>
    auto spawn(F f);
    // A token that expires when the app is destroyed (for closures that
    // outlive it).
    std::weak_ptr<void> alive_token() const { return alive_; }

    // --- quitting ------------------------------------------------------------
    void quit();
    bool quitting() const { return quitting_; }
    // f(App&) when quit() runs, in registration order.
    Subscription on_quit(std::function<void(App&)> f);

    // --- internals used by handles, windows and the harness ---------------
    struct UpdateScope {
        explicit UpdateScope(App& a) : app(a) { ++app.update_depth_; }
        ~UpdateScope() {
            if (--app.update_depth_ == 0) app.flush_effects();
        }
        UpdateScope(const UpdateScope&) = delete;
        UpdateScope& operator=(const UpdateScope&) = delete;
        App& app;
    };
    EntityId allocate_entity_id() { return next_entity_id_++; }
    void register_entity(const std::shared_ptr<detail::EntityCellBase>& cell);
    void entity_released(EntityId id);
    Window* rendering_window() const { return rendering_window_; }
    void set_rendering_window(Window* w) { rendering_window_ = w; }
    bool in_update() const { return update_depth_ > 0; }

private:
    struct Effect {
        enum class Kind { Notify, Emit, GlobalChanged, Release, Defer };
        Kind kind;
        EntityId entity = 0;
        std::type_index type = std::type_index(typeid(void));
        std::shared_ptr<const void> payload;
        std::function<void(App&)> fn;
    };
    void queue(Effect e);
    void queue_global_changed(std::type_index key) {
        queue(Effect{Effect::Kind::GlobalChanged, 0, key, nullptr, nullptr});
    }
    void flush_effects();
    void apply(Effect& e);
    void window_closed(WindowId id);
    friend class Window;

    AppOptions options_;
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
    std::unique_ptr<core::Executor> owned_foreground_;
    core::Executor* foreground_ = nullptr;
    std::function<std::chrono::nanoseconds()> clock_;
    std::map<std::type_index, std::shared_ptr<void>> globals_;
    std::map<EntityId, std::weak_ptr<detail::EntityCellBase>> entities_;
    std::deque<Effect> effects_;
    int update_depth_ = 0;
    bool flushing_ = false;
    EntityId next_entity_id_ = 1;
    detail::SubscriberSet<EntityId, std::function<void()>> observers_;
    detail::SubscriberSet<EntityId, std::function<void()>> release_observers_;
    detail::SubscriberSet<std::pair<EntityId, std::type_index>, std::function<void(const void*)>> event_subscribers_;
    detail::SubscriberSet<std::type_index, std::function<void()>> global_observers_;
    detail::SubscriberSet<int, std::function<void(App&, WindowId)>> window_closed_handlers_;
    detail::SubscriberSet<int, std::function<void(App&)>> quit_hooks_;
    std::map<WindowId, std::unique_ptr<Window>> windows_;
    WindowId next_window_id_ = 1;
    Window* rendering_window_ = nullptr;
    std::shared_ptr<const AssetSource> assets_;
    std::unique_ptr<TextSystem> text_system_;
    std::unique_ptr<ImageCache> image_cache_;
    bool quitting_ = false;
    bool running_ = false;
};

}  // namespace kelmo::gui

#include "gui/context.h"  // IWYU pragma: export
