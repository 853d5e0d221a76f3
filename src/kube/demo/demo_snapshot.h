#pragma once
// The built-in demo context's snapshot, built in memory without any network.
#include "kube/cluster_snapshot.h"

namespace kelmo::kube::demo {

ClusterSnapshot demo_snapshot();

}  // namespace kelmo::kube::demo
