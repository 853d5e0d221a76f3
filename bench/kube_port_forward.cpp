// deps: kelmo_kube kelmo_test_support
// One pod forward carrying 256 MiB from a loopback target through the test
// API server, beside `kubectl port-forward` through the same server in the
// same run (goal: ours at least as fast, RSS growth under 64 MiB), and
// connections per second through each (goal: ours at least 200/s).
#include <benchmark/benchmark.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "core/task.h"
#include "kube/forward/pod_forward.h"
#include "kube/actions/write_guard.h"
#include "support/kube_api_server.h"
#include "support/kubectl_run.h"

namespace {

// Compares a pod forward opened in this process with one held by a kubectl child; both end in a
// local port that drain_connection() reads until the close. Two Target servers stand behind the
// pod's ports: one sends kBulk bytes per connection, the other three. Setup joins them to the test
// API server once, and the benchmarks share it through setup(). Success is judged by byte counts,
// so a transfer that stops early turns the run into an error. kBulk is 256 × 2^20 = 268,435,456.
constexpr std::size_t kBulk = 256u << 20;

// A loopback target: every connection gets `bytes` bytes, then the close.
class Target {
public:
    explicit Target(std::size_t bytes) : bytes_(bytes) {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        int on = 1;
        ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        // sin_port stays 0, so the kernel picks a free port at bind; getsockname then reads back
        // which one, in network byte order.
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::listen(fd_, 512);
        socklen_t len = sizeof a;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
        port_ = ntohs(a.sin_port);
        // Started last, because serve() uses fd_ from its first step.
        thread_ = std::thread([this] { serve(); });
    }
    ~Target() {
        // The order matters: shutting down the listening socket makes a blocked accept4 fail,
        // serve() returns on that, and only then can the join finish.
        stop_ = true;
        ::shutdown(fd_, SHUT_RDWR);
        ::close(fd_);
        thread_.join();
    }
    std::uint16_t port() const { return port_; }

private:
    void serve() {
        const std::string chunk(1 << 16, 'x');
        while (!stop_) {
            const int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
            if (c < 0) return;
            std::thread([c, this, &chunk] {
                std::size_t left = bytes_;
                while (left > 0) {
                    // send may take fewer bytes than offered, so left drops by what was really
                    // sent. The small target offers 3 bytes in one call; the bulk one needs at
                    // least 268,435,456 / 65,536 = 4,096 calls. MSG_NOSIGNAL turns a peer that has
                    // gone away into an error return, where SIGPIPE would end the whole benchmark.
                    const auto n = ::send(c, chunk.data(), std::min(left, chunk.size()), MSG_NOSIGNAL);
                    if (n <= 0) break;
                    left -= std::size_t(n);
                }
                ::close(c);
            }).detach();
        }
    }
    std::size_t bytes_;
    int fd_ = -1;
    std::uint16_t port_ = 0;
    // Atomic because the destructor sets it on one thread while serve() reads it on another.
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// Connects, reads until the close; the bytes read.
std::size_t drain_connection(std::uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::size_t total = 0;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
        std::string buf(1 << 16, '\0');
        for (;;) {
            const auto n = ::recv(fd, buf.data(), buf.size(), 0);
            if (n <= 0) break;
            total += std::size_t(n);
        }
    }
    ::close(fd);
    return total;
}

// ru_maxrss is the peak so far, in kilobytes on Linux, not the current size. The value never
// falls, so a difference of two calls tells how far the peak rose between them.
double rss_mb() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_maxrss) / 1024.0;
}

struct Setup {
    kelmo::test::KubeApiServer server;
    Target bulk{kBulk};
    Target small{3};
    std::string dir, kubeconfig;
    Setup() {
        server.load(R"(apiVersion: v1
kind: Pod
metadata: {name: web-0, namespace: shop}
status: {phase: Running, conditions: [{type: Ready, status: "True"}]}
)");
        // The pod's port 8080 leads to the bulk target and 8081 to the small one. The targets are
        // members, so they are already listening when the constructor body asks for their ports.
        server.set_port_target("shop", "web-0", 8080, bulk.port());
        server.set_port_target("shop", "web-0", 8081, small.port());
        dir = (std::filesystem::temp_directory_path() / "kelmo-bench-forward").string();
        std::filesystem::create_directories(dir);
        kelmo::test::KubeconfigOptions options;
        options.context = "forward-bench";
        // The context name has to be the one our_forward() puts in its request, and KUBECONFIG has
        // to be set before a forward is opened.
        kubeconfig = server.write_kubeconfig(dir + "/config", options);
        ::setenv("KUBECONFIG", kubeconfig.c_str(), 1);
        kelmo::kube::set_write_rules({});
    }
};

