// The dashboard's figures: attention pods, namespace order, node columns,
// series, the state flags and the text formats.
#include "app/views/overview/overview_figures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "app/views/overview/overview_parts.h"
#include "app/views/overview/overview_style.h"
#include "ui/theme.h"

namespace kelmo::app {
namespace {

using kube::ResourceKind;
using kube::ResourceRow;

// Checks the numbers behind the dashboard without opening a window. Small builders make pod and
// node rows, figures_of passes a snapshot through overview_figures with an optional usage history,
// and the tests compare the result with figures worked out by hand. The attention pods and recent
// events come back as pointers to rows, so a test keeps its snapshot in a local while it reads
// them.
ResourceRow pod(std::string name, std::string status, std::optional<std::string> ns = "default") {
    ResourceRow r;
    r.id = "pod-" + name;
    r.name = std::move(name);
    r.status = std::move(status);
    r.ns = std::move(ns);
    r.kind = ResourceKind::Pods;
    return r;
}

// No usage stands for a node without measurements. It still gets a column, at 0, but the averages
// leave it out.
ResourceRow node(std::string name, std::optional<kube::RowUsage> usage) {
    ResourceRow r;
    r.id = "node-" + name;
    r.name = std::move(name);
    r.usage = usage;
    r.kind = ResourceKind::Nodes;
    return r;
}

// The fields are filled by position: CPU, disk and memory percentages, then cores and GiB in use
// at the ends of the second half. Disk comes before memory there but after it in the arguments.
// Amounts are a tenth of the percentage, so usage(40, 88) means 4 cores and 8.8 GiB.
kube::RowUsage usage(float cpu, float memory, float disk = 0) { return {cpu, disk, memory, cpu / 10, 0, memory / 10}; }

// The inputs hold the addresses of the snapshot and the ring, not copies. A null ring means there
// is no history.
OverviewFigures figures_of(const kube::ClusterSnapshot& s, const std::vector<UsageSample>* ring = nullptr,
                           bool loading = false) {
    OverviewInputs in;
    in.snapshot = &s;
    in.usage = ring;
    in.loading = loading;
    return overview_figures(in, ui::build_palette(true));
}

TEST(OverviewFigures, AttentionPodsStopAfterTheFifth) {
    kube::ClusterSnapshot s;
    // Running and Completed are passed over. The next five are kept in list order, so Failed, the
    // sixth that needs attention, is left out.
    for (const char* w : {"Running", "Pending", "CrashLoopBackOff", "Completed", "Error", "Unknown",
                          "ContainerCreating", "Failed"})
        s.lists[ResourceKind::Pods].push_back(pod(std::string("p-") + w, w));
    const auto f = figures_of(s);
    std::vector<std::string> names;
    for (const auto* r : f.attention_pods) names.push_back(r->status);
    EXPECT_EQ(names, (std::vector<std::string>{"Pending", "CrashLoopBackOff", "Error", "Unknown", "ContainerCreating"}));

    // The match is on the exact word, including case and spaces. Anything unknown, even an empty
    // status, counts as needing attention rather than being hidden.
    for (const auto& [word, attention] : std::vector<std::pair<std::string, bool>>{{"Succeeded", false},
                                                                                  {"Completed", false},
                                                                                  {"Running", false},
                                                                                  {"running", true},
                                                                                  {"Running ", true},
                                                                                  {"CompletedX", true},
                                                                                  {"", true}})
        EXPECT_EQ(needs_attention(pod("x", word)), attention) << "'" << word << "'";
}

TEST(OverviewFigures, NamespaceOrder) {
    struct Case {
        std::vector<std::pair<std::string, int>> pods;
        std::vector<NamespacePods> expected;
    };
    // The highest count comes first and equal counts go by name, so api precedes web and "a"
    // precedes "ab". Only six namespaces are kept: of the eight in the last case, n2 and n1 fall
    // away.
    std::vector<Case> cases{
        {{{"web", 5}, {"api", 5}, {"batch", 9}}, {{"batch", 9}, {"api", 5}, {"web", 5}}},
        {{{"ab", 2}, {"a", 2}}, {{"a", 2}, {"ab", 2}}},
        {{{"n1", 1}, {"n2", 2}, {"n3", 3}, {"n4", 4}, {"n5", 5}, {"n6", 6}, {"n7", 7}, {"n8", 8}},
         {{"n8", 8}, {"n7", 7}, {"n6", 6}, {"n5", 5}, {"n4", 4}, {"n3", 3}}},
    };
    for (const auto& c : cases) {
        std::vector<ResourceRow> pods;
        for (const auto& [ns, n] : c.pods)
            for (int i = 0; i < n; ++i) pods.push_back(pod(ns + std::to_string(i), "Running", ns));
        EXPECT_EQ(namespace_pod_counts(pods), c.expected);
    }
    // Pods without a namespace count under "default" with the real ones.
    std::vector<ResourceRow> pods{pod("a", "Running", std::nullopt), pod("b", "Running", "default")};
    EXPECT_EQ(namespace_pod_counts(pods), (std::vector<NamespacePods>{{"default", 2}}));

    kube::ClusterSnapshot empty;
    EXPECT_TRUE(figures_of(empty).namespace_pods.empty());
    // With no pods the maximum is 1 and not 0, which keeps it usable as a divisor for bar lengths.
    EXPECT_EQ(figures_of(empty).namespace_pods_max, 1);
}

TEST(OverviewFigures, NodeColumnsAndAverages) {
    const auto th = ui::build_palette(true);
    kube::ClusterSnapshot s;
    auto& nodes = s.lists[ResourceKind::Nodes];
    // A column's peak is the larger of CPU and memory, here 88 over 40. Danger starts at exactly
    // 88, so node b at 87.9 keeps the colour of its position.
    nodes.push_back(node("a", usage(40, 88)));                 // danger
    nodes.push_back(node("b", usage(40, 87.9f)));              // position colour
    nodes.push_back(node("c", std::nullopt));                  // no usage: 0
    nodes.push_back(node("d", usage(std::nanf(""), 30)));      // memory when CPU is not a number
    // Brings the total to 12 nodes. Only the first eight get a column, while node_count still
    // reports all 12.
    for (int i = 0; i < 8; ++i) nodes.push_back(node("n" + std::to_string(i), usage(10, 10)));
    const auto f = figures_of(s);
    ASSERT_EQ(f.node_bars.size(), 8u);
    EXPECT_EQ(f.node_count, 12u);
    EXPECT_FLOAT_EQ(f.node_bars[0].peak, 88);
    EXPECT_EQ(f.node_bars[0].color, th.color(21));
    EXPECT_EQ(f.node_bars[1].color, th.color(22));
    EXPECT_FLOAT_EQ(f.node_bars[2].peak, 0);
    EXPECT_FLOAT_EQ(f.node_bars[3].peak, 30);
    EXPECT_EQ(f.node_bars[5].color, th.color(23));  // position 5 wraps to the first colour, accent_soft

    // A snapshot with nodes but no usage: averages and the short series at 0.
    kube::ClusterSnapshot bare;
    bare.lists[ResourceKind::Nodes] = {node("x", std::nullopt)};
    // A history of a single sample still gives a series of two points, both 0 here.
    const std::vector<UsageSample> one(1);
    const auto g = figures_of(bare, &one);
    EXPECT_EQ(g.avg_cpu_pct, 0);
    EXPECT_EQ(g.memory_series, (std::vector<float>{0, 0}));
    EXPECT_FALSE(g.empty);
}

// A small node at half its CPU and a big one at a quarter: the gauges read
// the share of the cluster's capacity in use (12 of 40 cores, 30), which
// their captions spell out, and not the mean of the two percentages (37.5);
// without a capacity in the summary, the mean. Disk has no capacity to weigh
// by: the mean.
TEST(OverviewFigures, CpuAndMemoryAreTheShareOfTheCapacityInUse) {
    kube::ClusterSnapshot s;
    s.summary.cpu_cores = 40;
    s.summary.memory_gib = 160;
    s.lists[ResourceKind::Nodes] = {node("small", kube::RowUsage{50, 40, 60, 4, 0, 19.2f}),
                                    node("big", kube::RowUsage{25, 70, 30, 8, 0, 89.6f}),
                                    node("quiet", std::nullopt)};
    // Cores are 4 + 8 = 12 of 40, or 30%, and memory is 19.2 + 89.6 = 108.8 of 160 GiB, or 68%.
    // Disk is (40 + 70) / 2 = 55: the node without usage is left out of the mean, which would drop
    // to about 36.7 if it counted as 0.
    const auto f = figures_of(s);
    EXPECT_FLOAT_EQ(f.used_cores, 12);
    EXPECT_FLOAT_EQ(f.used_memory_gib, 108.8f);
    EXPECT_FLOAT_EQ(f.avg_cpu_pct, 30);
    EXPECT_FLOAT_EQ(f.avg_memory_pct, 68);
    EXPECT_FLOAT_EQ(f.avg_disk_pct, 55);
    EXPECT_EQ(overview::percent_whole(f.avg_memory_pct), "68%");
    EXPECT_EQ(usage_sample_of(s).cpu_percent, f.avg_cpu_pct) << "the history draws the same figure";
    EXPECT_EQ(usage_sample_of(s).memory_percent, f.avg_memory_pct);

    // 81 of 110 GiB in use is caution, whatever the mean of a big node at 80 %
    // and a small one at 10 % would say.
    const auto th = ui::build_palette(true);
    s.summary.memory_gib = 110;
    s.lists[ResourceKind::Nodes] = {node("big", kube::RowUsage{0, 0, 80, 0, 0, 80}),
                                    node("small", kube::RowUsage{0, 0, 10, 0, 0, 1})};
    const auto g = figures_of(s);
    // 81 / 110 is 73.6%, between the limits of 70 and 88. The plain mean of 45 would have shown
    // the calm tone of slot 19.
    EXPECT_NEAR(g.avg_memory_pct, 73.636f, 1e-3);
    EXPECT_EQ(usage_tone(g.avg_memory_pct, th), th.color(overview::kCaution));

    // A capacity of 0 cannot be divided by, so the figure falls back to the mean, (80 + 10) / 2 =
    // 45.
    s.summary.cpu_cores = s.summary.memory_gib = 0;
    EXPECT_FLOAT_EQ(figures_of(s).avg_memory_pct, 45);
}

TEST(OverviewFigures, SeriesFollowTheHistory) {
    kube::ClusterSnapshot s;
    s.lists[ResourceKind::Nodes] = {node("a", usage(20, 40, 60))};
    s.summary.pods_running = 7;
    s.summary.warnings = 3;
    // Without a history each series is the current figure twice, a flat line. Usage comes from the
    // nodes, pods and warnings from the summary.
    const auto flat = figures_of(s);
    EXPECT_EQ(flat.memory_series, (std::vector<float>{40, 40}));
    EXPECT_EQ(flat.disk_series, (std::vector<float>{60, 60}));
    EXPECT_EQ(flat.running_pods_series, (std::vector<float>{7, 7}));
    EXPECT_EQ(flat.warnings_series, (std::vector<float>{3, 3}));

    // A longer history passes through whole, oldest first. The node's current 20% CPU is not
    // appended: the last point is the ring's own 39.
    std::vector<UsageSample> ring(40);
    for (std::size_t i = 0; i < ring.size(); ++i) ring[i].cpu_percent = static_cast<float>(i);
    const auto f = figures_of(s, &ring);
    ASSERT_EQ(f.cpu_series.size(), 40u);
    EXPECT_EQ(f.cpu_series.front(), 0);
    EXPECT_EQ(f.cpu_series.back(), 39);
}

TEST(OverviewFigures, StateFlagsAndBoundedLists) {
    kube::ClusterSnapshot none;
    // The same bare snapshot reads as loading while a load runs and as no data once none does; the
    // two flags are not set together.
    EXPECT_TRUE(figures_of(none, nullptr, true).loading);
    EXPECT_FALSE(figures_of(none, nullptr, true).no_data);
    EXPECT_TRUE(figures_of(none, nullptr, false).no_data);

    kube::ClusterSnapshot nodes_only;
    nodes_only.lists[ResourceKind::Nodes] = {node("a", std::nullopt), node("b", std::nullopt), node("c", std::nullopt)};
    // Nodes count as content even without usage and while a load is still running.
    EXPECT_FALSE(figures_of(nodes_only, nullptr, true).empty);

    kube::ClusterSnapshot events;
    // Events are capped at 16 from the front of the list, so the last one kept is e15. A shorter
    // list is returned as it is, not padded.
    for (int i = 0; i < 20; ++i) {
        ResourceRow e;
        e.id = "e" + std::to_string(i);
        events.lists[ResourceKind::Events].push_back(e);
    }
    const auto f = figures_of(events);
    ASSERT_EQ(f.recent_events.size(), 16u);
    EXPECT_EQ(f.recent_events[15]->id, "e15");
    events.lists[ResourceKind::Events].resize(3);
    EXPECT_EQ(figures_of(events).recent_events.size(), 3u);

    const auto th = ui::build_palette(true);
    EXPECT_EQ(figures_of(none).skeleton_color, ui::alpha_times(th.color(5), 0.09f));
    // figures_of is fixed to the other palette, so the light one has to go through
    // overview_figures directly. The same slot is used with a weaker alpha, 0.075 instead of 0.09.
    const auto light = ui::build_palette(false);
    OverviewInputs in;
    in.snapshot = &none;
    EXPECT_EQ(overview_figures(in, light).skeleton_color, ui::alpha_times(light.color(5), 0.075f));
}

TEST(OverviewFigures, TonesAndTexts) {
    const auto th = ui::build_palette(true);
    // Each limit belongs to the higher band: below 70 is slot 19, from 70 to just under 88 is slot
    // 26, and 88 and up is slot 21. A NaN fails every ordered comparison and ends in slot 19, so a
    // missing reading raises no alarm.
    EXPECT_EQ(usage_tone(69.99f, th), th.color(19));
    EXPECT_EQ(usage_tone(70, th), th.color(26));
    EXPECT_EQ(usage_tone(87.99f, th), th.color(26));
    EXPECT_EQ(usage_tone(88, th), th.color(21));
    EXPECT_EQ(usage_tone(std::numeric_limits<float>::quiet_NaN(), th), th.color(19));

    using namespace overview;
    // The amount in use keeps one decimal while the capacity is rounded to a whole number, so 3.5
    // reads as 4. A plain zero is written without a decimal.
    EXPECT_EQ(cpu_caption(2.3f, 3.5), "2.3 / 4 vCPU");
    EXPECT_EQ(memory_caption(0, 0), "0 / 0 GiB");
    EXPECT_EQ(percent_one_decimal(37.46f), "37.5%");
    // Rounding may carry over to 100.0%. This format keeps its decimal even for zero, while
    // percent_whole turns a small load such as 0.3 into 0%.
    EXPECT_EQ(percent_one_decimal(99.96f), "100.0%");
    EXPECT_EQ(percent_one_decimal(0), "0.0%");
    EXPECT_EQ(percent_whole(63.4f), "63%");
    EXPECT_EQ(percent_whole(0.3f), "0%");
}

}  // namespace
}  // namespace kelmo::app
