#pragma once
// The drain a window follows: what its messages have said so far, and the
// relay that brings them. The drain job itself is nobody's: dropping this
// record cancels only the relay, and the job runs on to its end.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/task.h"
#include "kube/actions/node_drain.h"

namespace kelmo::app {

enum class PodDrainPhase : std::uint8_t { Queued, Evicting, Budget, Evicted, Failed };

struct PodDrainState {
    PodDrainPhase phase = PodDrainPhase::Queued;
    std::string message;  // the budget's or the failure's
};

struct DrainProgress {
    std::string node;
    bool cordoned = false;
    std::optional<kube::DrainPlan> plan;
    std::vector<kube::PodReason> blocked;
    std::map<std::string, PodDrainState> pods;
    std::optional<std::pair<std::uint64_t, std::uint64_t>> finished;  // (evicted, failed)
    std::optional<std::string> error;
    core::JoinHandle<> relay;

    bool stopped() const { return finished || !blocked.empty() || error; }
    std::uint64_t count(PodDrainPhase phase) const;
};

}  // namespace kelmo::app
