#pragma once
// The node-shell pods created by starts that have not handed them over yet,
// by the start's mark. The start adds its pod from the runtime; the window
// forgets it once the outcome arrives, and the quit deletes what is left:
// a pod the user quit while it was still starting is not left on the node.
#include <cstdint>
#include <map>
#include <mutex>
#include <vector>

#include "app/workspace/node_shell_ref.h"

namespace kelmo::app {

class NodeShellStarts {
public:
    void created(std::uint64_t mark, NodeShellPodRef pod);
    void forget(std::uint64_t mark);
    std::vector<NodeShellPodRef> take_all();

private:
    std::mutex mutex_;
    std::map<std::uint64_t, NodeShellPodRef> pods_;
};

}  // namespace kelmo::app
