#pragma once
// RFC 3339 texts in UTC with the "+00:00" offset and the fewest of 0, 3, 6
// or 9 fraction digits that show the time exactly, as the API writes them.
#include <chrono>
#include <string>

namespace kelmo::kube {

std::string utc_offset_timestamp(std::chrono::system_clock::time_point t);

}  // namespace kelmo::kube
