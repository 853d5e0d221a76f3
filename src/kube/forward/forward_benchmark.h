#pragma once
// HTTP GET load through a pod forward's local port: `requests` requests
// from up to `concurrency` workers that claim numbers from one counter, each
// measured, then reduced to percentiles, a rate and the status counts.
//
//   auto progress = std::make_shared<std::atomic<std::uint64_t>>(0);
//   auto [tx, rx] = core::oneshot<Result<BenchmarkSummary>>();
//   core::spawn(core::background_executor(),
//               run_forward_benchmark(benchmark_url(port, "/"), 200, 10, progress, std::move(tx))).detach();
#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/oneshot.h"
#include "core/result.h"
#include "core/task.h"

namespace kelmo::kube {

struct BenchmarkSample {
    std::variant<std::uint16_t, std::string> outcome;  // status code, or why there was no response
    std::chrono::nanoseconds latency{0};
};

struct BenchmarkSummary {
    std::optional<std::string> first_error;
    std::chrono::nanoseconds elapsed{0};
    std::chrono::nanoseconds p50{0}, p90{0}, p99{0};
    std::uint64_t total = 0;
    std::uint64_t errors = 0;
    double requests_per_sec = 0;
    std::map<std::uint16_t, std::uint64_t> status_counts;
};

// "http://127.0.0.1:{port}" and the trimmed path, "/" put in front.
std::string benchmark_url(std::uint16_t port, std::string_view path);
BenchmarkSummary summarize_benchmark(const std::vector<BenchmarkSample>& samples, std::chrono::nanoseconds elapsed);
// "Timed out", "Connection refused", else the innermost cause.
std::string benchmark_error_text(const Error& error);

core::Task<void> run_forward_benchmark(std::string url, std::uint64_t requests, std::uint64_t concurrency,
                                       std::shared_ptr<std::atomic<std::uint64_t>> progress,
                                       core::OneshotSender<Result<BenchmarkSummary>> reply);

}  // namespace kelmo::kube
