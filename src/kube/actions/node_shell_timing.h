#pragma once
// The waits of a node shell's pod; tests shorten them.
#include <chrono>

namespace kelmo::kube {

struct NodeShellTiming {
    std::chrono::milliseconds poll{700};               // between two reads of the pod
    std::chrono::milliseconds start_deadline{120000};  // after the create, for the pod to run
    std::chrono::milliseconds delete_limit{3000};      // the time-limited deletion at quit
};

}  // namespace kelmo::kube
