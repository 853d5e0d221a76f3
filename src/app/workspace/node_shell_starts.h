#pragma once
// The node-shell pods created by starts that have not handed them over yet,
// by the start's mark. The start adds its pod from the runtime; the window
// forgets it once the outcome arrives, and the quit or the window's close
// takes what is left: a pod created and still starting when the user quit is
// not left on the node. After that close a start's pod is refused, and its
// start deletes it while the program runs; a create still unanswered when the
// program ends is not waited for (its pod ends with its day-long sleep).
#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <mutex>
#include <vector>

#include "app/workspace/node_shell_ref.h"

namespace kelmo::app {

class NodeShellStarts {
public:
    // False once closed: nobody is left to hand the pod to.
    bool created(std::uint64_t mark, NodeShellPodRef pod);
    void forget(std::uint64_t mark);
    std::vector<NodeShellPodRef> close();

private:
    std::mutex mutex_;
    bool closed_ = false;
    std::map<std::uint64_t, NodeShellPodRef> pods_;
};

// A window's node-shell pods when it goes: the shell it holds and those still
// starting. `wait`: the program is ending, so each deletion is waited for, at
// most `limit`; otherwise they run in the background.
void delete_window_node_shells(std::optional<NodeShellPodRef>& held, NodeShellStarts& starts,
                               std::chrono::milliseconds limit, bool wait);

}  // namespace kelmo::app
