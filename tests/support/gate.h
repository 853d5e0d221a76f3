#pragma once
// A one-way gate a test opens to let a blocked server handler go on. Waits
// give up when the given stop condition holds, so a failed test never leaves
// a handler blocked for ever.
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>

namespace kelmo::test {

class Gate {
public:
    void open() {
        std::unique_lock lock(mu_);
        open_ = true;
        cv_.notify_all();
    }
    // True once open; false if stop() held first.
    bool wait(const std::function<bool()>& stop) {
        std::unique_lock lock(mu_);
        while (!open_) {
            if (stop && stop()) return false;
            cv_.wait_for(lock, std::chrono::milliseconds(10));
        }
        return true;
    }
    bool is_open() const {
        std::unique_lock lock(mu_);
        return open_;
    }

private:
    mutable std::mutex mu_;
    std::condition_variable cv_;
    bool open_ = false;
};

}  // namespace kelmo::test
