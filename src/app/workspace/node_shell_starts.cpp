#include "app/workspace/node_shell_starts.h"

namespace kelmo::app {

void NodeShellStarts::created(std::uint64_t mark, NodeShellPodRef pod) {
    std::lock_guard lock(mutex_);
    pods_.insert_or_assign(mark, std::move(pod));
}

void NodeShellStarts::forget(std::uint64_t mark) {
    std::lock_guard lock(mutex_);
    pods_.erase(mark);
}

std::vector<NodeShellPodRef> NodeShellStarts::take_all() {
    std::lock_guard lock(mutex_);
    std::vector<NodeShellPodRef> out;
    for (auto& [mark, pod] : pods_) out.push_back(std::move(pod));
    pods_.clear();
    return out;
}

}  // namespace kelmo::app
