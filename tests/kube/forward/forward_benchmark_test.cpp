// The benchmark run through a demo pod forward, and its summary rules.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <thread>

#include "core/oneshot.h"
#include "core/task.h"
#include "kube/forward/forward_benchmark.h"
#include "kube/forward/pod_forward.h"

namespace kelmo::kube {
namespace {

using namespace std::chrono_literals;

TEST(ForwardBenchmarkRules, UrlsAndSummaries) {
    EXPECT_EQ(benchmark_url(8080, "  health "), "http://127.0.0.1:8080/health");
    EXPECT_EQ(benchmark_url(8080, "/a?b=1"), "http://127.0.0.1:8080/a?b=1");
    EXPECT_EQ(benchmark_url(8080, ""), "http://127.0.0.1:8080/");
    std::vector<BenchmarkSample> samples;
    // Latencies run from 1 to 100 ms, and each tenth sample is a 404. A 404 is still an answer: it
    // lands in status_counts and in the percentiles, not in errors.
    for (int i = 1; i <= 100; ++i) samples.push_back(BenchmarkSample{std::uint16_t(i % 10 == 0 ? 404 : 200), i * 1ms});
    samples.push_back(BenchmarkSample{std::string("Connection refused"), 1ms});
    samples.push_back(BenchmarkSample{std::string("Timed out"), 1ms});
    const auto s = summarize_benchmark(samples, 2s);
    EXPECT_EQ(s.total, 102u);
    EXPECT_EQ(s.errors, 2u);
    EXPECT_EQ(s.first_error, "Connection refused");
    // The two failed samples stay out of the latencies. Were their 1 ms entries counted, the
    // median by nearest rank, the 51st of 102 sorted values, would be 49 ms instead of 50.
    EXPECT_EQ(s.p50, 50ms);
    EXPECT_EQ(s.p90, 90ms);
    EXPECT_EQ(s.p99, 99ms);
    // Only answered requests make the rate: 100 over 2 s gives 50, where all 102 would give 51.
    EXPECT_DOUBLE_EQ(s.requests_per_sec, 50.0);
    EXPECT_EQ(s.status_counts, (std::map<std::uint16_t, std::uint64_t>{{200, 90}, {404, 10}}));
    // No samples and no elapsed time must give zeros, not an index into an empty list or a
    // division by zero.
    const auto none = summarize_benchmark({}, 0s);
    EXPECT_EQ(none.p99, 0ns);
    EXPECT_EQ(none.requests_per_sec, 0);
}

TEST(ForwardBenchmarkRun, ThroughTheDemoResponder) {
    PodForwardRequest r;
    r.name = "web";
    r.ns = "default";
    r.remote_port = 8080;
    r.demo = true;
    auto fwd = core::block_on(open_pod_forward(r));
    ASSERT_TRUE(fwd.ok());
    auto progress = std::make_shared<std::atomic<std::uint64_t>>(0);
    auto [tx, rx] = core::oneshot<Result<BenchmarkSummary>>();
    core::block_on(run_forward_benchmark(benchmark_url(fwd->local_port(), "/"), 200, 10, progress, std::move(tx)));
    auto got = rx.wait();
    ASSERT_TRUE(got && got->ok());
    EXPECT_EQ((*got)->total, 200u);
    EXPECT_EQ((*got)->status_counts, (std::map<std::uint16_t, std::uint64_t>{{200, 200}}));
    EXPECT_EQ(progress->load(), 200u);
    // the counter moves once the write has completed, a moment after the client has the reply
    for (int i = 0; i < 200 && fwd->state()->bytes_from_pod != 200u * 99; ++i) std::this_thread::sleep_for(10ms);
    // Each demo reply is 99 bytes, so 200 of them make 19800. The loop above gives the count about
    // 2 s to get there.
    EXPECT_EQ(fwd->state()->bytes_from_pod, 200u * 99);
    EXPECT_LE(fwd->state()->total_connections, 10u);  // the client keeps its connections

    // With the listener closed, the same port refuses connections. The run itself still succeeds:
    // the three refusals are samples in its summary, not an error of the Result.
    fwd->stop();
    auto [tx2, rx2] = core::oneshot<Result<BenchmarkSummary>>();
    core::block_on(run_forward_benchmark(benchmark_url(fwd->local_port(), "/"), 3, 2, progress, std::move(tx2)));
    auto refused = rx2.wait();
    ASSERT_TRUE(refused && refused->ok());
    EXPECT_EQ((*refused)->errors, 3u);
    EXPECT_EQ((*refused)->first_error, "Connection refused");
}

// A server that sends a 503 head and part of its body, then closes: each
// request still counts as a 503 response, none as a failure.
TEST(ForwardBenchmarkRun, ABodyCutShortKeepsItsStatus) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ASSERT_EQ(::listen(fd, 16), 0);
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    constexpr int kRequests = 4;
    // The assertions that can leave the test early come before this thread starts, since
    // destroying a joinable std::thread ends the process.
    std::thread server([fd] {
        for (int i = 0; i < kRequests; ++i) {
            const int c = ::accept(fd, nullptr, nullptr);
            if (c < 0) return;
            std::string head;
            char buf[1024];
            // Reads the whole request head before answering: closing a socket with unread input
            // can reset the connection and lose the reply.
            while (head.find("\r\n\r\n") == std::string::npos) {
                const auto n = ::recv(c, buf, sizeof buf, 0);
                if (n <= 0) break;
                head.append(buf, std::size_t(n));
            }
            // Promises 100 body bytes but sends 4, so the close cuts the body 96 bytes short.
            const std::string answer = "HTTP/1.1 503 Service Unavailable\r\nContent-Length: 100\r\n\r\npart";
            (void)::send(c, answer.data(), answer.size(), MSG_NOSIGNAL);
            ::close(c);
        }
    });
    auto progress = std::make_shared<std::atomic<std::uint64_t>>(0);
    auto [tx, rx] = core::oneshot<Result<BenchmarkSummary>>();
    // One request at a time, each needing a fresh connection as the server closes after every
    // answer; join returns after the fourth.
    core::block_on(run_forward_benchmark(benchmark_url(ntohs(a.sin_port), "/"), kRequests, 1, progress, std::move(tx)));
    server.join();
    ::close(fd);
    auto got = rx.wait();
    ASSERT_TRUE(got && got->ok());
    EXPECT_EQ((*got)->errors, 0u) << (*got)->first_error.value_or("");
    EXPECT_EQ((*got)->status_counts, (std::map<std::uint16_t, std::uint64_t>{{503, std::uint64_t(kRequests)}}));
    EXPECT_GT((*got)->p50, 0ns);
}

}  // namespace
}  // namespace kelmo::kube
