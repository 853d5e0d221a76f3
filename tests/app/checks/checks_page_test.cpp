// The checks page over a fed snapshot: grades, the severity pills, the empty
// state, the cached rows and their scroll place, and opening a finding.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include "app/records/checks_page_state.h"
#include "app/views/cluster_tools/cluster_tools.h"
#include "app/workspace/workspace_fixture.h"

namespace kelmo::app::test {
namespace {

using kube::ResourceKind;
using std::chrono::milliseconds;

// The scores sit on both sides of the 90 and 60 limits: 90 is still an A and 89 a B, 60 a D and 59
// an E. E and F share a background, so only the letter tells them apart, and C alone has dark
// text.
TEST(ChecksPage, GradesAndQueries) {
    struct Case {
        std::uint8_t score;
        char letter;
        gui::Hsla bg, text;
    };
    for (const Case& c : std::vector<Case>{{100, 'A', gui::rgb(0x16a34a), gui::rgb(0xffffff)},
                                           {90, 'A', gui::rgb(0x16a34a), gui::rgb(0xffffff)},
                                           {89, 'B', gui::rgb(0x65a30d), gui::rgb(0xffffff)},
                                           {70, 'C', gui::rgb(0xf5c518), gui::rgb(0x111111)},
                                           {60, 'D', gui::rgb(0xe06832), gui::rgb(0xffffff)},
                                           {59, 'E', gui::rgb(0xe5484d), gui::rgb(0xffffff)},
                                           {49, 'F', gui::rgb(0xe5484d), gui::rgb(0xffffff)}}) {
        const Grade g = grade_of(c.score);
        EXPECT_EQ(g.letter, c.letter) << int(c.score);
        EXPECT_EQ(g.background, c.bg) << int(c.score);
        EXPECT_EQ(g.text, c.text) << int(c.score);
    }
    EXPECT_EQ(normalise_check_query("  Web \t"), "web");
    // Only ASCII letters are lowercased: B becomes b, while Ä stays as it is.
    EXPECT_EQ(normalise_check_query("ÄB"), "Äb");
}

TEST(ChecksPage, RowsListEveryHeaderUnlessAQueryMissesIt) {
    auto report = std::make_shared<kube::ChecksReport>();
    kube::CheckSection a, b;
    a.kind = ResourceKind::Pods;
    // Both findings belong to the same object and share the key k1, so a key alone doesn't
    // identify a finding row.
    a.findings = {{"web", "k1", "No probes", "shop", "app", kube::Severity::Warning, ResourceKind::Pods},
                  {"web", "k1", "No resource limits", "shop", "app", kube::Severity::Info, ResourceKind::Pods}};
    b.kind = ResourceKind::ConfigMaps;
    b.findings = {{"cfg", "k2", "Not used by any pod", "shop", std::nullopt, kube::Severity::Info, ResourceKind::ConfigMaps}};
    report->sections = {a, b};
    // No finding reaches Error, yet both headers stay with a count of 0. A severity limit hides
    // findings, not sections.
    auto rows = build_check_rows(report, kube::Severity::Error, "");
    EXPECT_EQ(rows.rows, (std::vector<CheckRowRef>{{false, 0, 0, 0}, {false, 1, 0, 0}}));
    rows = build_check_rows(report, kube::Severity::Info, "");
    // In a header row the third value is the number of findings shown, and in a finding row it is
    // the index within its section. The fourth numbers the findings across sections, so cfg is
    // finding 0 of section 1 but number 2 overall.
    EXPECT_EQ(rows.rows, (std::vector<CheckRowRef>{{false, 0, 2, 0}, {true, 0, 0, 0}, {true, 0, 1, 1}, {false, 1, 1, 0},
                                                   {true, 1, 0, 2}}));
    rows = build_check_rows(report, kube::Severity::Info, "cfg");
    // A query, unlike the severity, drops a section without matches along with its header. The
    // running number counts only what is shown, so cfg is now 0.
    EXPECT_EQ(rows.rows, (std::vector<CheckRowRef>{{false, 1, 1, 0}, {true, 1, 0, 0}}));
    EXPECT_TRUE(build_check_rows(report, kube::Severity::Info, "nothing").rows.empty());
}

// Config maps that no pod uses: one Info finding each.
kube::ClusterSnapshot unused_config_maps(int n, std::string context = "prod") {
    kube::ClusterSnapshot s;
    s.summary.context = std::move(context);
    for (int i = 0; i < n; ++i) {
        kube::ResourceRow r;
        r.kind = ResourceKind::ConfigMaps;
        // Starting at 100 keeps the numbers at three digits for up to 900 maps, so sorting by name
        // gives the order in which they were made.
        r.name = "cfg-" + std::to_string(100 + i);
        r.ns = "shop";
        r.id = "uid-" + r.name;
        s.lists[ResourceKind::ConfigMaps].push_back(r);
    }
    // One running pod gives the report a second section. It is also why three config maps make "4
    // resources" and 28 of them make 30 rows.
    kube::ResourceRow pod;
    pod.kind = ResourceKind::Pods;
    pod.name = "p";
    pod.ns = "shop";
    pod.id = "uid-p";
    pod.status = "Running";
    s.lists[ResourceKind::Pods].push_back(pod);
    s.summary.pods = 1;
    return s;
}

class ChecksViewTest : public WorkspaceTest {
protected:
    // Opens the page and answers its newest load with the snapshot. Time has to advance before the
    // last draw for the result to be applied.
    gui::TestWindow open_checks(kube::ClusterSnapshot s) {
        auto w = open();
        act([](Workspace& x, auto& c) { x.set_view(c, ResourceKind::Checks); });
        w.draw();
        loads->send(loads->loads.size() - 1, std::move(s));
        t->advance(milliseconds(100));
        w.draw();
        return w;
    }
};

TEST_F(ChecksViewTest, ColdLoadingShowsTheSkeletonThenTheReport) {
    auto w = open();
    act([](Workspace& x, auto& c) { x.set_view(c, ResourceKind::Checks); });
    w.draw();
    EXPECT_TRUE(w.find("checks-skeleton")) << w.dump();
    // The severity pills are there during loading too, beside the skeleton and before any report
    // is cached.
    EXPECT_TRUE(w.find("checks-sev#2"));
    EXPECT_FALSE(read().kb.checks.report_cache);

    loads->send(0, unused_config_maps(3));
    t->advance(milliseconds(100));
    w.draw();
    EXPECT_FALSE(w.find("checks-skeleton"));
    // Three Info findings leave the score at 100, so unused config maps cost no points.
    EXPECT_TRUE(w.has_text("Score 100")) << w.dump();
    EXPECT_TRUE(w.has_text("4 resources"));
    // The legend shows every severity, a zero count too, in this order.
    for (const char* entry : {"0 Errors", "0 Warnings", "3 Info"}) EXPECT_TRUE(w.has_text(entry)) << entry;
}

TEST_F(ChecksViewTest, SeverityPillsAndTheEmptyState) {
    auto w = open_checks(unused_config_maps(3));
    EXPECT_TRUE(w.find("finding#0"));
    // Pill 2 is the errors-only level, the same number that KELMO_CHECKS=error sets at start-up.
    w.click("checks-sev#2");
    EXPECT_EQ(read().kb.checks_severity, 2);
    w.draw();
    // Only errors: headers remain with no findings under the config maps.
    EXPECT_TRUE(w.has_text("ConfigMaps")) << w.dump();
    EXPECT_FALSE(w.has_text("Nothing to show"));
    // Each section's grade badge under an id of its own.
    const auto& sections = read().kb.checks.report_cache->report->sections;
    // The loop below would prove nothing over an empty list, so both the pod and the config map
    // sections must exist first.
    ASSERT_GE(sections.size(), 2u);
    for (std::size_t g = 0; g < sections.size(); ++g)
        EXPECT_EQ(w.text("check-grade#" + std::to_string(g)),
                  fmt::format("{} {}", grade_of(sections[g].score).letter, sections[g].score));

    act([](Workspace& x, auto& c) {
        // A text query that matches nothing removes the headers as well, and only then does the
        // empty state appear.
        x.filter_text = "no such thing";
        c.notify();
    });
    w.draw();
    EXPECT_TRUE(w.has_text("Nothing to show"));
    EXPECT_TRUE(w.find("checks-grade"));  // the score card stays
}

TEST_F(ChecksViewTest, AShrinkingRefreshKeepsTheListPlace) {
    [[maybe_unused]] auto w = open_checks(unused_config_maps(60));
    // The refresh lands and the page rebuilds its rows before any layout clamps the place.
    ws.update([](Workspace& x, WorkspaceCx& c) {
        // With 60 config maps there are 62 rows, so row 40 is a valid place now but lies past the
        // end after the refresh.
        x.kb.checks.list.scroll_to({40, 3});
        const std::uint64_t generation = x.snapshot_generation;
        x.apply_snapshot_result(c, generation, unused_config_maps(28), false);
        // Rebuilding here, in the same update and with no draw between, shows that the rebuild
        // itself corrects the place and doesn't rely on layout.
        x.refresh_check_rows();
    });
    const auto& st = read().kb.checks;
    const std::size_t count = st.rows_cache->rows->rows.size();
    ASSERT_EQ(count, 30u);  // the two section headers and 28 findings
    // Row 40 is brought back to the last of the 30 rows, index 29, and the 3 px offset within the
    // row is kept.
    EXPECT_EQ(st.list.logical_scroll_top().item, count - 1);
    EXPECT_EQ(st.list.logical_scroll_top().offset, 3);

    // A new minimum severity goes back to the top.
    act([](Workspace& x, auto&) {
        // Row 10 would still be checked against a fresh list, so ending at 0 shows a deliberate
        // reset on a severity change and not a clamp to the end.
        x.kb.checks.list.scroll_to({10, 0});
        x.kb.checks_severity = 1;
        x.refresh_check_rows();
    });
    EXPECT_EQ(read().kb.checks.list.logical_scroll_top().item, 0u);
}

TEST_F(ChecksViewTest, OpeningAFindingSelectsItsObject) {
    [[maybe_unused]] auto w = open_checks(unused_config_maps(3));
    // The config maps form the last section. A finding's key is the id of its object, which is
    // what lets the selection find the row.
    const std::string key = read().kb.checks.rows_cache->rows->report->sections.back().findings.front().key;
    act([&](Workspace& x, auto& c) { x.open_tool_row(c, ResourceKind::ConfigMaps, key); });
    EXPECT_EQ(read().view, ResourceKind::Checks);
    // The view stays on Checks, so the kind of the selected row is stored separately. Without it
    // the key could not be looked up in the right list.
    EXPECT_EQ(read().kb.tool_row_kind, ResourceKind::ConfigMaps);
    EXPECT_EQ(read().selected_key, key);
    ASSERT_TRUE(read().selected_resource());
    EXPECT_EQ(read().selected_resource()->id, key);
    // A row of another kind clears the selection first; off a tool page the view follows the kind.
    act([](Workspace& x, auto& c) { x.open_tool_row(c, ResourceKind::Pods, "uid-p"); });
    EXPECT_EQ(read().selected_resource()->id, "uid-p");
    // Overview is not a tool page, so opening the same finding from here moves the view to
    // ConfigMaps.
    act([](Workspace& x, auto& c) { x.set_view(c, ResourceKind::Overview); });
    act([&](Workspace& x, auto& c) { x.open_tool_row(c, ResourceKind::ConfigMaps, key); });
    EXPECT_EQ(read().view, ResourceKind::ConfigMaps);
    EXPECT_EQ(read().selected_key, key);
}

TEST_F(ChecksViewTest, StartUpSeverity) {
    // The value is matched with its case: "ERROR" isn't recognised and leaves the severity at 0,
    // which shows everything.
    for (const auto& [value, expected] : std::vector<std::pair<const char*, int>>{{"error", 2}, {"warn", 1}, {"ERROR", 0}}) {
        // The variables live for one pass of the loop, and each pass opens a new workspace, since
        // the severity is taken from the environment at start-up.
        ScopedEnv env("KELMO_CHECKS", value);
        ScopedEnv view("KELMO_VIEW", "checks");
        [[maybe_unused]] auto w = open();
        EXPECT_EQ(read().kb.checks_severity, expected) << value;
        EXPECT_EQ(read().view, ResourceKind::Checks);
    }
}

}  // namespace
}  // namespace kelmo::app::test
