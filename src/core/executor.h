#pragma once
// Executors run closures somewhere: the UI thread, the runtime's workers, or a
// test's virtual clock. Tasks and timers are written against this interface so
// the headless test harness can replace time.
#include <chrono>
#include <functional>
#include <memory>

#include "core/executor_life.h"

namespace kelmo::core {

class Executor {
public:
    virtual ~Executor() = default;
    Executor(const Executor&) = delete;
    Executor& operator=(const Executor&) = delete;
    // Runs fn soon, in order of posting.
    virtual void post(std::function<void()> fn) = 0;
    // Runs fn once delay has passed on this executor's clock.
    virtual void post_after(std::chrono::milliseconds delay, std::function<void()> fn) = 0;

    // What tasks on this executor hold to post their resumptions.
    const std::shared_ptr<ExecutorLife>& life() const { return life_; }

protected:
    // The life posts through post() until retire_life().
    Executor();
    // The life posts through `poster`, which must not need this object (a strand
    // stays valid after the executor object that wrapped it is gone).
    explicit Executor(ExecutorLife::Poster poster);
    // An executor that can go away while other threads may still wake its tasks
    // calls this first in its destructor.
    void retire_life() { life_->retire(); }

private:
    std::shared_ptr<ExecutorLife> life_;
};

// The runtime's workers (see runtime.h). Closures may run on any of the four.
Executor& background_executor();

// The UI thread. The UI framework installs it at start-up; posting before
// that is a programming error and aborts with a clear message.
void set_foreground_executor(Executor* executor);
Executor& foreground_executor();
bool has_foreground_executor();
// The installed foreground executor's life, or null: for posting from other
// threads, which may race with the UI going away.
std::shared_ptr<ExecutorLife> foreground_life();

}  // namespace kelmo::core
