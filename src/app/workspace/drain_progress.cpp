/*
 * Counts a drain's pods in one phase by walking the whole map each time.
 */
#include "app/workspace/drain_progress.h"

namespace kelmo::app {

std::uint64_t DrainProgress::count(PodDrainPhase phase) const {
    std::uint64_t n = 0;
    for (const auto& [key, state] : pods)
        if (state.phase == phase) ++n;
    return n;
}

}  // namespace kelmo::app
