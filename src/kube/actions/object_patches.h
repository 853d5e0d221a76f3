#pragma once
// The one-field changes of the actions: cordon and uncordon a node, suspend
// and resume a CronJob, set a container's image, scale a workload. Each job
// connects to its own context, passes the write guard and answers success or
// an error the toasts show as it is; the demo cluster succeeds at once.
#include <cstdint>
#include <string>
#include <string_view>

#include "core/result.h"
#include "core/task.h"
#include "kube/resource_kind.h"

namespace kelmo::kube {

// {"spec":{"unschedulable":flag}} as a merge patch of the node.
core::Task<Status> set_node_unschedulable(std::string context, std::string node, bool demo, bool unschedulable);
// {"spec":{"suspend":flag}} as a merge patch of the CronJob.
core::Task<Status> set_cronjob_suspend(std::string context, std::string ns, std::string name, bool demo, bool suspend);

// The strategic-merge body that sets one container's image at the kind's pod
// spec; "set image isn't supported for {view title}" for other kinds.
Result<std::string> set_image_patch(ResourceKind kind, std::string_view container, std::string_view image, bool init);
core::Task<Status> set_container_image(std::string context, std::string ns, std::string name, std::string container,
                                       std::string image, ResourceKind kind, bool demo, bool init);

// A merge patch of spec.replicas (negative counts send 0) for Deployments and StatefulSets.
core::Task<Status> scale_workload(std::string context, bool demo, ResourceKind kind, std::string ns, std::string name,
                                  std::int32_t replicas);

}  // namespace kelmo::kube
