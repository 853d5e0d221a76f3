// Which columns a table of a given width keeps: descriptive columns give
// way first, widest first; NAME gives up its comfort before the state
// columns go; the last column standing is never dropped.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/views/table/column_fit.h"
#include "app/workspace/pane_layout.h"
#include "kube/catalog/column_sets.h"
#include "kube/resource_kind.h"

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
