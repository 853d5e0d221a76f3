/*
 * A shared lock lets several threads post at once, while retiring takes it exclusively and clears
 * the poster.
 */
#include "core/executor_life.h"

#include <mutex>

namespace kelmo::core {

bool ExecutorLife::post(std::function<void()> fn) const {
    std::shared_lock lock(mutex_);
    if (!poster_) return false;
    poster_(std::move(fn));
    return true;
}

void ExecutorLife::retire() {
    std::unique_lock lock(mutex_);
    poster_ = nullptr;
}

}  // namespace kelmo::core
