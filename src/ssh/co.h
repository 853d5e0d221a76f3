#pragma once
// Internal: the coroutine tasks and cancellation scopes that run a
// connection's work on one strand. Not for use outside src/ssh.
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>

#include <chrono>
#include <coroutine>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <utility>

namespace kelmo::ssh::detail {

using Strand = boost::asio::strand<boost::asio::io_context::executor_type>;
Strand make_strand();

// Thrown at a suspension point of a cancelled scope; caught by the task.
struct Cancelled {};

template <class T>
class Co;

namespace co_impl {
struct FinalAwaiter {
    bool await_ready() noexcept { return false; }
    template <class P>
    std::coroutine_handle<> await_suspend(std::coroutine_handle<P> h) noexcept {
        auto c = h.promise().continuation;
        return c ? c : std::noop_coroutine();
    }
    void await_resume() noexcept {}
};
struct PromiseBase {
    std::coroutine_handle<> continuation;
    std::exception_ptr error;
    std::suspend_always initial_suspend() noexcept { return {}; }
    FinalAwaiter final_suspend() noexcept { return {}; }
    void unhandled_exception() { error = std::current_exception(); }
};
}  // namespace co_impl

template <class T>
class [[nodiscard]] Co {
public:
    struct promise_type : co_impl::PromiseBase {
        std::optional<T> value;
        Co get_return_object() { return Co(std::coroutine_handle<promise_type>::from_promise(*this)); }
        void return_value(T v) { value.emplace(std::move(v)); }
    };
    explicit Co(std::coroutine_handle<promise_type> h) : h_(h) {}
    Co(Co&& o) noexcept : h_(std::exchange(o.h_, {})) {}
    Co(const Co&) = delete;
    ~Co() {
        if (h_) h_.destroy();
    }
    bool await_ready() const noexcept { return false; }
    std::coroutine_handle<> await_suspend(std::coroutine_handle<> c) noexcept {
        h_.promise().continuation = c;
        return h_;
    }
    T await_resume() {
        if (h_.promise().error) std::rethrow_exception(h_.promise().error);
        return std::move(*h_.promise().value);
    }

private:
    std::coroutine_handle<promise_type> h_;
};

template <>
class [[nodiscard]] Co<void> {
public:
    struct promise_type : co_impl::PromiseBase {
        Co get_return_object() { return Co(std::coroutine_handle<promise_type>::from_promise(*this)); }
        void return_void() {}
    };
    explicit Co(std::coroutine_handle<promise_type> h) : h_(h) {}
    Co(Co&& o) noexcept : h_(std::exchange(o.h_, {})) {}
    Co(const Co&) = delete;
    ~Co() {
        if (h_) h_.destroy();
    }
    bool await_ready() const noexcept { return false; }
    std::coroutine_handle<> await_suspend(std::coroutine_handle<> c) noexcept {
        h_.promise().continuation = c;
        return h_;
    }
    void await_resume() {
        if (h_.promise().error) std::rethrow_exception(h_.promise().error);
    }

private:
    std::coroutine_handle<promise_type> h_;
};

// Runs a task to its end on the strand; nobody awaits it.
void spawn(const Strand& strand, Co<void> task);

// A cancellation scope: suspensions registered in it end with Cancelled once
// the scope is cancelled. Used only on its strand, except cancel().
class Scope : public std::enable_shared_from_this<Scope> {
public:
    explicit Scope(Strand strand, std::shared_ptr<Scope> parent = nullptr);
    ~Scope();
    static std::shared_ptr<Scope> make(Strand strand) { return std::make_shared<Scope>(std::move(strand)); }
    std::shared_ptr<Scope> child() { return std::make_shared<Scope>(strand_, shared_from_this()); }

    const Strand& strand() const { return strand_; }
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

    // Suspends until `init`'s completion is called (from any thread); the
    // result is the completion's value. Throws Cancelled on cancellation.
    template <class T>
    struct WaitState {
        std::optional<T> value;
        bool done = false;
        bool cancelled = false;
        std::coroutine_handle<> h;
        uint64_t id = 0;
        std::shared_ptr<Scope> scope;
    };

    template <class T>
    class Completion {
    public:
        Completion(std::shared_ptr<WaitState<T>> st, Strand strand) : st_(std::move(st)), strand_(std::move(strand)) {}
        void operator()(T value) const {
            boost::asio::post(strand_, [st = st_, v = std::move(value)]() mutable {
                if (st->done) return;
                st->done = true;
                st->value.emplace(std::move(v));
                if (st->scope) st->scope->forget(st->id);
                if (st->h) std::exchange(st->h, {}).resume();
            });
        }

    private:
        std::shared_ptr<WaitState<T>> st_;
        Strand strand_;
    };

    template <class T>
    class WaitAwaiter {
    public:
        WaitAwaiter(Scope& scope, std::function<void(Completion<T>)> init) : scope_(scope), init_(std::move(init)) {}
        bool await_ready() {
            scope_.throw_if_cancelled();
            return false;
        }
        void await_suspend(std::coroutine_handle<> h) {
            st_ = std::make_shared<WaitState<T>>();
            st_->h = h;
            st_->scope = scope_.shared_from_this();
            st_->id = scope_.on_cancel([st = st_] {
                if (st->done) return;
                st->done = true;
                st->cancelled = true;
                if (st->h) std::exchange(st->h, {}).resume();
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

    // Sleeps on the strand's timer.
    Co<bool> sleep(std::chrono::steady_clock::duration d);
    // Runs fn on the blocking pool and gives its result.
    template <class T>
    Co<T> blocking(std::function<T()> fn);

private:
    Strand strand_;
    std::shared_ptr<Scope> parent_;
    uint64_t parent_hook_ = 0;
    bool cancelled_ = false;
    uint64_t next_id_ = 1;
    std::map<uint64_t, std::function<void()>> cancellers_;
};

void post_blocking(std::function<void()> fn);

template <class T>
Scope::WaitAwaiter<T> start_blocking(Scope& scope, std::function<T()> fn) {
    return scope.wait<T>([fn = std::move(fn)](Scope::Completion<T> done) mutable {
        post_blocking([fn = std::move(fn), done]() mutable { done(fn()); });
    });
}

// Lambdas with captures are built outside coroutine bodies: GCC 12 destroys
// some of their captures twice when they are built inside.
template <class T>
Co<T> Scope::blocking(std::function<T()> fn) {
    auto aw = start_blocking<T>(*this, std::move(fn));
    co_return co_await aw;
}

}  // namespace kelmo::ssh::detail
