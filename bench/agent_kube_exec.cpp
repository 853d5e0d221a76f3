// deps: kelmo_app kelmo_console kelmo_agent kelmo_kube kelmo_platform kelmo_core kelmo_test_support
// An agent's `kube exec` of 256 MiB of output (head -c of /dev/zero) through
// the agent socket, decoded and dropped as the console program does with
// /dev/null (goal: at least 100 MiB/s and half of kubectl's rate), the
// console program itself to /dev/null, kubectl exec of the same beside them,
// the cluster side alone, and the growth of this process's
// resident memory behind a slow reader (goal: below 64 MiB; run it alone with
// --benchmark_filter=SlowReader, since the runs before it leave the heap grown).
#include <benchmark/benchmark.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>

#include "resident_memory.h"
#include "agent_desk.h"
#include "core/base64.h"
#include "kube/agent_ops/agent_contexts.h"
#include "kube/agent_ops/agent_exec.h"
#include "kube/exec_flow.h"
#include "support/kubectl_run.h"

namespace {

using namespace kelmo;
using kelmo::bench::Desk;
constexpr std::uint64_t kBytes = 256ull << 20;

// Runs the exec and reads its frames; `pause` per 32 KiB read plays a slow reader.
std::uint64_t exec_bytes(const Desk& desk, std::uint64_t bytes, std::chrono::microseconds pause, double* peak_rss) {
    agent::Request request;
    request.caller = {"codex", "Codex", static_cast<std::uint32_t>(::getpid()), std::nullopt};
    agent::op::KubeExec exec;
    exec.pod = "web-0";
    exec.command = {"head", "-c", std::to_string(bytes), "/dev/zero"};
    request.op = exec;
    auto conn = cli::connect_agent_pipe(desk.pipe);
    if (!conn || !cli::send_request(*conn, request)) return 0;
    std::uint64_t got = 0, frames = 0;
    for (;;) {
        auto f = cli::read_frame(*conn);
        if (!f || !*f || agent::is_terminal(**f)) break;
        if (auto* out = std::get_if<agent::frame::Out>(&**f)) {
            auto decoded = core::base64_decode(out->b64);
            const std::size_t n = decoded ? decoded->size() : 0;
            got += n;
            // The pause is per 32 KiB read, whatever the frames' sizes.
            if (pause.count() > 0) std::this_thread::sleep_for(pause * static_cast<long>((n + 32767) / 32768));
            if (peak_rss && ++frames % 64 == 0) *peak_rss = std::max(*peak_rss, bench::resident_mib());
        }
    }
    return got;
}

void allow_exec(Desk& desk) {
    std::lock_guard guard(desk.backend->policy_lock);
    desk.backend->policy.default_kube.write = agent::AccessMode::Allow;
}

void BM_AgentExec256MiB(benchmark::State& state) {
    Desk desk;
    if (!desk.server) {
        state.SkipWithError("no agent socket");
        return;
    }
    allow_exec(desk);
    for (auto _ : state) {
        const auto got = exec_bytes(desk, kBytes, std::chrono::microseconds(0), nullptr);
        if (got != kBytes) state.SkipWithError("short output");
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kBytes));
}
BENCHMARK(BM_AgentExec256MiB)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_KubectlExec256MiB(benchmark::State& state) {
    Desk desk;
    const auto kubectl = kelmo::test::find_kubectl();
    if (!kubectl) {
        state.SkipWithError("no kubectl");
        return;
    }
    const std::string cmd = "HOME=" + desk.root.string() + " " + *kubectl + " --kubeconfig=" + desk.kubeconfig +
                            " exec web-0 -- head -c " + std::to_string(kBytes) + " /dev/zero > /dev/null";
    for (auto _ : state)
        if (std::system(cmd.c_str()) != 0) state.SkipWithError("kubectl exec failed");
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kBytes));
}
BENCHMARK(BM_KubectlExec256MiB)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

#ifdef KELMO_CLI_PATH
// The console program itself, as an agent runs it, to /dev/null.
void BM_ConsoleExec256MiB(benchmark::State& state) {
    Desk desk;
    if (!desk.server) {
        state.SkipWithError("no agent socket");
        return;
    }
    allow_exec(desk);
    const std::string cmd = "env HOME=" + desk.root.string() + " KELMO_APP=/nonexistent CLAUDECODE=1 " +
                            KELMO_CLI_PATH + " kube exec web-0 -- head -c " + std::to_string(kBytes) +
                            " /dev/zero > /dev/null";
    for (auto _ : state)
        if (std::system(cmd.c_str()) != 0) state.SkipWithError("kelmo kube exec failed");
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kBytes));
}
BENCHMARK(BM_ConsoleExec256MiB)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
#endif

// The cluster side alone: the exec stream's output taken and dropped where
// the agent's frames would be made (what the socket path costs on top).
void BM_ExecStreamOnly256MiB(benchmark::State& state) {
    Desk desk;
    auto contexts = kube::read_kube_contexts();
    auto chosen = kube::choose_agent_context(contexts, std::nullopt);
    auto made = chosen ? kube::agent_kube_client(*chosen, true) : kube::OpResult<kube::AgentClient>(kube::plain_error("no context"));
    if (!made) {
        state.SkipWithError("no client");
        return;
    }
    for (auto _ : state) {
        kube::AgentExecRequest r;
        r.pod = "web-0";
        r.command = {"head", "-c", std::to_string(kBytes), "/dev/zero"};
        auto flow = std::make_shared<kube::ExecFlow>(4u << 20);
        r.flow = flow;
        std::uint64_t got = 0;
        auto done = core::block_on(kube::run_agent_exec_task(made->client, std::move(r), [&](kube::ExecChunk c) {
            got += c.bytes.size();
            flow->release(c.bytes.size());
            return true;
        }));
        if (!done || got != kBytes) state.SkipWithError("short output");
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kBytes));
}
BENCHMARK(BM_ExecStreamOnly256MiB)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// 128 MiB read at about 30 MiB/s, alone in the process: the peak growth of its resident memory.
void BM_AgentExecSlowReaderRss(benchmark::State& state) {
    Desk desk;
    if (!desk.server) {
        state.SkipWithError("no agent socket");
        return;
    }
    allow_exec(desk);
    (void)exec_bytes(desk, 1 << 20, std::chrono::microseconds(0), nullptr);  // warm the connection paths
    const double before = bench::resident_mib();
    double peak = before;
    for (auto _ : state) (void)exec_bytes(desk, 128ull << 20, std::chrono::microseconds(1000), &peak);
    state.counters["rss_growth_mib"] = peak - before;
}
BENCHMARK(BM_AgentExecSlowReaderRss)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
