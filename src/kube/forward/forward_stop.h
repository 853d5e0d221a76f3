#pragma once
// A forward's stop signal: set once; everything that must end with the
// forward (acceptors, relays, the watcher's wait) registers a callback
// that runs when it is set, at once when it already is.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>

namespace kelmo::kube {

class ForwardStop {
public:
    // Registers fn; the token forgets it again. A stopped signal runs fn now
    // and gives token 0.
    std::uint64_t on_stop(std::function<void()> fn);
    void forget(std::uint64_t token);
    // Runs every callback once; later calls do nothing.
    void stop();
    bool stopped() const;

private:
    mutable std::mutex mutex_;
    bool stopped_ = false;
    std::uint64_t next_ = 1;
    std::map<std::uint64_t, std::function<void()>> callbacks_;
};

// Forgets its callback when it goes.
class StopSubscription {
public:
    StopSubscription(std::shared_ptr<ForwardStop> stop, std::function<void()> fn)
        : stop_(std::move(stop)), token_(stop_->on_stop(std::move(fn))) {}
    StopSubscription(const StopSubscription&) = delete;
    StopSubscription& operator=(const StopSubscription&) = delete;
    ~StopSubscription() { stop_->forget(token_); }

private:
    std::shared_ptr<ForwardStop> stop_;
    std::uint64_t token_;
};

}  // namespace kelmo::kube
