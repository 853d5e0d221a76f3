// deps: kelmo_platform kelmo_core
// A dock terminal's output path up to the UI thread: a program floods its
// pseudo-terminal with 32 MiB and the tab's side takes the chunks the reader
// thread queued, in 16 ms ticks of at most 512 KiB as the dock does
// (BM_PtyFlood: bytes/s, and ticks with more queued than one tick takes).
// Goal: at least 50 MB/s through the terminal layer with no tick left full
// (the kernel's pseudo-terminal is the limit, some 70 MB/s here), so a
// program's output waits on the screen's parsing, never on the reader.
#include <benchmark/benchmark.h>

#include <chrono>
#include <thread>

#include "platform/pty.h"

namespace {

using namespace kelmo;

void BM_PtyFlood(benchmark::State& state) {
    constexpr std::size_t kBytes = 32u << 20;
    constexpr std::size_t kTick = 524288;
    std::size_t backlog_ticks = 0, ticks = 0;
    for (auto _ : state) {
        auto [tx, rx] = core::channel<std::string>();
        platform::PtySpec spec;
        spec.program = "sh";
        spec.args = {"-c", "stty raw -echo; head -c " + std::to_string(kBytes) + " /dev/zero"};
        auto pty = platform::PluginPty::spawn(spec, std::move(tx));
        if (!pty) {
            state.SkipWithError(pty.error().message().c_str());
            return;
        }
        std::size_t got = 0;
        for (bool open = true; open;) {
            std::size_t tick = 0;
            for (;;) {
                if (tick > kTick) {
                    ++backlog_ticks;
                    break;
                }
                auto r = rx.try_recv();
                if (r.is_closed()) open = false;
                if (!r.has_value()) break;
                tick += r->size();
            }
            got += tick;
            ++ticks;
            if (open && tick <= kTick) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        benchmark::DoNotOptimize(got);
        state.SetBytesProcessed(state.bytes_processed() + static_cast<std::int64_t>(got));
    }
    state.counters["ticks"] = static_cast<double>(ticks);
    state.counters["full_ticks"] = static_cast<double>(backlog_ticks);
}
BENCHMARK(BM_PtyFlood)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
