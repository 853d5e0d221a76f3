#pragma once
// Which of the snapshot's events concern an inspected row.
#include <string_view>
#include <vector>

#include "kube/resource_row.h"

namespace kelmo::app {

// `name` stands whole in `text`: the characters around it are not name
// characters (letters, digits, '-'), so web-1 is not found in web-10.
bool contains_whole_name(std::string_view text, std::string_view name);
// The event's name, one of its cells or its message names the row.
bool event_concerns(const kube::ResourceRow& event, std::string_view name);
std::vector<const kube::ResourceRow*> events_for_selection(const std::vector<kube::ResourceRow>& events,
                                                           const kube::ResourceRow& row);

}  // namespace kelmo::app
