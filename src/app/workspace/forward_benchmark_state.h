#pragma once
// A pod forward's benchmark run: what was asked, how far it got, how it ended.
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "kube/forward/forward_benchmark.h"

namespace kelmo::app {

struct ForwardBenchmarkState {
    std::string path;
    std::uint64_t requests = 0;
    std::uint64_t concurrency = 0;
    std::optional<std::string> error;
    std::optional<kube::BenchmarkSummary> results;
    // Shared with the running job, which counts the completed requests.
    std::shared_ptr<std::atomic<std::uint64_t>> progress = std::make_shared<std::atomic<std::uint64_t>>(0);
    bool running = false;
};

}  // namespace kelmo::app
