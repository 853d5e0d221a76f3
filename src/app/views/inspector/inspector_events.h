#pragma once
// Which of the snapshot's events concern an inspected row.
#include <vector>

#include "kube/resource_row.h"

namespace kelmo::app {

// The events whose involved object is the row's object (kind, namespace and
// name, or uid where both have one), in the snapshot's order: those its
// Describe text lists, so the two never disagree.
std::vector<const kube::ResourceRow*> events_for_selection(const std::vector<kube::ResourceRow>& events,
                                                           const kube::ResourceRow& row);

}  // namespace kelmo::app
