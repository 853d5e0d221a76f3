#include "app/workspace/node_shell_starts.h"

#include <utility>

namespace kelmo::app {

bool NodeShellStarts::created(std::uint64_t mark, NodeShellPodRef pod) {
    std::lock_guard lock(mutex_);
    if (closed_) return false;
    pods_.insert_or_assign(mark, std::move(pod));
    return true;
}

void NodeShellStarts::forget(std::uint64_t mark) {
    std::lock_guard lock(mutex_);
    pods_.erase(mark);
}

std::vector<NodeShellPodRef> NodeShellStarts::close() {
    std::lock_guard lock(mutex_);
    closed_ = true;
    std::vector<NodeShellPodRef> out;
    for (auto& [mark, pod] : pods_) out.push_back(std::move(pod));
    pods_.clear();
    return out;
}

void delete_window_node_shells(std::optional<NodeShellPodRef>& held, NodeShellStarts& starts,
                               std::chrono::milliseconds limit, bool wait) {
    std::vector<NodeShellPodRef> pods = starts.close();
    if (auto ref = std::exchange(held, std::nullopt)) pods.insert(pods.begin(), std::move(*ref));
    if (wait) {
        delete_node_shells_at_quit(std::move(pods), limit);
        return;
    }
    for (auto& pod : pods) spawn_exec_cleanup(std::move(pod));
}

}  // namespace kelmo::app
