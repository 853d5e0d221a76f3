// Which columns a table of a given width keeps: descriptive columns give
// way first, widest first; NAME gives up its comfort before the state
// columns go; the last column standing is never dropped.
#include <gtest/gtest.h>

#include <cmath>
#include <span>
#include <string>
#include <vector>

#include "app/views/table/column_fit.h"
#include "app/views/table/page_measure.h"
#include "app/workspace/pane_layout.h"
#include "kube/catalog/column_sets.h"
#include "gui/test_app.h"
#include "kube/demo/demo_snapshot.h"
#include "kube/resource_kind.h"
#include "ui/init_ui.h"

namespace kelmo::app::test {
namespace {

using kube::ResourceKind;

std::vector<TableViewColumn> defaults(ResourceKind kind) {
    std::vector<TableViewColumn> out;
    const auto columns = kube::builtin_columns(kind);
    for (std::size_t i = 0; i < columns.size(); ++i)
        out.push_back({std::string(columns[i].title), i, columns[i].width});
    return out;
}

std::string titles(const std::vector<TableViewColumn>& columns) {
    std::string out;
    for (const auto& c : columns) out += (out.empty() ? "" : ",") + c.title;
    return out;
}

float need(const std::vector<TableViewColumn>& columns) {
    float n = 0;
    for (const auto& c : columns) n += c.width + kColumnGap;
    return n;
}

TEST(ColumnFit, StateColumnsOutlastTheOthersAndNameKeepsItsShare) {
    struct Case {
        ResourceKind kind;
        float table_width;  // the width the root view gives the table
        const char* kept;
    };
    // 644: a 900 px window with the sidebar open; 360: with the inspector docked beside the table.
    const std::vector<Case> cases{
        {ResourceKind::Pods, 1184, "Restarts,Node,Usage,Status,Age"},
        {ResourceKind::Pods, 644, "Restarts,Status,Age"},
        {ResourceKind::Deployments, 644, "Ready,Status,Age"},
        {ResourceKind::Services, 644, "Type,Ports,Age"},
        {ResourceKind::Nodes, 644, "CPU,Status,Age"},
        {ResourceKind::Events, 644, "Count,Type,Age"},
        {ResourceKind::Events, 800, "Reason,Count,Type,Age"},
        {ResourceKind::Services, 360, "Type"},
        {ResourceKind::Pods, 360, "Status"},
    };
    for (const auto& c : cases) {
        const float room = c.table_width - kTableChromeWidth;
        const auto kept = fit_columns(defaults(c.kind), room);
        EXPECT_EQ(titles(kept), c.kept) << kube::kind_byte(c.kind) << " at " << c.table_width;
        const bool all = kept.size() == defaults(c.kind).size();
        EXPECT_GE(room - need(kept), all ? 0.f : kNameMinWidth) << "NAME keeps its share";
    }
}

TEST(ColumnFit, TheLastColumnStaysAndAnUnknownRoomKeepsEverything) {
    const std::vector<TableViewColumn> wide{{"Status", 0, 300}, {"Age", 1, 64}};
    EXPECT_EQ(titles(fit_columns(wide, 200)), "Status") << "clipped rather than gone";
    EXPECT_EQ(titles(fit_columns(defaults(ResourceKind::Pods), 0)), "Restarts,Node,Usage,Status,Age");
    EXPECT_TRUE(fit_columns({}, 100).empty());
    // Short names ask for less: deployments keep UP-TO-DATE at 900 px.
    EXPECT_EQ(titles(fit_columns(defaults(ResourceKind::Deployments), 572, 122)), "Ready,Up-to-date,Status,Age");
    EXPECT_EQ(titles(fit_columns(defaults(ResourceKind::Deployments), 572, 20)), "Ready,Up-to-date,Status,Age")
        << "never less than NAME's minimum";
    // Equal widths: the later descriptive column goes first.
    const std::vector<TableViewColumn> twins{{"One", 0, 100}, {"Two", 1, 100}, {"Age", 2, 64}};
    EXPECT_EQ(titles(fit_columns(twins, 74 + 110 + kNameComfortWidth)), "One,Age");
}

TableViewColumn measured(std::string title, float width, float content, bool fixed = false) {
    TableViewColumn c;
    c.title = std::move(title);
    c.width = width;
    c.content = content;
    c.fixed = fixed;
    return c;
}

TableViewColumn essential(TableViewColumn c, float kept) {
    c.essential = kept;
    return c;
}

std::string widths(const std::vector<TableViewColumn>& columns) {
    std::string out;
    for (const auto& c : columns) out += (out.empty() ? "" : ",") + c.title + "=" + std::to_string(int(std::lround(c.width)));
    return out;
}

TEST(ColumnFit, ColumnsShareTheRoomByWhatTheyHold) {
    struct Case {
        const char* what;
        std::vector<TableViewColumn> columns;
        float room;
        NameNeed name;
        const char* kept;  // title=width
    };
    const std::vector<Case> cases{
        {"pods beside the inspector at 900: the pill and the age shrink to what they hold, and both stay",
         {measured("Status", 156, 161), measured("Age", 64, 36)}, 288, {200, 70}, "Status=161,Age=36"},
        {"the same names a little longer: AGE goes only once NAME is as short as the rule lets it",
         {measured("Status", 156, 161), measured("Age", 64, 36)}, 288, {200, 72}, "Status=161"},
        {"a split pill gives up its tail for NAME's minimum before AGE goes",
         {essential(measured("Status", 156, 161), 130), measured("Age", 64, 36)}, 288, {200, 80},
         "Status=152,Age=36"},
        {"room to spare: widths as given, a claim grows to its content into what NAME does not need",
         {measured("Claim", 140, 240), measured("Status", 112, 80), measured("Age", 64, 36)}, 900, {200, 70},
         "Claim=240,Status=112,Age=64"},
        {"less room: the slack goes first, then the growth, before NAME is cut",
         {measured("Claim", 140, 240), measured("Status", 112, 80), measured("Age", 64, 36)}, 560, {200, 70},
         "Claim=214,Status=80,Age=36"},
        {"a width the user dragged stays as it is",
         {measured("Claim", 140, 240, true), measured("Age", 64, 36)}, 900, {200, 70}, "Claim=140,Age=64"},
        {"a descriptive column goes before NAME leaves its comfort",
         {measured("Node", 156, 180), measured("Status", 156, 100), measured("Age", 64, 36)}, 400, {260, 70},
         "Status=100,Age=36"},
    };
    for (const auto& c : cases) EXPECT_EQ(widths(fit_columns(c.columns, c.room, c.name)), c.kept) << c.what;
}

// The demo cluster's pods measured as the page beside the inspector shows them.
TEST(PageMeasure, ThePodsOfADemoPageKeepStatusBesideTheInspector) {
    gui::TestApp t;
    ui::init_ui(t.app(), true);
    auto items = std::make_shared<TableItems>();
    const kube::ClusterSnapshot demo = kube::demo::demo_snapshot();
    for (const auto& r : demo.rows(ResourceKind::Pods)) {
        TableItem item;
        item.row = std::make_shared<const kube::ResourceRow>(r);
        items->push_back(std::move(item));
    }
    std::vector<TableViewColumn> columns;
    const auto kind = kube::builtin_columns(ResourceKind::Pods);
    for (std::size_t i = 0; i < kind.size(); ++i)
        if (kind[i].title == "Status" || kind[i].title == "Age") columns.push_back({std::string(kind[i].title), i, kind[i].width});
    const PageMeasure m = measure_page(items, columns, false, "", t.app().text_system());
    ASSERT_EQ(m.content.size(), 2u);
    EXPECT_GT(m.content[0], 0) << "the widest status pill";
    EXPECT_LT(m.content[1], 64) << "the ages are short";
    EXPECT_LT(m.name.minimum, m.name.desire);
    // Siblings keep their own ends: the three api-gateway pods part after their ReplicaSet's hash.
    EXPECT_EQ(shortest_name("api-gateway-7d9f4c8b6-xk2lp", m.siblings->keep_from("api-gateway-7d9f4c8b6-xk2lp")),
              "\u2026xk2lp");
    // The widest of the shortest names, for the message.
    std::string widest;
    float widest_px = 0;
    for (const auto& item : *items) {
        const std::string s = shortest_name(item.row->name, m.siblings->keep_from(item.row->name));
        gui::TextRun run;
        run.len = s.size();
        run.font = gui::Font{"Suisse Intl", 500, false};
        const float px = t.app().text_system().measure_width(s, 13, std::span<const gui::TextRun>(&run, 1));
        if (px > widest_px) widest_px = px, widest = s;
    }
    for (std::size_t i = 0; i < columns.size(); ++i) {
        columns[i].content = m.content[i];
        columns[i].essential = m.essential[i];
    }
    // At the narrowest pane AGE gives way: the Postgres pods' shortest names
    // ("…primary-0", "…replica-1") leave no room for it even with STATUS's
    // tail cut. Twenty pixels more (a 920 px window) keep it.
    const auto kept = fit_columns(columns, 360 - kTableChromeWidth, m.name);
    EXPECT_EQ(titles(kept), "Status") << "NAME min " << m.name.minimum << " (" << widest << "), status " << m.content[0]
                                      << ", age " << m.content[1];
    EXPECT_EQ(titles(fit_columns(columns, 380 - kTableChromeWidth, m.name)), "Status,Age");
}

TEST(PaneLayout, TheMainContentKeepsItsMinimum) {
    struct Case {
        float body;
        float sidebar;  // slide
        bool inspecting;
        float inspector;  // slide
        bool crowded, over;
        float main;
    };
    const std::vector<Case> cases{
        // 1440: everything fits.
        {1428, 1, true, 1, false, false, 1428 - 244 - 528},
        // 900 with the sidebar still open: crowded, and over until the sidebar is gone.
        {888, 1, true, 1, true, true, kMainMinWidth},
        {888, 0, true, 1, true, false, 888 - 528},
        // 820 without the sidebar: the inspector lies over the table.
        {808, 0, true, 1, true, true, kMainMinWidth},
        // Sliding in, the inspector docks while it leaves the minimum.
        {808, 0, true, 0.5f, true, false, 808 - 264},
        // No inspector: nothing is crowded, the main content takes the rest.
        {888, 1, false, 0, false, false, 888 - 244},
        // Less than sidebar and minimum: what there is.
        {500, 1, true, 1, true, true, 500 - 244},
    };
    for (const auto& c : cases) {
        PaneLayoutInput in;
        in.body_width = c.body;
        in.sidebar_slide = c.sidebar;
        in.inspecting = c.inspecting;
        in.inspector_slide = c.inspector;
        const PaneLayout l = pane_layout(in);
        EXPECT_EQ(l.crowded, c.crowded) << c.body << " " << c.sidebar << " " << c.inspector;
        EXPECT_EQ(l.inspector_over, c.over) << c.body << " " << c.sidebar << " " << c.inspector;
        EXPECT_FLOAT_EQ(l.main_width, c.main) << c.body << " " << c.sidebar << " " << c.inspector;
    }
}

}  // namespace
}  // namespace kelmo::app::test
