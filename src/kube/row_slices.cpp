/*
 * Cuts an index range into near-equal slices, runs the first on the calling thread and the others
 * as pool jobs, and waits for them all.
 */
#include "kube/row_slices.h"

#include <algorithm>
#include <exception>
#include <vector>

#include "kube/pool_job.h"

namespace kelmo::kube {

void in_slices(std::size_t count, const std::function<void(std::size_t, std::size_t)>& work) {
    if (count == 0) return;
    // 10,000 entries give 2 slices of 5,000; 100,000 would give 24, are held to 4, and get 25,000
    // each.
    const std::size_t slices = std::clamp<std::size_t>(count / kRowsPerSlice, 1, kMostSlices);
    const std::size_t size = (count + slices - 1) / slices;
    std::vector<PoolJob> jobs;
    for (std::size_t begin = size; begin < count; begin += size)
        jobs.emplace_back([&work, begin, end = std::min(begin + size, count)] { work(begin, end); });
    std::exception_ptr thrown;
    try {
        work(0, std::min(size, count));
    } catch (...) {
        thrown = std::current_exception();
    }
    // Every job is finished even after a throw, since the jobs refer to the caller's `work`. The
    // first exception is kept and later ones are dropped.
    for (auto& job : jobs) {
        try {
            job.finish();
        } catch (...) {
            if (!thrown) thrown = std::current_exception();
        }
    }
    if (thrown) std::rethrow_exception(thrown);
}

}  // namespace kelmo::kube
