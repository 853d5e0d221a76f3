#pragma once
// The size text of a byte count: "1023 B", "1.0 KB", "46 MB", "1024 TB".
#include <cstdint>
#include <string>

namespace kelmo::app {

std::string format_size(std::uint64_t bytes);

}  // namespace kelmo::app
