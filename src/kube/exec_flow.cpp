#include "kube/exec_flow.h"

#include <algorithm>

namespace kelmo::kube {

core::Task<void> ExecFlow::take(std::size_t n) {
    auto rx = held_.subscribe();
    while (*rx.borrow_and_update() >= limit_) {
        if (!co_await rx.changed()) break;
    }
    held_.modify([n](std::size_t& held) { held += n; });
}

void ExecFlow::release(std::size_t n) {
    held_.modify([n](std::size_t& held) { held -= std::min(held, n); });
}

}  // namespace kelmo::kube
