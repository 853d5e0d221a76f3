// deps: kelmo_agent kelmo_core
// The console's reading of one long result line (a listing's data of about
// 16 MB and its text): without --json the data is checked and stepped over,
// with --json it is read into a tree. Bytes per second of the whole line.
#include <benchmark/benchmark.h>

#include <string>

#include "agent/proto.h"
#include "core/json_writer.h"

namespace {

using namespace kelmo;

std::string listing_line() {
    nlohmann::ordered_json items = nlohmann::ordered_json::array();
    std::string text = "NAMESPACE   NAME   READY   STATUS    RESTARTS   AGE\n";
    for (int i = 0; items.size() < 16000; ++i) {
        const std::string name = "web-" + std::to_string(100000 + i);
        items.push_back({{"apiVersion", "v1"},
                         {"kind", "Pod"},
                         {"metadata",
                          {{"name", name},
                           {"namespace", "shop"},
                           {"uid", "0c6f0c52-8f1c-4f7e-9d55-" + std::to_string(100000000000 + i)},
                           {"labels", {{"app", "web"}, {"tier", "front \"end\""}}},
                           {"annotations", {{"kelmo.dev/note", std::string(600, 'x')}}}}},
                         {"spec", {{"nodeName", "node-1"}, {"containers", {{{"name", "web"}, {"image", "nginx:1.27"}}}}}},
                         {"status",
                          {{"phase", "Running"},
                           {"podIP", "10.1.0.7"},
                           {"containerStatuses",
                            {{{"name", "web"}, {"ready", true}, {"restartCount", i % 7}, {"started", 1.5e3}}}}}}});
        text += "shop        " + name + "   1/1     Running   0          5d\n";
    }
    agent::frame::Result result{nullptr, text, core::write_json_compact(nlohmann::ordered_json{{"kind", "List"}, {"items", items}})};
    std::string line = agent::encode_frame(result);
    line.pop_back();
    return line;
}

void decode(benchmark::State& state, agent::ResultData data) {
    const std::string line = listing_line();
    for (auto _ : state) {
        auto f = agent::decode_frame(line, data);
        if (!f.ok()) state.SkipWithError(f.error().message().c_str());
        benchmark::DoNotOptimize(f);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(line.size()));
}

void BM_ResultDataStepped(benchmark::State& state) { decode(state, agent::ResultData::Skip); }
BENCHMARK(BM_ResultDataStepped)->Unit(benchmark::kMillisecond);

// Reference: the same line with its data read into a tree.
void BM_ResultDataRead(benchmark::State& state) { decode(state, agent::ResultData::Read); }
BENCHMARK(BM_ResultDataRead)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
