#pragma once
// The describe text of any listed object, in the manner of the cluster's
// describe command: a section chosen by the row's kind, then the object's
// events from the snapshot. Pure: nothing is requested or kept.
#include <string>

#include "kube/cluster_snapshot.h"
#include "kube/describe/describe_text.h"

namespace kelmo::kube {

std::string describe_object(const ResourceRow& row, const ClusterSnapshot& snapshot);
// Header, API Version, Kind and every other member through the generic JSON renderer.
void describe_generic(DescribeLines& lines, const ResourceRow& row, const nlohmann::ordered_json& object);

}  // namespace kelmo::kube
