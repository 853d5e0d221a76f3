#pragma once
// The drain a window follows: what its messages have said so far, and the
// running drain itself. Dropping a drain that has not ended stops it with
// its evictions and says on standard error what it did (the window is gone).
#include <cstdint>
#include <map>
#include <memory>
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

// The drain job, shared with the quit hook (which must not update the workspace).
struct DrainRun {
    std::string node;
    core::JoinHandle<> job;
    bool ended = false;  // a final message arrived, or it was stopped and reported
    std::uint64_t evicted = 0, failed = 0, total = 0;

    // "Drain of `{node}` stopped: {e} evicted, {f} failed, {n} not started"; marks it ended and stops it.
    std::string stop();
    ~DrainRun();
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
    std::shared_ptr<DrainRun> run;

    bool stopped() const { return finished || !blocked.empty() || error; }
    std::uint64_t count(PodDrainPhase phase) const;
};

}  // namespace kelmo::app
