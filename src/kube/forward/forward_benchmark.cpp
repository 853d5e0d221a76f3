#include "kube/forward/forward_benchmark.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "core/executor.h"
#include "net/errors.h"
#include "net/http_client.h"

namespace kelmo::kube {
namespace {

using Clock = std::chrono::steady_clock;

core::Task<std::vector<BenchmarkSample>> benchmark_worker(net::HttpClient client, std::string url,
                                                          std::shared_ptr<std::atomic<std::uint64_t>> counter,
                                                          std::shared_ptr<std::atomic<std::uint64_t>> progress,
                                                          std::uint64_t requests) {
    std::vector<BenchmarkSample> samples;
    while (counter->fetch_add(1) < requests) {
        const auto start = Clock::now();
        auto opening = client.open(net::Request("GET", url));
        auto response = co_await std::move(opening);
        BenchmarkSample s;
        if (response) {
            s.outcome = std::uint16_t(response->status());
            // The answer counts once its head is in: a body cut short keeps the status.
            auto reading = response->rest();
            (void)co_await std::move(reading);
        } else {
            s.outcome = benchmark_error_text(response.error());
        }
        s.latency = std::max(Clock::now() - start, Clock::duration::zero());
        samples.push_back(std::move(s));
        progress->fetch_add(1);
    }
    co_return samples;
}

}  // namespace

std::string benchmark_url(std::uint16_t port, std::string_view path) {
    while (!path.empty() && std::isspace(static_cast<unsigned char>(path.front()))) path.remove_prefix(1);
    while (!path.empty() && std::isspace(static_cast<unsigned char>(path.back()))) path.remove_suffix(1);
    return fmt::format("http://127.0.0.1:{}{}{}", port, path.empty() || path.front() != '/' ? "/" : "", path);
}

std::string benchmark_error_text(const Error& error) {
    if (net::is_timeout(error)) return "Timed out";
    if (net::error_kind(error) == net::ErrorKind::Connect) return "Connection refused";
    const auto& causes = error.causes();
    return causes.empty() ? error.message() : causes.back();
}

BenchmarkSummary summarize_benchmark(const std::vector<BenchmarkSample>& samples, std::chrono::nanoseconds elapsed) {
    BenchmarkSummary s;
    std::vector<std::chrono::nanoseconds> latencies;
    for (const auto& sample : samples) {
        if (const auto* code = std::get_if<std::uint16_t>(&sample.outcome)) {
            ++s.status_counts[*code];
            latencies.push_back(sample.latency);
        } else {
            ++s.errors;
            if (!s.first_error) s.first_error = std::get<std::string>(sample.outcome);
        }
    }
    std::sort(latencies.begin(), latencies.end());
    const auto n = latencies.size();
    const double seconds = std::chrono::duration<double>(elapsed).count();
    s.requests_per_sec = seconds > 0 ? double(n) / seconds : 0;
    const auto at = [&](double p) {
        if (n == 0) return std::chrono::nanoseconds(0);
        const auto r = static_cast<std::uint64_t>(std::ceil(p * double(n)));
        return latencies[r >= 1 ? std::min<std::uint64_t>(r, n) - 1 : 0];
    };
    s.p50 = at(0.5);
    s.p90 = at(0.9);
    s.p99 = at(0.99);
    s.total = samples.size();
    s.elapsed = elapsed;
    return s;
}

core::Task<void> run_forward_benchmark(std::string url, std::uint64_t requests, std::uint64_t concurrency,
                                       std::shared_ptr<std::atomic<std::uint64_t>> progress,
                                       core::OneshotSender<Result<BenchmarkSummary>> reply) {
    net::ClientOptions options;
    options.limits.total = std::chrono::seconds(10);
    options.max_idle_per_endpoint = std::size_t(std::max<std::uint64_t>(concurrency, 1));
    auto client = net::HttpClient::create(options);
    if (!client) {
        reply.send(std::move(client).error());
        co_return;
    }
    auto counter = std::make_shared<std::atomic<std::uint64_t>>(0);
    const auto start = Clock::now();
    std::vector<core::JoinHandle<std::vector<BenchmarkSample>>> workers;
    const auto count = std::min(requests, std::max<std::uint64_t>(concurrency, 1));
    for (std::uint64_t i = 0; i < count; ++i) {
        auto working = benchmark_worker(*client, url, counter, progress, requests);
        workers.push_back(core::spawn(core::background_executor(), std::move(working)));
    }
    std::vector<BenchmarkSample> samples;
    for (auto& w : workers) {
        auto done = co_await w;
        if (!done) {
            reply.send(Error("a benchmark worker was cancelled"));
            co_return;
        }
        samples.insert(samples.end(), std::make_move_iterator(done->begin()), std::make_move_iterator(done->end()));
    }
    const auto elapsed = std::max(Clock::now() - start, Clock::duration::zero());
    reply.send(summarize_benchmark(samples, std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed)));
}

}  // namespace kelmo::kube
