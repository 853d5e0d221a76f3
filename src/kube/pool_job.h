#pragma once
// Work handed to the process's blocking pool that the one who waits for it
// may also do: each job runs once, on a pool thread or on the thread that
// finishes it, whichever takes it first. So waiting for it never depends on
// a pool thread being free (they may all be in long blocking calls), and no
// thread is started for it.
#include <condition_variable>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>

namespace kelmo::kube {

class PoolJob {
public:
    // Posted to the pool at once.
    explicit PoolJob(std::function<void()> work);
    PoolJob(PoolJob&&) noexcept = default;
    PoolJob& operator=(PoolJob&&) noexcept = default;
    // A job nobody took yet is dropped; one running is waited for.
    ~PoolJob();

    // Runs the work here if no pool thread took it; true when it did.
    bool try_run();
    // True once the work has ended.
    bool finished() const;
    // Runs the work here unless a pool thread took it, and waits until it
    // has ended; what the work threw is thrown here.
    void finish();

private:
    struct State {
        std::function<void()> work;
        std::mutex mutex;
        std::condition_variable ended;
        bool taken = false;  // under mutex
        bool done = false;   // under mutex
        std::exception_ptr thrown;
        bool take();
        void run();
    };
    std::shared_ptr<State> state_;
};

}  // namespace kelmo::kube
