#pragma once
// The Events section that closes describe texts: the snapshot's events about
// the object, newest first, as a table (or "Events: <none>").
#include <string>
#include <string_view>
#include <vector>

#include "kube/cluster_snapshot.h"
#include "kube/describe/describe_text.h"

namespace kelmo::kube {

void describe_events(DescribeLines& lines, const ResourceRow& row, const ClusterSnapshot& snapshot);
bool event_matches(const ResourceRow& event_row, const ResourceRow& row, std::string_view kind_text);
// The events about the object, in the list's order: the one rule of the
// describe text and the inspector's Events tab.
std::vector<const ResourceRow*> events_about(const ResourceRow& row, const std::vector<ResourceRow>& events);
// Type, Reason, Age, From, Message.
std::vector<std::string> event_table_row(const ResourceRow& event_row);

}  // namespace kelmo::kube
