#pragma once
// Turns the demo snapshot's table-level rows into a full object-level
// dataset: completes the objects it holds and adds the kinds it lacks.
#include "kube/cluster_snapshot.h"

namespace kelmo::kube::demo {

void build_kb_demo_objects(ClusterSnapshot& snapshot);

}  // namespace kelmo::kube::demo
