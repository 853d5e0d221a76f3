#pragma once
// Draining a node: cordon it, sort its pods into those to evict, to skip and
// those that block, then evict all at once under one deadline, respecting
// disruption budgets. Everything the drain has to say goes out as
// DrainEvent messages; it always sends one final Finished, NeedsOption or
// Failed. The node stays cordoned whatever happens.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/channel.h"
#include "core/task.h"

namespace kelmo::kube {

class KubeClient;

struct DrainOptions {
    std::optional<std::uint32_t> grace_period_secs;  // none: each pod's own
    std::chrono::seconds timeout{300};
    bool ignore_daemonsets = true;
    bool delete_emptydir_data = false;
    bool force = false;
};

// The waits of a drain; tests shorten them.
struct DrainTiming {
    std::chrono::milliseconds budget_retry{5000};  // after a disruption budget's refusal
    std::chrono::milliseconds pod_poll{1000};      // between reads of a pod being deleted
    std::chrono::milliseconds demo_step{350};      // the demo's eviction
};

using PodReason = std::pair<std::string, std::string>;  // (namespace/name, reason)

struct DrainPlan {
    std::vector<std::string> evict;
    std::vector<PodReason> skipped;
    std::vector<PodReason> blocked;
    friend bool operator==(const DrainPlan&, const DrainPlan&) = default;
};

namespace drain_event {
struct Cordoned {};
struct Plan { DrainPlan plan; };
struct NeedsOption { std::vector<PodReason> blocked; };
struct Evicting { std::string pod; };
struct Budget { std::string pod, message; };
struct Evicted { std::string pod; };
struct PodFailed { std::string pod, message; };
struct Finished { std::uint64_t evicted = 0, failed = 0; };
struct Failed { std::string error; };
}  // namespace drain_event

using DrainEvent = std::variant<drain_event::Cordoned, drain_event::Plan, drain_event::NeedsOption,
                                drain_event::Evicting, drain_event::Budget, drain_event::Evicted,
                                drain_event::PodFailed, drain_event::Finished, drain_event::Failed>;

// "namespace/name" ("default" without a namespace).
std::string drain_pod_key(const nlohmann::ordered_json& pod);
DrainPlan classify_drain_pods(const std::vector<nlohmann::ordered_json>& pods, const DrainOptions& options);

// One pod's eviction: Evicting, any Budget, then Evicted or PodFailed; true when the pod is gone.
core::Task<bool> evict_pod(std::shared_ptr<KubeClient> client, std::string context, std::string key,
                           std::optional<std::string> uid, std::optional<std::uint32_t> grace_period,
                           std::chrono::steady_clock::time_point deadline, core::Sender<DrainEvent> events,
                           DrainTiming timing);

// The whole drain; the demo cluster plays a fixed plan and touches nothing.
// Dropping the task stops its evictions with it.
core::Task<> drain_node(std::string context, std::string node, DrainOptions options, core::Sender<DrainEvent> events,
                        bool demo, DrainTiming timing = {});

}  // namespace kelmo::kube
