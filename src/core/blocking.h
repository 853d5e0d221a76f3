#pragma once
// Blocking work awaited from a task: fn runs on the blocking pool at once,
// and the awaiting task resumes on its own executor with fn's result.
//
//   auto bytes = co_await core::spawn_blocking([path] { return read_file(path); });
//
// The work starts when spawn_blocking is called, whether or not anyone
// awaits it; an exception thrown by fn is rethrown in the awaiting task.
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>

#include "core/oneshot.h"
#include "core/result.h"
#include "core/runtime.h"
#include "core/task.h"

namespace kelmo::core {

namespace detail {
template <class R>
struct BlockingOutcome {
    std::optional<R> value;
    std::exception_ptr error;
};
template <>
struct BlockingOutcome<void> {
    std::exception_ptr error;
};
}  // namespace detail

template <class R>
class BlockingResult {
    using Outcome = detail::BlockingOutcome<R>;

public:
    using awaitable_tag = detail::AwaitableTag;
    explicit BlockingResult(OneshotReceiver<Outcome> rx) : rx_(std::move(rx)) {}

    class Awaiter {
    public:
        explicit Awaiter(OneshotReceiver<Outcome>& rx) : inner_(rx) {}
        bool await_ready() const { return inner_.await_ready(); }
        template <class P>
        void await_suspend(std::coroutine_handle<P> h) {
            inner_.await_suspend(h);
        }
        R await_resume() { return unwrap(inner_.await_resume()); }

    private:
        typename OneshotReceiver<Outcome>::Awaiter inner_;
    };
    Awaiter operator co_await() { return Awaiter(rx_); }

    // Blocks the calling thread; for non-task callers only.
    R wait() { return unwrap(rx_.wait()); }

private:
    static R unwrap(std::optional<Outcome> o) {
        // The pool never drops work, so an outcome always arrives.
        if (o->error) std::rethrow_exception(o->error);
        if constexpr (!std::is_void_v<R>) return std::move(*o->value);
    }
    OneshotReceiver<Outcome> rx_;
};

template <class F>
    requires std::is_invocable_v<std::decay_t<F>&>
auto spawn_blocking(F&& fn) -> BlockingResult<std::invoke_result_t<std::decay_t<F>&>> {
    using R = std::invoke_result_t<std::decay_t<F>&>;
    using Outcome = detail::BlockingOutcome<R>;
    auto [tx, rx] = oneshot<Outcome>();
    // std::function needs a copyable closure; the work itself may be move-only.
    struct Job {
        std::decay_t<F> fn;
        OneshotSender<Outcome> tx;
    };
    auto job = std::make_shared<Job>(Job{std::forward<F>(fn), std::move(tx)});
    spawn_blocking(std::function<void()>([job] {
        Outcome out;
        try {
            if constexpr (std::is_void_v<R>) {
                job->fn();
            } else {
                out.value.emplace(job->fn());
            }
        } catch (...) {
            out.error = std::current_exception();
        }
        job->tx.send(std::move(out));
    }));
    return BlockingResult<R>(std::move(rx));
}

// From blocking work (never a runtime worker): runs fn, whose result can
// hold an error, as a blocking task of its own and waits for it. A task that
// ends without a result gives an error with its failure text.
template <class F>
    requires std::is_invocable_v<std::decay_t<F>&> &&
             std::is_constructible_v<std::invoke_result_t<std::decay_t<F>&>, Error>
auto wait_blocking_task(F&& fn) -> std::invoke_result_t<std::decay_t<F>&> {
    using R = std::invoke_result_t<std::decay_t<F>&>;
    try {
        return spawn_blocking(std::forward<F>(fn)).wait();
    } catch (const std::exception& e) {
        return R(Error(std::string("the task failed: ") + e.what()));
    } catch (...) {
        return R(Error("the task failed"));
    }
}

}  // namespace kelmo::core
