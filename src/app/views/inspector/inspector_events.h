#pragma once
// Which of the snapshot's events concern an inspected row.
#include <string_view>
#include <vector>

#include "kube/resource_row.h"

namespace kelmo::app {

// The event's name, one of its cells or its message contains the row's name.
bool event_concerns(const kube::ResourceRow& event, std::string_view name);
std::vector<const kube::ResourceRow*> events_for_selection(const std::vector<kube::ResourceRow>& events,
                                                           const kube::ResourceRow& row);

}  // namespace kelmo::app
