// The dashboard in a headless window over a fed snapshot: texts, bounds and
// colours by id path, and the clicks that switch views.
#include <gtest/gtest.h>

#include <algorithm>

#include "app/views/overview/overview_figures.h"
#include "app/views/overview/overview_parts.h"
#include "app/workspace/usage_history.h"
#include "app/workspace/workspace_fixture.h"
#include "gui/window.h"
#include "ui/skeleton.h"
#include "ui/theme.h"

namespace kelmo::app::test {
namespace {

using kube::ResourceKind;
using kube::ResourceRow;

// Feeds a hand-made cluster to the workspace as the answer to its pending load, then checks what
// the dashboard draws and where its clicks lead. The row and snapshot builders make the data;
// open_fed opens a window, answers the newest load and draws, so most tests begin at a finished
// frame. The summary and the row lists are filled separately and disagree in places, which lets
// the expected texts tell which of the two a card reads. Tests about loading open the window unfed
// and send the data themselves, and the last test compares the demo cluster's texts with figures
// computed from the same snapshot.
ResourceRow row_of(ResourceKind kind, std::string id, std::string name, std::string status,
                   std::optional<std::string> ns = std::nullopt) {
    ResourceRow r;
    r.kind = kind;
    r.id = std::move(id);
    r.name = std::move(name);
    r.status = std::move(status);
    r.ns = std::move(ns);
    r.age = "5m";
    return r;
}

// Three nodes, pods in batch (9), api (5) and web (5) with a few unhealthy
// ones, and two events.
kube::ClusterSnapshot dashboard_snapshot() {
    kube::ClusterSnapshot s;
    s.summary.context = "prod";
    s.summary.server = "https://prod.example:6443";
    s.summary.version = "v1.30.1";
    s.summary.latency_ms = 11;
    // The summary says four nodes, three of them ready, while the list below holds three rows. The
    // header pill takes the summary ("3/4 Nodes Ready") and the utilization card counts rows ("3
    // nodes"), so evening out these numbers would hide a mix-up of the two sources.
    s.summary.nodes = 4;
    s.summary.nodes_ready = 3;
    s.summary.namespaces = 3;
    s.summary.cpu_cores = 3.5;
    s.summary.memory_gib = 16;
    auto& nodes = s.lists[ResourceKind::Nodes];
    const float peaks[] = {88, 2, 100};
    for (int i = 0; i < 3; ++i) {
        auto n = row_of(ResourceKind::Nodes, "node-" + std::to_string(i), "node-" + std::to_string(i) + ".zone-1", "Ready");
        // The third value is the peak shown on the node's bar. The fourth values add up to 0.7 +
        // 0.8 + 0.9 = 2.4 cores and the last ones to 2 + 2 + 2 = 6 GiB, the totals that the gauge
        // and chart texts are checked against.
        n.usage = kube::RowUsage{peaks[i] / 2, 0, peaks[i], 0.7f + i * 0.1f, 0, 2};
        nodes.push_back(n);
    }
    auto& pods = s.lists[ResourceKind::Pods];
    // Ids come from namespace, status and index, so web's first pending pod is
    // "uid-web-Pending-0", the key a row click has to select. A second call with the same
    // namespace and status would repeat ids.
    auto add = [&](const std::string& ns, int n, const std::string& status) {
        for (int i = 0; i < n; ++i) {
            const std::string name = ns + "-" + status + "-" + std::to_string(i);
            pods.push_back(row_of(ResourceKind::Pods, "uid-" + name, name, status, ns));
        }
    };
    add("batch", 9, "Running");
    add("api", 4, "Running");
    add("api", 1, "CrashLoopBackOff");
    add("web", 5, "Pending");
    s.summary.pods = pods.size();
    // Set by hand, so these must follow the add calls above: 9 + 4 running, 5 pending and 1
    // crashing make the 19 rows.
    s.summary.pods_running = 13;
    s.summary.pods_pending = 5;
    s.summary.pods_failed = 1;
    auto& events = s.lists[ResourceKind::Events];
    auto warn = row_of(ResourceKind::Events, "ev-1", "BackOff · Pod/x", "Warning");
    warn.message = "Back-off restarting";
    // The status is lower-case while the other event says "Warning". That difference is what the
    // exact-case colour check relies on; the summary counts one warning, not two.
    auto normal = row_of(ResourceKind::Events, "ev-2", "Pulled · Pod/y", "warning");
    normal.message = "";
    events = {warn, normal};
    s.summary.warnings = 1;
    return s;
}

// Adds feeding to the workspace fixture. A test that calls open() alone sees the loading state,
// one that calls open_fed sees the finished one.
class OverviewTest : public WorkspaceTest {
protected:
    gui::TestWindow open_fed(kube::ClusterSnapshot s) {
        auto w = open();
        // The last load belongs to the window just opened; tests that open a window per case in a
        // loop could not use a fixed index. There must be at least one pending load, or the index
        // would wrap below zero.
        loads->send(loads->loads.size() - 1, std::move(s));
        // The answer is handled as the test clock moves, and the draw after it puts the new state
        // into the frame that the finds and clicks work on.
        t->advance(std::chrono::milliseconds(100));
        w.draw();
        return w;
    }
    ui::KelmoTheme theme() { return ui::KelmoTheme::global(t->app()); }
};

TEST_F(OverviewTest, LoadingShowsSkeletonsThenFigures) {
    auto w = open();
    ASSERT_EQ(read().view, ResourceKind::Overview);
    EXPECT_TRUE(read().loading);
    EXPECT_TRUE(w.find("overview-scroll")) << w.dump();
    EXPECT_FALSE(w.find("attn-pill"));
    EXPECT_FALSE(w.find("overview-nodes-pill"));
    // Before the first answer there are no pods, which must not be taken for a cluster in which
    // every pod is healthy.
    EXPECT_FALSE(w.has_text("Every pod in this cluster is healthy."));

    loads->send(0, dashboard_snapshot());
    t->advance(std::chrono::milliseconds(100));
    w.draw();
    // Six pods are not Running (one crashing, five pending), yet the pill says five, and the
    // column test finds attention rows up to #4 and no #5: both stop at five.
    EXPECT_EQ(w.text("attn-pill"), "5 Alerts") << w.dump();
    EXPECT_EQ(w.text("overview-nodes-pill"), "3/4 Nodes Ready");
    EXPECT_EQ(w.text("overview-ns-pill"), "3 Namespaces");
    EXPECT_EQ(w.text("overview-version"), "v1.30.1 \u00b7 11ms");
    EXPECT_TRUE(w.has_text("https://prod.example:6443"));
    // text() joins the texts of an element without a separator, and the adjacent literals are
    // joined the same way by the compiler. The capacity of 3.5 cores is shown as 4, the 2.4 in use
    // keeps its decimal.
    EXPECT_EQ(w.text("gauge-cpu"), "CPU" "2.4 / 4 vCPU");
    EXPECT_EQ(w.text("spark-pods > spark-value"), "13 / 19");
    // Node names are cut at the first dot: "node-0.zone-1" is drawn as "node-0".
    EXPECT_EQ(w.text("node-util"), "Node Utilization" "3 nodes \u00b7 peak mem/cpu" "88%node-0" "2%node-1" "100%node-2");
}

TEST_F(OverviewTest, ColumnsAndRowsDrawTheirFigures) {
    auto w = open_fed(dashboard_snapshot());
    const auto th = theme();
    // Namespaces by count, ties by name.
    EXPECT_EQ(w.text("ns-bar#0"), "9batch");
    EXPECT_EQ(w.text("ns-bar#1"), "5api");
    EXPECT_EQ(w.text("ns-bar#2"), "5web");
    // Fills: the hot node in danger, the 2 % node at the 4 % floor, the full one filling its track.
    auto fill_height = [&](const std::string& bar) {
        auto fill = w.find(bar + " > bar-fill");
        EXPECT_TRUE(fill) << bar;
        return fill ? fill->bounds.size.height : 0.f;
    };
    // The 100 % node fills its track, so its height serves as the scale for the other fills. Using
    // it for the namespace bar as well relies on both cards having tracks of the same height: 5 of
    // batch's 9 pods is 5/9 of it.
    const float full = fill_height("node-bar#2");
    EXPECT_NEAR(fill_height("node-bar#1"), 0.04f * full, 1.0f);
    EXPECT_NEAR(fill_height("ns-bar#1"), 5.f / 9.f * full, 1.0f);
    EXPECT_EQ(w.find("node-bar#0 > bar-value")->text_color, th.color(21));
    EXPECT_EQ(w.find("node-bar#1 > bar-value")->text_color, th.color(22));

    // Attention rows in list order; the stream's type colours are exact-case.
    EXPECT_EQ(w.text("attn-pod#0"), "api-CrashLoopBackOff-0api \u00b7 5mCrashLoopBackOff");
    EXPECT_TRUE(w.find("attn-pod#4"));
    EXPECT_FALSE(w.find("attn-pod#5"));
    EXPECT_EQ(w.text("obs-evt#0"), "5mWarningBack-off restarting");
    EXPECT_EQ(w.find("obs-evt#0 > evt-type")->text_color, gui::hsla(0.047325f, 1.0f, 0.682353f, 1.0f));
    EXPECT_EQ(w.find("obs-evt#1 > evt-type")->text_color, gui::hsla(0.41939f, 0.651064f, 0.539216f, 1.0f));
    EXPECT_EQ(w.text("spark-warn > spark-value"), "1");
    EXPECT_EQ(w.find("spark-warn > spark-value")->text_color, th.color(21));
    EXPECT_EQ(w.find("spark-pods > spark-value")->text_color, th.color(26));
}

TEST_F(OverviewTest, HealthyAndEmptyStates) {
    // Only the row statuses change; the summary still counts five pending and one failed pod. "All
    // Healthy" therefore has to come from the rows.
    auto s = dashboard_snapshot();
    for (auto& p : s.lists[ResourceKind::Pods]) p.status = "Running";
    auto w = open_fed(s);
    EXPECT_EQ(w.text("attn-pill"), "All Healthy");
    EXPECT_TRUE(w.find("attn-healthy"));

}

// No server address or version, no node rows and no pod rows, with pods in the
// summary: the chip names the kubeconfig, the subtitle is left out, and the
// namespace card counts from the summary over "No pods".
TEST_F(OverviewTest, HeaderFallbacksAndACardWithoutPodRows) {
    auto s = dashboard_snapshot();
    s.summary.server.clear();
    s.summary.version.clear();
    // With the rows gone too, the pods still in the summary are what separates this case from a
    // load that brought nothing: the pill is drawn here and absent there.
    s.summary.nodes = s.summary.nodes_ready = 0;
    s.lists[ResourceKind::Nodes].clear();
    s.lists[ResourceKind::Pods].clear();
    auto w = open_fed(s);
    EXPECT_TRUE(w.has_text("~/.kube/config")) << w.dump();
    EXPECT_FALSE(w.find("overview-version"));
    EXPECT_EQ(w.text("overview-nodes-pill"), "0/0 Nodes Ready");
    EXPECT_EQ(w.text("ns-pods"), "Pods by Namespace" "19 total pods" "No pods");
    EXPECT_EQ(w.text("node-util"), "Node Utilization" "0 nodes \u00b7 peak mem/cpu");
    EXPECT_EQ(w.text("attn-pill"), "All Healthy");
}

TEST_F(OverviewTest, FinishedEmptyLoadShowsNoPillsOrRows) {
    // Nothing but the context is set. Loading is over, yet with no figures the page must claim
    // neither health nor "No pods"; the attention card itself stays.
    kube::ClusterSnapshot none;
    none.summary.context = "prod";
    auto w = open_fed(none);
    EXPECT_FALSE(read().loading);
    EXPECT_TRUE(w.find("attention")) << w.dump();
    EXPECT_FALSE(w.find("attn-pill"));
    EXPECT_FALSE(w.find("attn-healthy"));
    EXPECT_FALSE(w.find("overview-nodes-pill"));
    EXPECT_FALSE(w.has_text("No pods"));
}

TEST_F(OverviewTest, ClicksSwitchViews) {
    struct Case {
        std::string id;
        ResourceKind view;
    };
    for (const Case& c : std::vector<Case>{{"hero-pods-btn", ResourceKind::Pods},
                                           {"hero-deploys-btn", ResourceKind::Deployments},
                                           {"hero-nodes-btn", ResourceKind::Nodes},
                                           {"gauge-mem", ResourceKind::Nodes},
                                           {"gauge-cpu", ResourceKind::Nodes},
                                           {"spark-pods", ResourceKind::Pods},
                                           {"spark-warn", ResourceKind::Events},
                                           {"obs-events-link", ResourceKind::Events}}) {
        // A new window per case, since the click before has left the dashboard.
        auto w = open_fed(dashboard_snapshot());
        // Without a selection set beforehand, the check that the click clears it would pass for
        // nothing.
        act([](Workspace& x, auto&) { x.selected_key = "something"; });
        w.draw();
        w.click(c.id);
        EXPECT_EQ(read().view, c.view) << c.id;
        EXPECT_FALSE(read().selected_key) << c.id << ": set_view resets the selection";
    }
}

TEST_F(OverviewTest, RowClicksKeepTheViewStateAndSelectByKey) {
    struct Case {
        std::string id;
        ResourceKind view;
        std::string key;
    };
    // attn-pod#1 is the second unhealthy pod: #0 is api's crashing one, so #1 is web's first
    // pending pod.
    for (const Case& c : std::vector<Case>{{"node-bar#1", ResourceKind::Nodes, "node-1"},
                                           {"attn-pod#1", ResourceKind::Pods, "uid-web-Pending-0"},
                                           {"obs-evt#1", ResourceKind::Events, "ev-2"}}) {
        auto w = open_fed(dashboard_snapshot());
        // The filter text stands in for the view's state. A row click must change the view and the
        // selection and leave the filter as it was.
        act([](Workspace& x, auto&) { x.filter_text = "kept"; });
        w.draw();
        w.click(c.id);
        EXPECT_EQ(read().view, c.view) << c.id;
        EXPECT_EQ(read().selected_key, c.key) << c.id;
        EXPECT_EQ(read().filter_text, "kept") << c.id;
    }
    auto w = open_fed(dashboard_snapshot());
    // Third column, since api and web tie at five pods and go by name. The click opens the pods
    // and narrows them to that namespace.
    w.click("ns-bar#2");
    EXPECT_EQ(read().view, ResourceKind::Pods);
    EXPECT_EQ(read().namespace_selection, "web");
}

// While loading the plot holds the pulsing placeholder and the legend no
// values; once figures arrive the chart and the shares of the capacity in use.
TEST_F(OverviewTest, UsageChartCardShowsItsPlaceholderThenTheAverages) {
    auto w = open();
    ASSERT_TRUE(read().loading);
    w.draw();
    // The title, the period and the axis labels are the same in both states, so the two checks
    // differ just in the legend.
    const std::string frame = "Memory / Disk / CPU" "Live \u00b7 8s" "100%75%50%25%0%";
    EXPECT_EQ(w.text("usage-chart"), frame + "MemoryDiskCPU") << w.dump();
    const auto plot = w.find("usage-plot");
    const auto skeleton = w.find("usage-plot > usage-skeleton");
    ASSERT_TRUE(plot && skeleton) << w.dump();
    EXPECT_EQ(skeleton->bounds, plot->bounds);
    EXPECT_EQ(skeleton->background, gui::Fill(ui::alpha_times(ui::skeleton_color(theme()), 0.6f)));

    loads->send(0, dashboard_snapshot());
    t->advance(std::chrono::milliseconds(100));
    w.draw();
    EXPECT_FALSE(w.find("usage-plot > usage-skeleton"));
    // 6 of 16 GiB and 2.4 of 3.5 cores in use; no disk figures.
    EXPECT_EQ(w.text("usage-chart"), frame + "Memory37.5%Disk0.0%CPU68.6%");
    const auto& nodes = w.window().frame_nodes();
    // The chart draws no text, so it is recognised as a canvas node that covers exactly the plot's
    // bounds.
    EXPECT_TRUE(std::any_of(nodes.begin(), nodes.end(), [&](const gui::FrameNode& n) {
        return n.kind == "canvas" && n.bounds == w.find("usage-plot")->bounds;
    })) << "the chart fills the plot";
}

// On the demo cluster each gauge reads the ratio its caption spells out,
// and the namespace columns with the pods the card says it leaves out add up
// to the total it shows.
TEST_F(OverviewTest, DemoGaugesAndNamespaceColumnsAgreeWithTheirCaptions) {
    auto w = open();
    // Context 2 is the demo cluster, which the assertion on the summary's demo flag confirms
    // before its figures are relied on.
    act([](Workspace& x, WorkspaceCx& cx) {
        x.select_context(cx, 2);
        x.set_view(cx, ResourceKind::Overview);
    });
    t->advance(std::chrono::milliseconds(100));
    w.draw();
    const auto& snap = read().snapshot;
    ASSERT_TRUE(snap.summary.demo);
    OverviewInputs in;
    in.snapshot = &snap;
    // Computed from the snapshot and theme the window uses, so a difference from the drawn text
    // lies in the drawing and not in the data.
    const OverviewFigures f = overview_figures(in, theme());

    struct Gauge {
        const char* id;
        const char* label;
        float shown;
    };
    for (const Gauge& g : {Gauge{"gauge-mem", "Memory", f.avg_memory_pct}, Gauge{"gauge-cpu", "CPU", f.avg_cpu_pct}}) {
        SCOPED_TRACE(g.id);
        const std::string text = w.text(g.id).value_or("");
        // rfind with position 0 matches at the start alone, so this tests for a prefix.
        ASSERT_EQ(text.rfind(g.label, 0), 0u) << text;
        // "40.0 / 72 vCPU": the caption's own figures.
        const std::string caption = text.substr(std::string(g.label).size());
        // strtod stops at the first character that is not part of a number: "40.0 / 72 vCPU" gives
        // 40 here and 72 after the "/ ". 40 / 72 is 55.6 %, shown as 56 %.
        const double used = std::strtod(caption.c_str(), nullptr);
        const double capacity = std::strtod(caption.c_str() + caption.find("/ ") + 2, nullptr);
        ASSERT_GT(capacity, 0) << caption;
        EXPECT_EQ(overview::percent_whole(g.shown), overview::percent_whole(static_cast<float>(used / capacity * 100)))
            << caption;
    }
    EXPECT_EQ(w.text("gauge-cpu"), "CPU" "40.0 / 72 vCPU");
    EXPECT_EQ(overview::percent_whole(f.avg_cpu_pct), "56%");
    // The chart's legend and its newest point tell the same figure.
    EXPECT_NE(w.text("usage-legend").value_or("").find(overview::percent_one_decimal(f.avg_cpu_pct)), std::string::npos);
    EXPECT_EQ(usage_sample_of(snap).cpu_percent, f.avg_cpu_pct);

    const auto& pods = snap.rows(ResourceKind::Pods);
    std::uint64_t in_columns = 0;
    // Columns are numbered without gaps, so the first missing one ends the loop. stoull reads the
    // leading count and ignores the namespace behind it, as in "9batch".
    for (std::size_t i = 0; w.find("ns-bar#" + std::to_string(i)); ++i)
        in_columns += std::stoull(w.text("ns-bar#" + std::to_string(i)).value_or("0"));
    const std::string header = namespace_pods_caption(f);
    EXPECT_TRUE(w.has_text(header)) << w.dump();
    ASSERT_EQ(header.rfind(std::to_string(pods.size()) + " total pods", 0), 0u) << header;
    const auto more = header.find("\u00b7 ");
    // The middle dot takes two bytes in UTF-8 and the space one, so + 3 lands on the number: "1
    // more in staging" gives 1, and the columns must hold the other 13 of 14 pods. Without a dot
    // nothing is left out.
    const std::uint64_t rest = more == std::string::npos ? 0 : std::stoull(header.substr(more + 3));
    EXPECT_EQ(in_columns + rest, pods.size()) << header;
    EXPECT_EQ(snap.summary.pods, pods.size());
    EXPECT_EQ(header, "14 total pods \u00b7 1 more in staging");
}

}  // namespace
}  // namespace kelmo::app::test
