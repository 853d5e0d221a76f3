// deps: kelmo_core
// Costs of the task runtime: spawn and join on the workers, channel
// throughput from several producer threads, and async mutex hand-over.
#include <benchmark/benchmark.h>

#include <vector>

#include "core/async_mutex.h"
#include "core/channel.h"
#include "core/runtime.h"
#include "core/sleep.h"
#include "core/task.h"

namespace {

using namespace kelmo::core;

// Finishes without ever suspending, so what is measured is the runtime's own overhead.
Task<int> tiny(int v) { co_return v + 1; }

void BM_SpawnAndJoin(benchmark::State& state) {
    for (auto _ : state) {
        auto h = spawn(background_executor(), tiny(1));
        // Waiting here means only one task is in flight at a time.
        benchmark::DoNotOptimize(h.wait());
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SpawnAndJoin);

void BM_ChannelManyProducers(benchmark::State& state) {
    const int producers = static_cast<int>(state.range(0));
    constexpr int kEach = 10000;
    for (auto _ : state) {
        auto [tx, rx] = channel<int>();
        for (int p = 0; p < producers; ++p) {
            // Each producer owns a copy of the sender, which goes away with its closure.
            spawn_background([tx] {
                for (int i = 0; i < kEach; ++i) tx.send(i);
            });
        }
        { auto gone = std::move(tx); }
        // Receiving ends only when no sender is left, which is why the local one was moved out and
        // destroyed above. Otherwise this loop would block forever.
        long sum = 0;
        while (auto v = rx.recv_blocking()) sum += *v;
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * producers * kEach);
}
// The sending happens on other threads, so wall time is used instead of this thread's CPU time.
BENCHMARK(BM_ChannelManyProducers)->Arg(1)->Arg(4)->UseRealTime();

void BM_AsyncMutexContended(benchmark::State& state) {
    constexpr int kTasks = 8;
    constexpr int kRounds = 1000;
    for (auto _ : state) {
        AsyncMutex mutex;
        long counter = 0;
        // The coroutine reaches mutex and counter through the closure's references, so the closure
        // must outlive the tasks; joining them below ensures that.
        auto worker = [&]() -> Task<> {
            for (int i = 0; i < kRounds; ++i) {
                auto guard = co_await mutex.lock();
                ++counter;
                // Yields with the guard still held, so other tasks pile up on the lock.
                if (i % 16 == 0) co_await yield_now();
            }
        };
        std::vector<JoinHandle<>> handles;
        for (int t = 0; t < kTasks; ++t) handles.push_back(spawn(background_executor(), worker()));
        for (auto& h : handles) h.wait();
        benchmark::DoNotOptimize(counter);
    }
    state.SetItemsProcessed(state.iterations() * kTasks * kRounds);
}
BENCHMARK(BM_AsyncMutexContended)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
