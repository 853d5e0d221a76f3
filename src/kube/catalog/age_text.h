#pragma once
// The age of an object as the short text every row shows ("59s", "1m",
// "23h", "400d") and its creation time as Unix seconds, the age sort key.
#include <chrono>
#include <optional>

#include "core/rfc3339.h"
#include "kube/resource_row.h"

namespace kelmo::kube {

AgeText age_text(const std::optional<core::UtcTime>& created);
AgeText age_text(const std::optional<core::UtcTime>& created, core::UtcTime now);

}  // namespace kelmo::kube
