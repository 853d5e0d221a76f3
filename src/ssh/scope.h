#pragma once
// Internal: the cancellation scopes of a connection's tasks. Every task of a
// connection is a core::Task on the connection's strand executor; a scope lets
// the strand end the waits of a group of them at once (they see Cancelled and
// run their clean-up on the strand, which libssh needs), where dropping a
// JoinHandle from another thread would tear a frame down off the strand.
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>

#include <chrono>
#include <coroutine>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <utility>

#include "core/blocking.h"
#include "core/channel.h"
#include "core/oneshot.h"
#include "core/strand_executor.h"
#include "core/task.h"

namespace kelmo::ssh::detail {

using Strand = core::StrandExecutor::Strand;
using StrandRef = std::shared_ptr<core::StrandExecutor>;

// A fresh strand on the runtime for one connection's tasks.
StrandRef make_strand();

// Thrown at a suspension point of a cancelled scope; caught by the task.
struct Cancelled {};

class Scope : public std::enable_shared_from_this<Scope> {
public:
    explicit Scope(StrandRef executor, std::shared_ptr<Scope> parent = nullptr);
    ~Scope();
    static std::shared_ptr<Scope> make(StrandRef executor) { return std::make_shared<Scope>(std::move(executor)); }
    std::shared_ptr<Scope> child() { return std::make_shared<Scope>(executor_, shared_from_this()); }

    const Strand& strand() const { return executor_->strand(); }
    const StrandRef& executor() const { return executor_; }
    bool cancelled() const { return cancelled_ || (parent_ && parent_->cancelled()); }
    void throw_if_cancelled() const {
        if (cancelled()) throw Cancelled{};
    }
    // Thread-safe: takes effect on the strand.
    void cancel();
    // Cancels at once; on the strand.
    void cancel_here();

    // Registers a canceller; returns its id. On the strand.
    uint64_t on_cancel(std::function<void()> fn);
    void forget(uint64_t id);

    template <class T>
    struct WaitState {
        std::optional<T> value;
        bool done = false;
        bool cancelled = false;
        core::Waker waker;
        uint64_t id = 0;
        std::shared_ptr<Scope> scope;
    };

    // Completes a wait from any thread; the waiting task resumes on the strand.
    template <class T>
    class Completion {
    public:
        Completion(std::shared_ptr<WaitState<T>> st, Strand strand) : st_(std::move(st)), strand_(std::move(strand)) {}
        void operator()(T value) const {
            auto finish = [st = st_, v = std::move(value)]() mutable {
                if (st->done) return;
                st->done = true;
                st->value.emplace(std::move(v));
                if (st->scope) st->scope->forget(st->id);
                st->waker.wake();
            };
            // Inline on the strand keeps a hop's round in order: the woken tasks run
            // before what the round posts after them.
            if (strand_.running_in_this_thread()) finish();
            else boost::asio::post(strand_, std::move(finish));
        }

    private:
        std::shared_ptr<WaitState<T>> st_;
        Strand strand_;
    };

    // Suspends until `init`'s completion is called; throws Cancelled on cancellation.
    template <class T>
    class WaitAwaiter {
    public:
        using awaitable_tag = core::detail::AwaitableTag;
        WaitAwaiter(Scope& scope, std::function<void(Completion<T>)> init) : scope_(scope), init_(std::move(init)) {}
        bool await_ready() {
            scope_.throw_if_cancelled();
            return false;
        }
        template <class P>
        void await_suspend(std::coroutine_handle<P> h) {
            st_ = std::make_shared<WaitState<T>>();
            st_->waker = core::detail::state_of(h).begin_suspend(h);
            st_->scope = scope_.shared_from_this();
            st_->id = scope_.on_cancel([st = st_] {
                if (st->done) return;
                st->done = true;
                st->cancelled = true;
                st->waker.wake();
            });
            init_(Completion<T>(st_, scope_.strand()));
        }
        T await_resume() {
            if (st_->cancelled) throw Cancelled{};
            return std::move(*st_->value);
        }

    private:
        Scope& scope_;
        std::function<void(Completion<T>)> init_;
        std::shared_ptr<WaitState<T>> st_;
    };

    template <class T>
    WaitAwaiter<T> wait(std::function<void(Completion<T>)> init) {
        return WaitAwaiter<T>(*this, std::move(init));
    }

    // Sleeps on the strand's timer; false when cut short.
    core::Task<bool> sleep(std::chrono::steady_clock::duration d);
    // Runs fn on the blocking pool and gives its result.
    template <class T>
    core::Task<T> blocking(std::function<T()> fn);

private:
    StrandRef executor_;
    std::shared_ptr<Scope> parent_;
    uint64_t parent_hook_ = 0;
    bool cancelled_ = false;
    uint64_t next_id_ = 1;
    std::map<uint64_t, std::function<void()>> cancellers_;
};

// Runs task on the strand to its end; nobody awaits it, and a Cancelled (or
// any other exception) it lets out ends only that task.
void spawn(const StrandRef& executor, core::Task<void> task);

template <class T>
Scope::WaitAwaiter<T> start_blocking(Scope& scope, std::function<T()> fn) {
    return scope.wait<T>([fn = std::move(fn)](Scope::Completion<T> done) mutable {
        core::spawn_blocking(std::function<void()>([fn = std::move(fn), done]() mutable { done(fn()); }));
    });
}

// Lambdas with captures are built outside coroutine bodies: GCC 12 destroys
// some of their captures twice when they are built inside.
template <class T>
core::Task<T> Scope::blocking(std::function<T()> fn) {
    auto aw = start_blocking<T>(*this, std::move(fn));
    co_return co_await aw;
}

}  // namespace kelmo::ssh::detail

namespace kelmo::ssh::detail {

template <class T>
core::Task<std::optional<T>> next_value(core::Receiver<T>& rx) {
    co_return co_await rx.recv();
}
template <class T>
core::Task<std::optional<T>> next_value(core::OneshotReceiver<T>& rx) {
    co_return co_await rx;
}

// Awaits rx's next value on the caller's strand and hands it to fn. The
// receiver must outlive the returned handle, which aborts the wait when dropped.
template <class T, class Rx, class F>
core::Task<void> relay_task(Rx& rx, F fn) {
    fn(co_await next_value(rx));
}
template <class T, class Rx, class F>
core::JoinHandle<> relay_next(const StrandRef& executor, Rx& rx, F fn) {
    return core::spawn(*executor, relay_task<T, Rx, F>(rx, std::move(fn)));
}

template <class T, class Rx>
Scope::WaitAwaiter<std::optional<T>> start_recv(Scope& scope, Rx& rx, std::optional<core::JoinHandle<>>& relay) {
    return scope.wait<std::optional<T>>([&rx, &relay, ex = scope.executor()](Scope::Completion<std::optional<T>> done) {
        relay.emplace(relay_next<T>(ex, rx, [done](std::optional<T> v) { done(std::move(v)); }));
    });
}

// The next value of a core channel or oneshot (nothing once it ended), unless
// the scope is cancelled first (Cancelled).
template <class T, class Rx>
core::Task<std::optional<T>> recv_in(Scope& scope, Rx& rx) {
    std::optional<core::JoinHandle<>> relay;
    auto aw = start_recv<T>(scope, rx, relay);
    auto value = co_await aw;
    // A value that arrived just before the scope was cancelled is not handed on.
    scope.throw_if_cancelled();
    co_return value;
}

}  // namespace kelmo::ssh::detail
