#pragma once
// The describe text of an object, in the layout of the cluster's describe
// command: name, namespace, labels, annotations, status, containers with
// their environment and mounts, conditions and the object's events.
#include <string>

#include "kube/cluster_snapshot.h"
#include "kube/resource_row.h"

namespace kelmo::app {

std::string describe_object(const kube::ResourceRow& row, const kube::ClusterSnapshot& snapshot);

}  // namespace kelmo::app
