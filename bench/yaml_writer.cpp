// deps: kelmo_core
// Writing and reading back a ~1 MB Kubernetes-like list as YAML.
#include <benchmark/benchmark.h>

#include "core/yaml.h"

namespace {

using Json = nlohmann::ordered_json;

// ordered_json keeps keys in the order they are added, so the YAML comes out in the order written
// here.
Json pod_list(int pods) {
    Json items = Json::array();
    for (int i = 0; i < pods; ++i) {
        // Strings such as "true", "8080" and "yes" look like other YAML types, so the writer has
        // to keep them apart from real booleans and numbers. Json::array is spelled out because
        // nlohmann reads a braced list of string-keyed pairs as an object.
        items.push_back({{"apiVersion", "v1"},
                         {"kind", "Pod"},
                         {"metadata",
                          {{"name", "web-" + std::to_string(i)},
                           {"namespace", "default"},
                           {"labels", {{"app", "web"}, {"tier", "frontend"}, {"enabled", "true"}}},
                           {"annotations", {{"note", "line one\nline two\n"}}}}},
                         {"spec",
                          {{"containers", Json::array({{{"name", "nginx"},
                                                        {"image", "nginx:1.25"},
                                                        {"ports", Json::array({{{"containerPort", 80}}})},
                                                        {"args", Json::array({"--port", "8080", "yes"})}}})},
                           {"replicas", 3},
                           {"ratio", 0.25}}}});
    }
    return {{"items", items}};
}

void BM_ToYaml1MB(benchmark::State& state) {
    Json doc = pod_list(2300);
    size_t bytes = 0;
    for (auto _ : state) {
        std::string text = kelmo::core::to_yaml(doc);
        // The document never changes, so the size from the last iteration holds for all of them
        // and can be multiplied by their number.
        bytes = text.size();
        benchmark::DoNotOptimize(text);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes));
    state.counters["yaml_bytes"] = double(bytes);
}
BENCHMARK(BM_ToYaml1MB)->Unit(benchmark::kMillisecond);

void BM_ParseYaml1MB(benchmark::State& state) {
    // The text is written before the loop, so only parsing is timed, and the rate is per byte of
    // YAML read.
    std::string text = kelmo::core::to_yaml(pod_list(2300));
    for (auto _ : state) {
        auto doc = kelmo::core::parse_yaml(text);
        benchmark::DoNotOptimize(doc);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}
BENCHMARK(BM_ParseYaml1MB)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
