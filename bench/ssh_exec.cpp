// deps: kelmo_ssh
// Running `true` over SSH against a throw-away loopback sshd: over an open
// connection, with a fresh connection each time, and with the OpenSSH client.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <thread>

#include "../tests/ssh/sshd_fixture.cpp"  // the test fixture's sshd, shared with the bench
#include "ssh/exec.h"
#include "ssh/session.h"

namespace {

using namespace kelmo::ssh;
using kelmo::ssh::test::Sshd;

// main points this at its own local sshd before the first call of spec(), which dereferences it as
// the OpenSSH benchmark does, so it holds only while main runs.
Sshd* server = nullptr;
// Filled by main before the benchmarks start, so BM_ExecOverOpenConnection measures neither
// connect nor login.
std::shared_ptr<SshConnection> open_connection;

HostSpec spec() { return server->spec({KeyCredential{server->private_key("ed25519"), std::nullopt, std::nullopt}}); }

// True only for a delivered result that is no error and holds exit code 0. A lost result, an SSH
// error and a command that ended without an exit code all count as failure.
bool wait_ok(kelmo::core::OneshotReceiver<ExecResult>& rx) {
    auto r = rx.wait();
    return r && r->ok() && r->value() == std::optional<uint32_t>(0);
}

void BM_ExecOverOpenConnection(benchmark::State& state) {
    for (auto _ : state) {
        // The receiver stays in scope until the iteration ends, so the command's output has an
        // open channel although nobody reads it.
        auto [tx, out] = kelmo::core::channel<ExecOutput>();
        auto rx = spawn_exec_on(open_connection, ExecRequest{"true", std::nullopt}, std::move(tx));
        if (!wait_ok(rx)) state.SkipWithError("exec failed");
    }
}

void BM_FreshConnectAuthExec(benchmark::State& state) {
    for (auto _ : state) {
        auto [tx, out] = kelmo::core::channel<ExecOutput>();
        auto rx = spawn_exec(spec(), ExecRequest{"true", std::nullopt}, std::move(tx));
        if (!wait_ok(rx)) state.SkipWithError("exec failed");
    }
}

void BM_OpenSshClient(benchmark::State& state) {
    const std::vector<std::string> args = {"ssh", "-F", "/dev/null", "-i", server->key_path("ed25519"), "-p",
                                           std::to_string(server->port()), "-o", "BatchMode=yes", "-o",
                                           "StrictHostKeyChecking=no", "-o", "UserKnownHostsFile=/dev/null", "-o",
                                           "LogLevel=ERROR", server->user() + "@127.0.0.1", "true"};
    for (auto _ : state) {
        if (kelmo::ssh::test::run_program(args).status != 0) state.SkipWithError("ssh failed");
    }
}

// Wall time counts here: much of the work is done in other processes, and this thread's CPU time
// would miss it.
BENCHMARK(BM_ExecOverOpenConnection)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();
BENCHMARK(BM_FreshConnectAuthExec)->Unit(benchmark::kMillisecond)->MinTime(3.0)->UseRealTime();
BENCHMARK(BM_OpenSshClient)->Unit(benchmark::kMillisecond)->MinTime(3.0)->UseRealTime();

class Collector : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        // Real time per iteration in the benchmark's own unit, milliseconds for all three. A name
        // seen again overwrites the earlier time.
        for (const auto& r : runs) times[r.benchmark_name()] = r.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> times;
};

}  // namespace

int main(int argc, char** argv) {
    Sshd sshd;
    if (!sshd.ok()) {
        std::printf("skipped: no usable OpenSSH sshd: %s\n", sshd.why_not().c_str());
        return 0;
    }
    server = &sshd;
    auto h = start_terminal_session(spec());
    // Waits up to about 30 s, 300 turns of 100 ms, for the session to publish its connection, and
    // discards its events meanwhile.
    for (int i = 0; i < 300 && !open_connection; ++i) {
        while (h.events.try_recv().has_value()) {
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        open_connection = *h.connection.borrow();
    }
    if (!open_connection) {
        std::printf("skipped: could not open the connection\n");
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    Collector reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // Matches by prefix because the library appends settings such as the minimum time to the name.
    // A benchmark left out by a filter gives 0, which drops the ratio line below.
    auto find = [&](const char* prefix) {
        for (const auto& [name, t] : reporter.times) {
            if (name.rfind(prefix, 0) == 0) return t;
        }
        return 0.0;
    };
    const double fresh = find("BM_FreshConnectAuthExec"), openssh = find("BM_OpenSshClient");
    if (fresh > 0 && openssh > 0) {
        std::printf("fresh connect+auth+exec: %.2f ms, ssh host true: %.2f ms, ratio %.2f (lower is faster)\n", fresh,
                    openssh, fresh / openssh);
    }
    h.close.send(true);
    // A global outlives main's locals, so the connection is let go here, while sshd still exists.
    open_connection.reset();
    return 0;
}
