#pragma once
// The privileged pod a node shell runs in: it must be deleted when the shell ends.
#include <chrono>
#include <optional>
#include <string>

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
// The quit's last chance: deletes a held pod, waiting at most the limit.
void delete_node_shell_at_quit(std::optional<NodeShellPodRef>& held, std::chrono::milliseconds limit);

}  // namespace kelmo::app
