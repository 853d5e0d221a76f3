#include "ssh/scope.h"

namespace kelmo::ssh::detail {
namespace {

core::Task<void> run_alone(core::Task<void> task) {
    try {
        co_await std::move(task);
    } catch (...) {
    }
}

}  // namespace

StrandRef make_strand() { return std::make_shared<core::StrandExecutor>(); }

void spawn(const StrandRef& executor, core::Task<void> task) {
    // The executor object must outlive the task's frame (timers use it); the
    // frame holds it, and wakes after that post onto the strand itself.
    core::spawn(*executor, [](StrandRef keep, core::Task<void> t) -> core::Task<void> {
        co_await run_alone(std::move(t));
        (void)keep;
    }(executor, std::move(task))).detach();
}

Scope::Scope(StrandRef executor, std::shared_ptr<Scope> parent)
    : executor_(std::move(executor)), parent_(std::move(parent)) {
    if (parent_) {
        // The hook is removed in the destructor, so `this` is alive when it runs.
        parent_hook_ = parent_->on_cancel([this] { cancel_here(); });
    }
}

Scope::~Scope() {
    if (parent_) parent_->forget(parent_hook_);
}

void Scope::cancel() {
    boost::asio::post(strand(), [self = shared_from_this()] { self->cancel_here(); });
}

void Scope::cancel_here() {
    if (cancelled_) return;
    cancelled_ = true;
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
        timer->async_wait([done, timer](const boost::system::error_code& ec) { done(!ec); });
    });
}
}  // namespace

core::Task<bool> Scope::sleep(std::chrono::steady_clock::duration d) {
    auto timer = std::make_shared<boost::asio::steady_timer>(strand(), d);
    auto aw = start_sleep(*this, timer);
    bool fired = co_await aw;
    timer->cancel();
    co_return fired;
}

}  // namespace kelmo::ssh::detail
