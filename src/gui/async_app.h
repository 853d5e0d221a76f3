#pragma once
// Foreground tasks: C++20 coroutines (core::Task) on the app's foreground
// executor. They await background futures, one-shots, channels and timers,
// and reach the app and views only through handles that may have gone:
// AsyncApp (the app) and WeakEntity (the view). Dropping the JoinHandle
// cancels the task at its next suspension point.
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

#include "core/task.h"
#include "gui/app.h"

namespace kelmo::gui {

class AsyncApp {
public:
    explicit AsyncApp(App& app) : app_(&app), alive_(app.alive_token()) {}

    bool alive() const { return !alive_.expired(); }
    // f(App&) as one update, while the app exists; false / an empty
    // optional when it is gone.
    template <class F>
    auto update(F&& f) const {
        using R = std::invoke_result_t<F, App&>;
        if constexpr (std::is_void_v<R>) {
            if (!alive()) return false;
            app_->update(std::forward<F>(f));
            return true;
        } else {
            if (!alive()) return std::optional<R>{};
            return std::optional<R>{app_->update(std::forward<F>(f))};
        }
    }
    // The app, for code that has just checked alive() and does not suspend.
    App* get() const { return alive() ? app_ : nullptr; }

private:
    App* app_;
    std::weak_ptr<void> alive_;
};

namespace detail {

template <class T>
struct TaskValue;
template <class T>
struct TaskValue<core::Task<T>> {
    using type = T;
};

// Keeps the callable (and so a lambda's captures) alive in the frame for as
// long as the task it made runs.
template <class R, class F, class... Args>
core::Task<R> run_owned(F f, Args... args) {
    co_return co_await f(std::move(args)...);
}

}  // namespace detail

template <class F>
auto App::spawn(F f) {
    using R = typename detail::TaskValue<std::invoke_result_t<F&, AsyncApp>>::type;
    return core::spawn(foreground_executor(), detail::run_owned<R>(std::move(f), AsyncApp(*this)));
}

template <class T>
template <class F>
auto Context<T>::spawn(F f) {
    using R = typename detail::TaskValue<std::invoke_result_t<F&, WeakEntity<T>, AsyncApp>>::type;
    return core::spawn(app_.foreground_executor(),
                       detail::run_owned<R>(std::move(f), weak_entity(), AsyncApp(app_)));
}

}  // namespace kelmo::gui
