#include "kube/forward/forward_stop.h"

#include <vector>

namespace kelmo::kube {

std::uint64_t ForwardStop::on_stop(std::function<void()> fn) {
    {
        std::lock_guard lock(mutex_);
        if (!stopped_) {
            const auto token = next_++;
            callbacks_.emplace(token, std::move(fn));
            return token;
        }
    }
    fn();
    return 0;
}

void ForwardStop::forget(std::uint64_t token) {
    std::lock_guard lock(mutex_);
    callbacks_.erase(token);
}

void ForwardStop::stop() {
    std::map<std::uint64_t, std::function<void()>> run;
    {
        std::lock_guard lock(mutex_);
        if (stopped_) return;
        stopped_ = true;
        run.swap(callbacks_);
    }
    for (auto& [token, fn] : run) fn();
}

bool ForwardStop::stopped() const {
    std::lock_guard lock(mutex_);
    return stopped_;
}

}  // namespace kelmo::kube
