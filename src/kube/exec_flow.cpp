/*
 * Keeps one watched count of held bytes: take() waits until it drops below the limit, then adds,
 * while release() or a dropped credit lowers it and lets the reader go on.
 */
#include "kube/exec_flow.h"

#include <algorithm>

namespace kelmo::kube {

core::Task<void> ExecFlow::take(std::size_t n) { return take(n, limit_); }

core::Task<void> ExecFlow::take(std::size_t n, std::size_t limit) {
    auto rx = held_.subscribe();
    // The test comes before the add, so one piece may overshoot: with a limit of 10 and 9 held,
    // taking 5 passes and leaves 14 held.
    while (*rx.borrow_and_update() >= limit) {
        if (!co_await rx.changed()) break;
    }
    held_.modify([n](std::size_t& held) { held += n; });
}

bool ExecFlow::try_take(std::size_t n) {
    if (*held_.borrow() >= limit_) return false;
    held_.modify([n](std::size_t& held) { held += n; });
    return true;
}

void ExecFlow::release(std::size_t n) {
    // Clamped at zero, since the unsigned count would otherwise wrap to a huge number and stall
    // the reader.
    held_.modify([n](std::size_t& held) { held -= std::min(held, n); });
}

std::shared_ptr<const void> ExecFlow::credit(std::shared_ptr<ExecFlow> flow, std::size_t n) {
    // Made in place: a moved-from copy must not give the room back.
    class Credit {
    public:
        Credit(std::shared_ptr<ExecFlow> flow, std::size_t n) : flow_(std::move(flow)), n_(n) {}
        Credit(const Credit&) = delete;
        Credit& operator=(const Credit&) = delete;
        ~Credit() { flow_->release(n_); }

    private:
        std::shared_ptr<ExecFlow> flow_;
        std::size_t n_;
    };
    return std::make_shared<const Credit>(std::move(flow), n);
}

}  // namespace kelmo::kube