// Built on the first call. The benchmarks call it before opening a forward even where they ignore
// the result, since our_forward() needs the environment it sets up and does not call it itself.
Setup& setup() {
    static Setup s;
    return s;
}

std::optional<kelmo::kube::PodForwardHandle> our_forward(std::uint16_t port) {
    kelmo::kube::PodForwardRequest r;
    r.context = "forward-bench";
    r.ns = "shop";
    r.name = "web-0";
    r.remote_port = port;
    r.kind = kelmo::kube::ResourceKind::Pods;
    auto opened = kelmo::core::block_on(kelmo::kube::open_pod_forward(r));
    if (!opened) return std::nullopt;
    return std::move(*opened);
}

// kubectl port-forward for both ports; their local ports.
struct KubectlForward {
    std::unique_ptr<kelmo::test::KubectlProcess> process;
    std::uint16_t bulk = 0, small = 0;
};
std::optional<KubectlForward> kubectl_forward() {
    auto kubectl = kelmo::test::find_kubectl();
    if (!kubectl) return std::nullopt;
    KubectlForward f;
    // ":8080" leaves the local port to kubectl, which is why the number has to be read from its
    // output.
    f.process = std::make_unique<kelmo::test::KubectlProcess>(
        *kubectl, setup().kubeconfig, setup().dir,
        std::vector<std::string>{"port-forward", "-n", "shop", "pod/web-0", ":8080", ":8081"});
    // kubectl reports the ports in the order given, so once the line for 8081 is there, the one
    // for 8080 is too.
    auto out = f.process->wait_for_output(" -> 8081", std::chrono::seconds(20));
    if (!out) return std::nullopt;
    auto port_before = [&](const std::string& arrow) {
        const auto end = out->find(arrow);
        const auto at = out->rfind("127.0.0.1:", end);
        return static_cast<std::uint16_t>(std::atoi(out->c_str() + at + 10));
    };
    f.bulk = port_before(" -> 8080");
    f.small = port_before(" -> 8081");
    return f;
}

// Three iterations must add up to exactly 3 × 268,435,456 = 805,306,368 bytes. Otherwise the rate
// would describe a shorter transfer, and the run is marked as failed.
void report_bulk(benchmark::State& state, std::size_t bytes) {
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
    if (bytes != kBulk * state.iterations()) state.SkipWithError("a transfer ended early");
}

void BM_OursBulk(benchmark::State& state) {
    setup();
    auto fwd = our_forward(8080);
    if (!fwd) return state.SkipWithError("the forward did not start");
    // Taken once the forward is open, so its start-up is not counted as growth; what remains is
    // the rise in peak memory during the transfers.
    const double before = rss_mb();
    std::size_t bytes = 0;
    for (auto _ : state) bytes += drain_connection(fwd->local_port());
    report_bulk(state, bytes);
    state.counters["rss_growth_mb"] = rss_mb() - before;
}
BENCHMARK(BM_OursBulk)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_KubectlBulk(benchmark::State& state) {
    setup();
    auto fwd = kubectl_forward();
    if (!fwd) return state.SkipWithError("kubectl port-forward is not available");
    std::size_t bytes = 0;
    for (auto _ : state) bytes += drain_connection(fwd->bulk);
    report_bulk(state, bytes);
    // On a short total, kubectl's own error output goes to stderr, as the benchmark's message does
    // not say why.
    if (bytes != kBulk * state.iterations()) std::fprintf(stderr, "kubectl: %s\n", fwd->process->errors().c_str());
}
BENCHMARK(BM_KubectlBulk)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// Connections per iteration, made one after another. At the goal of 200 per second an iteration
// may take one second.
constexpr int kConnections = 200;

void connections(benchmark::State& state, std::uint16_t port) {
    std::size_t ok = 0;
    // A connection counts only when exactly the small target's three bytes arrive, so one that
    // opens but carries nothing is a failure.
    for (auto _ : state)
        for (int i = 0; i < kConnections; ++i) ok += drain_connection(port) == 3 ? 1 : 0;
    // kIsRate divides the count by the measured time, which is wall-clock time because the
    // benchmarks that call this use UseRealTime.
    state.counters["connections_per_s"] =
        benchmark::Counter(double(ok), benchmark::Counter::kIsRate);
    if (ok != std::size_t(kConnections) * state.iterations()) state.SkipWithError("a connection failed");
}

void BM_OursConnections(benchmark::State& state) {
    setup();
    auto fwd = our_forward(8081);
    if (!fwd) return state.SkipWithError("the forward did not start");
    connections(state, fwd->local_port());
}
BENCHMARK(BM_OursConnections)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_KubectlConnections(benchmark::State& state) {
    setup();
    auto fwd = kubectl_forward();
    if (!fwd) return state.SkipWithError("kubectl port-forward is not available");
    connections(state, fwd->small);
}
BENCHMARK(BM_KubectlConnections)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
