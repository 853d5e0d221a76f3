// deps: kelmo_core
// The strict typed reader on a ~1 MB document: a list of records with
// strings, integers, flags, optional members and unknown keys to skip.
#include <benchmark/benchmark.h>

#include <optional>
#include <string>
#include <vector>

#include "core/json_reader.h"

namespace {

// Times one JSON text through two parsers: read_json, which fills Pull and its Envelope items
// directly, and nlohmann's tree parse as the reference. The JsonRecord specialisations tie JSON
// keys to struct members and are picked by type at compile time. Both benchmarks build the text
// with document() before their loops and report bytes per second over it, so the two rates compare
// directly.
struct Envelope {
    std::string id;
    std::string vault_id;
    std::string kind;
    std::uint64_t revision = 0;
    std::string ciphertext;
    bool deleted = false;
    std::string updated_at;
    std::optional<std::string> updated_by;
};

struct Pull {
    std::vector<Envelope> items;
    std::uint64_t cursor = 0;
};

}  // namespace

// Specialised at global scope, between two halves of the unnamed namespace: a specialisation has
// to stand in a namespace that encloses kelmo::core, and before read_json<Pull> first needs it.
template <>
struct kelmo::core::JsonRecord<Envelope> {
    static constexpr std::string_view name = "ItemEnvelope";
    static constexpr auto fields = std::make_tuple(
        json_field("id", &Envelope::id), json_field("vault_id", &Envelope::vault_id), json_field("kind", &Envelope::kind),
        json_field("revision", &Envelope::revision), json_field("ciphertext", &Envelope::ciphertext),
        json_field("deleted", &Envelope::deleted), json_field("updated_at", &Envelope::updated_at),
        json_optional("updated_by", &Envelope::updated_by));
};

template <>
struct kelmo::core::JsonRecord<Pull> {
    static constexpr std::string_view name = "Pull";
    static constexpr auto fields = std::make_tuple(json_field("items", &Pull::items), json_field("cursor", &Pull::cursor));
};

namespace {

std::string document() {
    std::string doc = "{\n  \"items\": [\n";
    std::string cipher(180, 'A');
    // The size is tested before a record is added, so the text ends just past 1,000,000 bytes. A
    // record takes roughly 460 bytes, which gives about 2,150 of them.
    for (int i = 0; doc.size() < 1'000'000; ++i) {
        if (i) doc += ",\n";
        // Adding i to a twelve-digit number keeps the ids at one width. updated_by is a string for
        // i = 0, 3, 6 and null for the two records between.
        doc += "    {\"id\": \"00000000-0000-4000-8000-" + std::to_string(100000000000 + i) +
               "\", \"vault_id\": \"11111111-2222-4333-8444-555555555555\", \"kind\": \"host\", \"revision\": " +
               std::to_string(i) + ", \"ciphertext\": \"" + cipher + "\", \"deleted\": false, \"updated_at\": " +
               "\"2026-12-03T21:14:08.250Z\", \"updated_by\": " + (i % 3 ? "null" : "\"x\"") +
               ", \"extra\": {\"nested\": [1, 2.5, true, \"skip me\"]}}";
    }
    doc += "\n  ],\n  \"cursor\": 77\n}";
    return doc;
}

void BM_StrictReader(benchmark::State& state) {
    const std::string doc = document();
    for (auto _ : state) {
        auto r = kelmo::core::read_json<Pull>(doc);
        if (!r.ok()) state.SkipWithError(r.error().message().c_str());
        benchmark::DoNotOptimize(r);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(doc.size()));
}
BENCHMARK(BM_StrictReader)->Unit(benchmark::kMillisecond);

// Reference: the same text into a document tree.
void BM_TreeParse(benchmark::State& state) {
    const std::string doc = document();
    for (auto _ : state) benchmark::DoNotOptimize(nlohmann::json::parse(doc));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(doc.size()));
}
BENCHMARK(BM_TreeParse)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
