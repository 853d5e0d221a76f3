#include "core/doorbell.h"

namespace kelmo::core {

namespace detail {
void DoorbellState::ring() {
    Waker w;
    {
        std::lock_guard lock(mutex);
        rung = true;
        w = std::move(waiter);
    }
    w.wake();
}
}  // namespace detail

Doorbell::~Doorbell() {
    Waker dropped;
    std::lock_guard lock(state_->mutex);
    dropped = std::move(state_->waiter);
}

}  // namespace kelmo::core
