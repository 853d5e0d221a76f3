#pragma once
// Work over every entry of a big list, cut into a few slices done at once on
// the blocking pool: a cluster's hundred thousand pod rows are built while
// its first snapshot waits for them. Each slice touches only its own entries.
#include <cstddef>
#include <functional>

namespace kelmo::kube {

// Lists shorter than this are done in one slice, on the calling thread.
inline constexpr std::size_t kRowsPerSlice = 4096;
inline constexpr std::size_t kMostSlices = 4;

// Calls `work(begin, end)` for consecutive ranges covering [0, count), the
// first on the calling thread (and any no pool thread took yet), and returns
// once all have ended; what a range threw is thrown then.
void in_slices(std::size_t count, const std::function<void(std::size_t begin, std::size_t end)>& work);

}  // namespace kelmo::kube
