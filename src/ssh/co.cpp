/*
 * Starts coroutine tasks on a strand and implements the scopes that cancel their waits. A scope
 * keeps a table of cancel callbacks; a child registers one with its parent, so cancellation passes
 * down the tree. The table has no lock, so it is touched only on the strand, and cancel() posts
 * there.
 */
#include "ssh/co.h"

#include "core/runtime.h"

namespace kelmo::ssh::detail {
namespace {

// Never suspends at either end: the body starts at once and its frame frees itself on completion.
struct Detached {
    struct promise_type {
        Detached get_return_object() { return {}; }
        std::suspend_never initial_suspend() noexcept { return {}; }
        std::suspend_never final_suspend() noexcept { return {}; }
        void return_void() {}
        void unhandled_exception() {}
    };
};

// Taking task by value keeps it in this frame until it finishes. Exceptions, Cancelled included,
// end here.
Detached run_detached(Co<void> task) {
    try {
        co_await std::move(task);
    } catch (...) {
    }
}

}  // namespace

Strand make_strand() { return boost::asio::make_strand(core::runtime().get_executor()); }

void spawn(const Strand& strand, Co<void> task) {
    // Co is move-only; the shared_ptr makes the handler copyable.
    boost::asio::post(strand, [t = std::make_shared<Co<void>>(std::move(task))]() mutable {
        run_detached(std::move(*t));
    });
}

void post_blocking(std::function<void()> fn) { core::spawn_blocking(std::move(fn)); }

Scope::Scope(Strand strand, std::shared_ptr<Scope> parent) : strand_(std::move(strand)), parent_(std::move(parent)) {
    if (parent_) {
        // The hook is removed in the destructor, so `this` is alive when it runs.
        parent_hook_ = parent_->on_cancel([this] { cancel_here(); });
    }
}

Scope::~Scope() {
    if (parent_) parent_->forget(parent_hook_);
}

void Scope::cancel() {
    boost::asio::post(strand_, [self = shared_from_this()] { self->cancel_here(); });
}

void Scope::cancel_here() {
    if (cancelled_) return;
    cancelled_ = true;
    // Emptied before the calls, since a callback can resume a coroutine that registers or forgets
    // entries while the loop runs.
    auto cs = std::move(cancellers_);
    cancellers_.clear();
    for (auto& [id, fn] : cs) fn();
}

uint64_t Scope::on_cancel(std::function<void()> fn) {
    uint64_t id = next_id_++;
    cancellers_.emplace(id, std::move(fn));
    return id;
}

void Scope::forget(uint64_t id) { cancellers_.erase(id); }

namespace {
Scope::WaitAwaiter<bool> start_sleep(Scope& scope, std::shared_ptr<boost::asio::steady_timer> timer) {
    return scope.wait<bool>([timer](Scope::Completion<bool> done) {
        // Capturing timer keeps it alive until the handler runs; done gets true on expiry, false
        // on an error.
        timer->async_wait([done, timer](const boost::system::error_code& ec) { done(!ec); });
    });
}
}  // namespace

Co<bool> Scope::sleep(std::chrono::steady_clock::duration d) {
    auto timer = std::make_shared<boost::asio::steady_timer>(strand_, d);
    auto aw = start_sleep(*this, timer);
    bool fired = co_await aw;
    timer->cancel();
    co_return fired;
}

}  // namespace kelmo::ssh::detail
