// deps: kelmo_kube kelmo_core
// The visible rows of a large pod list: filter (label selector or text
// term), sort by a quantity column, group by namespace and take one page.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <string>
#include <vector>

#include "kube/filter/resource_filter.h"
#include "kube/filter/row_order.h"

namespace {

using namespace kelmo::kube;

// Measures the way from a filter text to a page of rows. pod_rows() makes rows whose fields cycle
// with the index, so a filter's hits can be worked out by hand. visible_page() parses the text,
// takes row indices in sorted order, groups them and keeps pointers to the first hundred;
// BM_FilterOnly times the matching alone. Indices and pointers refer into rows, which stays
// unchanged outside the loop.
std::vector<ResourceRow> pod_rows(std::size_t n) {
    std::vector<ResourceRow> rows;
    rows.reserve(n);
    const char* apps[] = {"web", "api", "worker", "cache", "db"};
    const char* statuses[] = {"Running", "Pending", "CrashLoopBackOff", "Completed"};
    for (std::size_t i = 0; i < n; ++i) {
        ResourceRow r;
        r.kind = ResourceKind::Pods;
        r.ns = "ns-" + std::to_string(i % 40);
        r.name = std::string(apps[i % 5]) + "-" + std::to_string(i) + "-7d9f8c6b5-x2k4q";
        r.id = "uid-" + std::to_string(i);
        r.status = statuses[i % 4];
        r.summary = "registry.example.com/team/" + std::string(apps[i % 5]) + ":1." + std::to_string(i % 17);
        r.owner = "ReplicaSet/" + std::string(apps[i % 5]) + "-7d9f8c6b5";
        // Cell 2 is the quantity visible_page() sorts by. It wraps at 900: row 899 has 899Mi and
        // row 900 has 0Mi, so many rows tie.
        r.cells = {std::to_string(i % 7), "node-" + std::to_string(i % 50) + ".cluster.internal", std::to_string(i % 900) + "Mi",
                   r.status, std::to_string(i % 30) + "d"};
        r.labels = {{"app", apps[i % 5]}, {"tier", i % 3 ? "backend" : "frontend"}, {"pod-template-hash", "7d9f8c6b5"}};
        r.created = 1700000000 + static_cast<std::int64_t>(i);
        rows.push_back(std::move(r));
    }
    return rows;
}

void visible_page(benchmark::State& state, const char* text) {
    const auto rows = pod_rows(20000);
    const auto sort = TableSort::by_column(2, "Memory");
    const std::optional<std::string> scope;
    for (auto _ : state) {
        const auto filter = ResourceFilter::parse(text);
        auto order = visible_row_order(rows, filter, scope, sort, true);
        // Group by namespace, keeping the sorted order inside each group.
        std::vector<std::pair<std::string_view, std::size_t>> grouped;
        grouped.reserve(order.size());
        // pod_rows() sets ns on each row, which this dereference relies on. The key is a view into
        // rows, not a copy.
        for (auto i : order) grouped.emplace_back(*rows[i].ns, i);
        std::stable_sort(grouped.begin(), grouped.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        std::vector<const ResourceRow*> page;
        // Namespaces compare as text, so ns-12 comes before ns-2. For the term worker, ns-12 is
        // the first group and its 500 rows fill the page alone.
        for (std::size_t i = 0; i < grouped.size() && i < 100; ++i) page.push_back(&rows[grouped[i].second]);
        benchmark::DoNotOptimize(page.data());
    }
}

void BM_LabelSelector(benchmark::State& state) { visible_page(state, "-l app in (web, api),tier!=frontend"); }
void BM_TextTerm(benchmark::State& state) { visible_page(state, "worker"); }
void BM_FilterOnly(benchmark::State& state) {
    const auto rows = pod_rows(20000);
    // Arg 0 takes the selector, which holds where i % 5 is below 2 and i % 3 is not 0: 5,333 rows.
    // Arg 1 takes the term, found in the 4,000 rows with i % 5 == 2.
    const auto filter = ResourceFilter::parse(state.range(0) ? "worker" : "-l app in (web, api),tier!=frontend");
    for (auto _ : state) {
        std::size_t n = 0;
        for (const auto& r : rows) n += filter.matches(r, std::nullopt);
        benchmark::DoNotOptimize(n);
    }
}
BENCHMARK(BM_FilterOnly)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LabelSelector)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TextTerm)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
