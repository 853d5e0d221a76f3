#pragma once
// The privileged pod a node shell runs in: it must be deleted when the shell ends.
#include <string>

namespace kelmo::app {

struct NodeShellPodRef {
    std::string context;
    std::string ns;
    std::string name;
    bool demo = false;
    friend bool operator==(const NodeShellPodRef&, const NodeShellPodRef&) = default;
};

}  // namespace kelmo::app
