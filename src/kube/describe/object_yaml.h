#pragma once
// The YAML text of a listed object, as the YAML tab shows it and the copy
// entries copy it: without our own "kelmo.slim" member and, in clean mode,
// without metadata.managedFields.
#include <string>

#include "kube/resource_row.h"

namespace kelmo::kube {

// A removed member's place goes to the object's last member (core::json_swap_remove).
std::string resource_yaml(const ResourceRow& row, bool clean);

}  // namespace kelmo::kube
