#pragma once
// The privileged pod a node shell runs in: it must be deleted when the shell ends.
#include <chrono>
#include <string>
#include <vector>

namespace kelmo::app {

struct NodeShellPodRef {
    std::string context;
    std::string ns;
    std::string name;
    bool demo = false;
    friend bool operator==(const NodeShellPodRef&, const NodeShellPodRef&) = default;
};

// Deletes the pod in the background; nothing waits for it and it completes
// whatever the inspector does next. A failure goes to the log.
void spawn_exec_cleanup(NodeShellPodRef ref);
// The quit's last chance: deletes the pods side by side, waiting at most the
// limit for all of them (an unreachable cluster holds the quit no longer).
void delete_node_shells_at_quit(std::vector<NodeShellPodRef> pods, std::chrono::milliseconds limit);

}  // namespace kelmo::app
