#include "app/workspace/drain_progress.h"

#include <cstdio>

#include <fmt/format.h>

namespace kelmo::app {

std::string DrainRun::stop() {
    ended = true;
    job = {};
    const std::uint64_t done = evicted + failed;
    return fmt::format("Drain of `{}` stopped: {} evicted, {} failed, {} not started", node, evicted, failed,
                       total > done ? total - done : 0);
}

DrainRun::~DrainRun() {
    if (!ended) std::fprintf(stderr, "%s\n", stop().c_str());
}

std::uint64_t DrainProgress::count(PodDrainPhase phase) const {
    std::uint64_t n = 0;
    for (const auto& [key, state] : pods)
        if (state.phase == phase) ++n;
    return n;
}

}  // namespace kelmo::app
