/*
 * Runs a piece of work at most once, on whichever thread wins take(): the pool's, or one calling
 * try_run() or finish(). The pool's callback holds its own share of State, so it stays valid after
 * the PoolJob is gone. Waiters sleep on `ended` until `done` is set.
 */
#include "kube/pool_job.h"

#include "core/runtime.h"

namespace kelmo::kube {

bool PoolJob::State::take() {
    std::lock_guard lock(mutex);
    if (taken) return false;
    taken = true;
    return true;
}

void PoolJob::State::run() {
    try {
        work();
    } catch (...) {
        thrown = std::current_exception();
    }
    work = nullptr;  // what the work holds goes with it
    // `thrown` is stored before `done` is set under the mutex, so a waiter that saw `done` can
    // read it without the lock.
    std::lock_guard lock(mutex);
    done = true;
    ended.notify_all();
}

PoolJob::PoolJob(std::function<void()> work) : state_(std::make_shared<State>()) {
    state_->work = std::move(work);
    core::spawn_blocking([state = state_] {
        if (state->take()) state->run();
    });
}

PoolJob::~PoolJob() {
    if (!state_) return;
    std::unique_lock lock(state_->mutex);
    // Marking the job taken makes the pool's callback, when it comes, skip the work.
    if (!state_->taken) {
        state_->taken = true;
        state_->done = true;
        lock.unlock();
        state_->work = nullptr;
        return;
    }
    state_->ended.wait(lock, [&] { return state_->done; });
}

bool PoolJob::try_run() {
    if (!state_->take()) return false;
    state_->run();
    return true;
}

bool PoolJob::finished() const {
    std::lock_guard lock(state_->mutex);
    return state_->done;
}

void PoolJob::finish() {
    if (!try_run()) {
        std::unique_lock lock(state_->mutex);
        state_->ended.wait(lock, [&] { return state_->done; });
    }
    if (auto thrown = std::exchange(state_->thrown, nullptr)) std::rethrow_exception(thrown);
}

}  // namespace kelmo::kube
