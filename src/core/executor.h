#pragma once
// Executors run closures somewhere: the UI thread, the runtime's workers, or a
// test's virtual clock. Tasks and timers are written against this interface so
// the headless test harness can replace time.
#include <chrono>
#include <functional>

namespace kelmo::core {

class Executor {
public:
    virtual ~Executor() = default;
    // Runs fn soon, in order of posting.
    virtual void post(std::function<void()> fn) = 0;
    // Runs fn once delay has passed on this executor's clock.
    virtual void post_after(std::chrono::milliseconds delay, std::function<void()> fn) = 0;
};

// The runtime's workers (see runtime.h). Closures may run on any of the four.
Executor& background_executor();

// The UI thread. The UI framework installs it at start-up; posting before
// that is a programming error and aborts with a clear message.
void set_foreground_executor(Executor* executor);
Executor& foreground_executor();
bool has_foreground_executor();

}  // namespace kelmo::core
