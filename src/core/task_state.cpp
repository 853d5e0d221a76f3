#include "core/task_state.h"

#include <cstdio>
#include <exception>
#include <string>
#include <utility>

#include "core/log.h"
#include "core/task.h"

namespace kelmo::core {

bool Waker::wake() const { return state_ && state_->wake(token_); }

namespace detail {

std::string escaped_exception_text(const std::exception_ptr& e) {
    try {
        std::rethrow_exception(e);
    } catch (const std::exception& ex) {
        return ex.what();
    } catch (...) {
        return "an exception of an unknown type";
    }
}

void log_escaped_exception(const std::string& text) {
    // Without a logger it still reaches stderr, as a fault of ours should.
    if (log_enabled(LogLevel::Error, "kelmo::core")) log_record(LogLevel::Error, "kelmo::core", "a task ended by an exception: " + text);
    else std::fprintf(stderr, "kelmo: a task ended by an exception: %s\n", text.c_str());
}

TaskState::~TaskState() {
    // Last owner gone while the task was parked (for instance a detached task
    // whose wakers were all dropped): nothing can resume it any more.
    if (root_) root_.destroy();
}

void TaskState::start(std::coroutine_handle<> root) {
    {
        std::lock_guard lock(mutex_);
        root_ = root;
        leaf_ = root;
        phase_ = Phase::Scheduled;
    }
    post_run();
}

Waker TaskState::begin_suspend(std::coroutine_handle<> leaf) {
    std::lock_guard lock(mutex_);
    leaf_ = leaf;
    ++token_;
    return Waker(shared_from_this(), token_);
}

bool TaskState::wake(std::uint64_t token) {
    {
        std::lock_guard lock(mutex_);
        if (token != token_) return false;
        ++token_;  // one wake-up per suspension
        if (phase_ == Phase::Running) {
            woken_early_ = true;
            return true;
        }
        if (phase_ != Phase::Suspended) return false;
        phase_ = Phase::Scheduled;
    }
    post_run();
    return true;
}

void TaskState::post_run() {
    // Once the executor is gone the task stays scheduled and unrun; its frame goes
    // with its last owner.
    life_->post([self = shared_from_this()] { self->run(); });
}

void TaskState::run() {
    std::coroutine_handle<> leaf;
    {
        std::lock_guard lock(mutex_);
        if (phase_ != Phase::Scheduled) return;  // aborted meanwhile
        phase_ = Phase::Running;
        woken_early_ = false;
        leaf = leaf_;
    }
    leaf.resume();

    // Only this thread touches the frame until the phase leaves Running.
    if (root_.done()) {
        {
            std::lock_guard lock(mutex_);
            phase_ = Phase::Done;
            ++token_;
        }
        take_result(root_);
        destroy_frame();
        settle();
        return;
    }
    enum class Next { Park, Repost, Destroy } next;
    {
        std::lock_guard lock(mutex_);
        if (abort_requested_) {
            phase_ = Phase::Done;
            ++token_;
            next = Next::Destroy;
        } else if (woken_early_) {
            phase_ = Phase::Scheduled;
            next = Next::Repost;
        } else {
            phase_ = Phase::Suspended;
            next = Next::Park;
        }
    }
    if (next == Next::Destroy) {
        destroy_frame();
        settle();
    } else if (next == Next::Repost) {
        post_run();
    }
}

void TaskState::abort() {
    {
        std::lock_guard lock(mutex_);
        switch (phase_) {
            case Phase::Running:
                abort_requested_ = true;
                return;
            case Phase::Done:
                return;
            case Phase::Idle:
            case Phase::Scheduled:
            case Phase::Suspended:
                phase_ = Phase::Done;
                ++token_;
                break;
        }
    }
    destroy_frame();
    settle();
}

bool TaskState::finished() const {
    std::lock_guard lock(mutex_);
    return phase_ == Phase::Done;
}

void TaskState::destroy_frame() {
    if (auto root = std::exchange(root_, {})) root.destroy();
}

}  // namespace detail
}  // namespace kelmo::core
