// deps: kelmo_kube kelmo_ui kelmo_core kelmo_test_support
// A container shell's output stream of 1 GiB (head -c of /dev/zero on the
// test API server) into a terminal emulator that takes it more slowly than
// it arrives, as a terminal that draws behind a fast program does. Reported:
// the most output bytes waiting ahead of the terminal (the stream's flow,
// kept by the events' credits) and the growth of this process's resident
// memory over the run (goal for both: below 64 MiB; run it alone, the other
// runs leave the heap grown).
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "resident_memory.h"
#include "core/task.h"
#include "kube/exec_stream.h"
#include "kube/kube_client.h"
#include "support/kube_api_server.h"
#include "ui/terminal/vt_terminal.h"

namespace {

using namespace kelmo;
constexpr std::uint64_t kBytes = 1ull << 30;

void BM_TerminalBehindAFastShell1GiB(benchmark::State& state) {
    test::KubeApiServer api;
    api.load("apiVersion: v1\nkind: Pod\nmetadata: {name: web-1, namespace: shop}\nspec:\n  containers:\n  - {name: web, image: nginx}\n");
    kube::ResolvedContext context;
    context.context = "bench";
    context.server = api.url();
    context.ca_pem = api.ca_pem();
    context.token = api.token();
    auto client = kube::KubeClient::create(context, kube::kStreamingLimits);
    if (!client.ok()) {
        state.SkipWithError("no client");
        return;
    }
    double peak_buffered = 0, growth = 0;
    for (auto _ : state) {
        kube::AttachRequest r;
        r.ns = "shop";
        r.pod = "web-1";
        r.stderr = false;
        r.tty = true;
        auto opened = core::block_on(kube::ExecStream::attach(*client, std::move(r)));
        if (!opened.ok()) {
            state.SkipWithError("attach failed");
            return;
        }
        auto events = opened->events();
        (void)core::block_on(opened->write("head -c " + std::to_string(kBytes) + " /dev/zero\nexit\n"));
        ui::terminal::VtTerminal terminal(120, 40);
        const double before = bench::resident_mib();
        std::uint64_t got = 0, pieces = 0;
        while (auto ev = events.recv_blocking()) {
            if (ev->kind != kube::ExecEvent::Kind::Stdout) continue;
            terminal.write(ev->data);
            got += ev->data.size();
            // The terminal falls behind: a pause per MiB it takes.
            std::this_thread::sleep_for(std::chrono::microseconds(200) * static_cast<long>((ev->data.size() + (1u << 20) - 1) >> 20));
            peak_buffered = std::max(peak_buffered, double(opened->buffered()) / (1u << 20));
            if (++pieces % 64 == 0) growth = std::max(growth, bench::resident_mib() - before);
        }
        if (got != kBytes) state.SkipWithError("short output");
    }
    state.counters["peak_buffered_MiB"] = peak_buffered;
    state.counters["rss_growth_MiB"] = growth;
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kBytes));
}
BENCHMARK(BM_TerminalBehindAFastShell1GiB)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
