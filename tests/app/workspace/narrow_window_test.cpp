// Windows between the narrow class and the full width, on the demo cluster:
// the table keeps its minimum beside the panes (the sidebar collapses first,
// then the inspector lies over the table), the state columns stay, and text
// that does not fit ends in "…" rather than being cut.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <set>
#include <string>
#include <vector>

#include "app/views/table/column_fit.h"
#include "app/workspace/pane_layout.h"
#include "app/workspace/workspace.h"
#include "app/workspace/workspace_fixture.h"
#include "gui/test_app.h"
#include "ui/input/kelmo_input.h"

namespace kelmo::app::test {
namespace {

using kube::ResourceKind;
using std::chrono::milliseconds;

// The nodes of the last frame below the first node with `id` (tree order).
std::vector<gui::FrameNode> inside(gui::TestWindow& w, std::string_view id) {
    const auto& nodes = w.window().frame_nodes();
    const auto target = w.find(id);
    std::vector<gui::FrameNode> out;
    if (!target) return out;
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        if (nodes[i].id != target->id) continue;
        for (std::size_t j = i + 1; j < nodes.size() && nodes[j].depth > nodes[i].depth; ++j) out.push_back(nodes[j]);
        break;
    }
    return out;
}

// Every text below `id` either fits its box inside `id` or ends in "…".
::testing::AssertionResult texts_whole_or_ellipsised(gui::TestWindow& w, std::string_view id) {
    const auto box = w.bounds(id);
    if (!box) return ::testing::AssertionFailure() << "no " << id;
    const float right = box->origin.x + box->size.width + 0.5f;
    int texts = 0;
    for (const auto& n : inside(w, id)) {
        if (n.text.empty()) continue;  // text elements, and selectable text
        ++texts;
        if (n.bounds.origin.x + n.bounds.size.width > right && !n.truncated)
            return ::testing::AssertionFailure() << "\"" << n.text << "\" runs out of " << id;
    }
    if (texts == 0) return ::testing::AssertionFailure() << "no text in " << id;
    return ::testing::AssertionSuccess();
}

// The rows' names as drawn are all different and each keeps its own end: shortened, a name loses its middle.
::testing::AssertionResult names_read_apart(gui::TestWindow& w, const std::vector<kube::ResourceRow>& rows) {
    std::set<std::string> names, shown;
    for (const auto& r : rows) names.insert(r.name);
    int seen = 0;
    for (const auto& n : inside(w, "resource-table-rows")) {
        if (n.kind != "text" || !names.count(n.text)) continue;
        ++seen;
        if (!n.shown.ends_with(n.text.substr(n.text.size() - 3)))
            return ::testing::AssertionFailure() << "\"" << n.shown << "\" lost the end of " << n.text;
        if (!shown.insert(n.shown).second) return ::testing::AssertionFailure() << "two rows read \"" << n.shown << "\"";
    }
    if (seen == 0) return ::testing::AssertionFailure() << "no names";
    return ::testing::AssertionSuccess();
}

class NarrowWindowTest : public WorkspaceTest {
protected:
    gui::TestWindow open_on(ResourceKind view, gui::Size size) {
        contexts = {kube::demo_context(true)};
        auto w = open(size);
        act([view](Workspace& x, WorkspaceCx& cx) { x.set_view(cx, view); });
        settle(w);
        return w;
    }
    void settle(gui::TestWindow& w) {
        t->advance(milliseconds(400));
        w.draw();
    }
    void select(gui::TestWindow& w, std::string_view name) {
        act([name](Workspace& x, WorkspaceCx& cx) {
            for (const auto& r : x.snapshot.rows(x.view))
                if (r.name.starts_with(name)) {
                    x.select_resource(cx, r.id);
                    return;
                }
        });
        settle(w);
    }
    std::vector<std::string> header_titles(gui::TestWindow& w) {
        std::vector<std::string> out;
        for (const auto& n : inside(w, "col-hdr-cells"))
            if (n.kind == "text") out.push_back(n.text);
        return out;
    }
    float width_of(gui::TestWindow& w, std::string_view id) {
        const auto b = w.bounds(id);
        return b ? b->size.width : -1;
    }
};

TEST_F(NarrowWindowTest, TheTableKeepsItsMinimumBesideThePanes) {
    // Wide: sidebar, table and inspector side by side, as they are.
    auto w = open_on(ResourceKind::Pods, {1440, 900});
    select(w, "api-gateway");
    EXPECT_TRUE(read().sidebar_visible);
    EXPECT_TRUE(w.find("sidebar-pane"));
    EXPECT_TRUE(w.find("inspector-pane"));
    EXPECT_FALSE(w.find("inspector-side"));
    EXPECT_FLOAT_EQ(width_of(w, "main-content"), 1428 - 244 - 528);

    // 900 px: the three do not fit, so the sidebar collapses first and the table gets the rest.
    w.resize({900, 700});
    settle(w);
    EXPECT_FALSE(read().sidebar_visible) << "collapsed, as its own control does";
    EXPECT_FALSE(w.find("sidebar-pane"));
    ASSERT_TRUE(w.find("inspector-pane > inspector")) << w.dump();
    EXPECT_FLOAT_EQ(width_of(w, "main-content"), 888 - 528);
    EXPECT_GE(width_of(w, "main-content"), kMainMinWidth);

    // 820 px: without the sidebar still too narrow, so the inspector lies over the table's right part.
    w.resize({820, 700});
    settle(w);
    ASSERT_TRUE(w.find("inspector-side > inspector-pane > inspector")) << w.dump();
    EXPECT_FLOAT_EQ(width_of(w, "main-content"), kMainMinWidth);
    const auto table = *w.bounds("main-content");
    const auto side = *w.bounds("inspector-side");
    EXPECT_LT(side.origin.x, table.origin.x + table.size.width) << "over the table";
    EXPECT_FLOAT_EQ(side.origin.x + side.size.width, 820 - 6);
    EXPECT_FLOAT_EQ(width_of(w, "inspector"), 520) << "the inspector keeps its width";

    // The sidebar's control still opens it: the table keeps its minimum, the inspector covers more of it.
    w.click("toggle-sidebar-btn");
    settle(w);
    EXPECT_TRUE(read().sidebar_visible);
    EXPECT_TRUE(w.find("sidebar-pane"));
    EXPECT_FLOAT_EQ(width_of(w, "main-content"), kMainMinWidth);

    // Closing the inspector gives the table the whole width again; the sidebar stays as it is.
    act([](Workspace& x, WorkspaceCx& cx) { x.clear_selection(cx); });
    settle(w);
    EXPECT_FALSE(w.find("inspector-side"));
    EXPECT_TRUE(read().sidebar_visible);
    EXPECT_FLOAT_EQ(width_of(w, "main-content"), 808 - 244);
}

// Window widths from the full layout down to the narrow class, at zoom 1 and zoomed in: with a pod selected the
// sidebar goes first, then the inspector lies over the table, and the table never drops below its minimum.
TEST_F(NarrowWindowTest, EveryWidthKeepsTheTablesMinimum) {
    enum class Panes { AllDocked, SidebarGone, InspectorOver, Overlay };
    struct Case {
        float window;
        float zoom;
        Panes panes;
        float main;  // main content width at zoom 1
    };
    // The body is the window at zoom 1 less 12 px of padding; sidebar and inspector take 244 and 528 with handles.
    const std::vector<Case> cases{
        {1440, 1, Panes::AllDocked, 1428 - 244 - 528},
        {1280, 1, Panes::AllDocked, 1268 - 244 - 528},
        {1100, 1, Panes::SidebarGone, 1088 - 528},
        {1024, 1, Panes::SidebarGone, 1012 - 528},
        {900, 1, Panes::SidebarGone, 888 - 528},
        {880, 1, Panes::InspectorOver, kMainMinWidth},
        {760, 1, Panes::InspectorOver, kMainMinWidth},
        {1200, 1.25f, Panes::SidebarGone, 948 - 528},  // 960 px at zoom 1
        {1100, 1.25f, Panes::InspectorOver, kMainMinWidth},
        {1440, 1.5f, Panes::SidebarGone, 948 - 528},
        {700, 1, Panes::Overlay, 688},
    };
    for (const auto& c : cases) {
        const std::string where = std::to_string(int(c.window)) + " px at zoom " + std::to_string(c.zoom);
        put(prefs(), "{\"settings\":{\"zoom\":" + std::to_string(c.zoom) + "}}");
        auto w = open_on(ResourceKind::Pods, {c.window, 700});
        ASSERT_EQ(read().sidebar_visible, c.panes != Panes::Overlay) << where;
        select(w, "checkout-worker");
        EXPECT_EQ(read().sidebar_visible, c.panes == Panes::AllDocked) << where;
        EXPECT_EQ(w.find("sidebar-pane").has_value(), c.panes == Panes::AllDocked) << where;
        EXPECT_EQ(w.find("inspector-side").has_value(), c.panes == Panes::InspectorOver) << where;
        EXPECT_EQ(w.find("inspector-over").has_value(), c.panes == Panes::Overlay) << where;
        const auto table = w.bounds("main-content");
        ASSERT_TRUE(table) << where;
        EXPECT_NEAR(table->size.width, c.main * c.zoom, 0.5f) << where;
        const auto pane = w.bounds(c.panes == Panes::Overlay ? "inspector-over" : "inspector-pane");
        ASSERT_TRUE(pane) << where << "\n" << w.dump();
        if (c.panes == Panes::InspectorOver) {
            EXPECT_LT(pane->left(), table->right()) << where << ": over the table's right part";
            EXPECT_GT(pane->left(), table->left()) << where << ": the table's left part stays in view";
            EXPECT_NEAR(pane->size.width, 520 * c.zoom, 0.5f) << where;
        } else if (c.panes != Panes::Overlay) {
            EXPECT_GE(pane->left(), table->right() - 0.5f) << where << ": beside the table";
        }
        // What the table shows in that room: the name and the pod's state.
        const auto titles = header_titles(w);
        EXPECT_NE(std::find(titles.begin(), titles.end(), "STATUS"), titles.end()) << where;
        EXPECT_GE(width_of(w, "col-hdr-name"), kNameFloorWidth * c.zoom - 0.5f) << where;
        EXPECT_TRUE(names_read_apart(w, read().snapshot.rows(ResourceKind::Pods))) << where;
        EXPECT_TRUE(texts_whole_or_ellipsised(w, "resource-table-rows")) << where;
    }
}

TEST_F(NarrowWindowTest, SelectingARowInACrowdedWindowCollapsesTheSidebarOnce) {
    auto w = open_on(ResourceKind::Pods, {1100, 800});  // 1088 - 244 - 528 = 316: crowded
    EXPECT_TRUE(read().sidebar_visible) << "nothing crowds it before the inspector";
    select(w, "api-gateway");
    EXPECT_FALSE(read().sidebar_visible);
    EXPECT_TRUE(w.find("inspector-pane"));
    EXPECT_FALSE(w.find("inspector-side")) << "1088 - 528 leaves the table more than its minimum";
    // Selecting another row while crowded does not collapse a sidebar the user opened again.
    w.click("toggle-sidebar-btn");
    settle(w);
    select(w, "coredns");
    EXPECT_TRUE(read().sidebar_visible);
}

TEST_F(NarrowWindowTest, StateColumnsStayAndNamesEndInAnEllipsisAt900) {
    struct Case {
        ResourceKind kind;
        std::vector<std::string> must;  // header titles that have to be there
    };
    const std::vector<Case> cases{
        {ResourceKind::Pods, {"STATUS", "AGE"}},
        {ResourceKind::Deployments, {"READY", "STATUS", "AGE"}},
        {ResourceKind::Services, {"TYPE", "PORTS", "AGE"}},
        {ResourceKind::Nodes, {"STATUS", "AGE"}},
        {ResourceKind::Events, {"COUNT", "TYPE", "AGE"}},
    };
    for (const auto& c : cases) {
        auto w = open_on(c.kind, {900, 700});
        const auto titles = header_titles(w);
        for (const auto& title : c.must)
            EXPECT_NE(std::find(titles.begin(), titles.end(), title), titles.end())
                << title << " of kind " << int(kube::kind_byte(c.kind)) << "\n" << w.dump();
        // Header cells sit side by side inside the strip, none over another or cut at its edge.
        const auto strip = *w.bounds("table-header");
        float left = 0;
        for (const auto& n : inside(w, "col-hdr-cells")) {
            if (!n.id || n.id->path.back().name != "col-hdr") continue;
            EXPECT_GE(n.bounds.origin.x, left - 0.5f);
            left = n.bounds.origin.x + n.bounds.size.width;
            EXPECT_LE(left, strip.origin.x + strip.size.width) << "a column cut at the table's edge";
        }
        EXPECT_TRUE(texts_whole_or_ellipsised(w, "col-hdr-cells"));
        EXPECT_TRUE(texts_whole_or_ellipsised(w, "resource-table-rows"));
        EXPECT_GE(width_of(w, "col-hdr-name"), 120) << "NAME keeps its share";
    }
}

// AGE gives way beside the inspector at 900 px: the Postgres pods'
// shortest names ("…primary-0", "…replica-1") leave it no room.
TEST_F(NarrowWindowTest, BesideTheInspectorThePodsTableKeepsStatus) {
    auto w = open_on(ResourceKind::Pods, {900, 700});
    select(w, "checkout-worker");
    const auto titles = header_titles(w);
    EXPECT_NE(std::find(titles.begin(), titles.end(), "STATUS"), titles.end()) << w.dump();
    EXPECT_EQ(std::find(titles.begin(), titles.end(), "AGE"), titles.end()) << w.dump();
    EXPECT_TRUE(names_read_apart(w, read().snapshot.rows(ResourceKind::Pods)));
    EXPECT_TRUE(texts_whole_or_ellipsised(w, "resource-table-rows"));
    EXPECT_TRUE(texts_whole_or_ellipsised(w, "table-header"));
}

TEST_F(NarrowWindowTest, WideTextIsWholeOrEndsInAnEllipsis) {
    auto w = open_on(ResourceKind::Pods, {1440, 900});
    // Header labels share their cells with the hide button: whole, or cut with "…" (RESTARTS in 74 px).
    EXPECT_TRUE(texts_whole_or_ellipsised(w, "col-hdr-cells"));
    // The crash-looping pod: its status pill whole in the table and the inspector, its long name cut with "…".
    select(w, "checkout-worker");
    const auto title = inside(w, "insp-title");
    ASSERT_FALSE(title.empty()) << w.dump();
    bool cut = false;
    for (const auto& n : title) cut = cut || (!n.text.empty() && n.truncated);
    EXPECT_TRUE(cut) << "the 520 px inspector cannot hold the whole name";
    EXPECT_TRUE(texts_whole_or_ellipsised(w, "insp-title"));
    EXPECT_TRUE(w.has_text("CrashLoopBackOff"));
    for (const auto& n : inside(w, "resource-table-rows"))
        if (n.kind == "text" && n.text == "CrashLoopBackOff") {
            EXPECT_FALSE(n.truncated);
        }
    EXPECT_TRUE(texts_whole_or_ellipsised(w, "resource-table-rows"));
}


TEST_F(NarrowWindowTest, TheRowMenuStaysEightPixelsInsideTheWindow) {
    struct Case {
        gui::Size window;
        gui::Point press;
    };
    // The pods menu is some 480 px tall: pressed low it moves up, pressed at the right edge it moves left, and in
    // a window lower than the menu it scrolls within the window's height less the margins.
    const std::vector<Case> cases{{{900, 700}, {520, 210}}, {{900, 700}, {880, 690}}, {{900, 700}, {2, 2}},
                                  {{900, 420}, {300, 400}}, {{1440, 900}, {1430, 890}}};
    for (const auto& c : cases) {
        auto w = open_on(ResourceKind::Pods, c.window);
        act([&](Workspace& x, WorkspaceCx& cx) { x.open_row_menu(cx, x.snapshot.rows(x.view).front().id, 0, c.press); });
        settle(w);
        const auto panel = w.bounds("row-ctx-menu");
        ASSERT_TRUE(panel) << w.dump();
        const std::string where = std::to_string(c.press.x) + "," + std::to_string(c.press.y) + " in " +
                                  std::to_string(c.window.width) + "x" + std::to_string(c.window.height);
        EXPECT_GE(panel->left(), 8 - 0.5f) << where;
        EXPECT_GE(panel->top(), 8 - 0.5f) << where;
        EXPECT_LE(panel->right(), c.window.width - 8 + 0.5f) << where;
        EXPECT_LE(panel->bottom(), c.window.height - 8 + 0.5f) << where;
        // Every entry is there; those below the panel's edge are reached by scrolling it.
        const auto kill = w.bounds("ctx-kill");
        ASSERT_TRUE(kill) << where;
        if (c.window.height >= 700) {
            EXPECT_LE(kill->bottom(), panel->bottom()) << where;
        }
    }
}

TEST_F(NarrowWindowTest, AToolFilterEndsBeforeItsClearButton) {
    const std::string long_filter = "checkout-worker-deployment-and-a-filter-longer-than-its-field";
    for (ResourceKind view : {ResourceKind::Xray, ResourceKind::Checks, ResourceKind::ApiResources,
                              ResourceKind::Permissions}) {
        auto w = open_on(view, {900, 700});
        act([&](Workspace& x, WorkspaceCx& cx) {
            x.filter_text = long_filter;
            x.filter_input.update([&](ui::input::KelmoInput& in, ui::input::KelmoInput::Cx& icx) {
                in.set_text(long_filter, icx);
            });
            cx.notify();
        });
        settle(w);
        const auto clear = w.bounds("kb-clear-filter");
        ASSERT_TRUE(clear) << int(kube::kind_byte(view)) << "\n" << w.dump();
        // The filter's field is the input on the clear button's line; its text is clipped at the field's edge.
        std::optional<gui::Bounds> field;
        for (const auto& n : w.find_all("kelmo-input"))
            if (n.bounds.top() < clear->bottom() && clear->top() < n.bounds.bottom() && n.bounds.left() < clear->left())
                field = n.bounds;
        ASSERT_TRUE(field) << w.dump();
        EXPECT_LE(field->right(), clear->left() + 0.5f) << "the text runs under the clear button in view "
                                                        << int(kube::kind_byte(view));
        EXPECT_GT(field->size.width, 120) << "the text keeps most of the field";
        w.click("kb-clear-filter");
        settle(w);
        EXPECT_TRUE(read().filter_text.empty());
        EXPECT_FALSE(w.find("kb-clear-filter"));
    }
}

// The eight kind chips need more than a 900 px window leaves: each label stays on one line, whole, and the bar
// scrolls inside the page instead of running past it.
TEST_F(NarrowWindowTest, XrayKindLabelsStayOnOneLine) {
    for (float width : {900.f, 1440.f}) {
        auto w = open_on(ResourceKind::Xray, {width, 700});
        std::vector<gui::FrameNode> labels;
        const auto bar = w.bounds("xray-kinds");
        ASSERT_TRUE(bar) << w.dump();
        for (const auto& n : inside(w, "xray-kinds"))
            if (n.kind == "text") labels.push_back(n);
        ASSERT_EQ(labels.size(), 8u) << w.dump();
        for (const auto& n : labels) {
            // One line of 12 px text sits inside the 32 px bar; two lines stand out of it.
            EXPECT_GE(n.bounds.top(), bar->top()) << n.text << " broken over lines at " << width;
            EXPECT_LE(n.bounds.bottom(), bar->bottom()) << n.text << " broken over lines at " << width;
            EXPECT_FALSE(n.truncated) << n.text;
        }
        const auto strip = w.bounds("xray-kinds-strip");
        const auto page = w.bounds("main-content");
        ASSERT_TRUE(strip && page) << w.dump();
        EXPECT_LE(strip->right(), page->right() + 0.5f) << width;
    }
}

// Deployments beside the open sidebar at 900 px: NAME takes what the kept columns leave, enough for every name
// with its namespace, and is not cut while another column has room it does not use.
TEST_F(NarrowWindowTest, DeploymentNamesReadWholeBesideTheSidebar) {
    for (bool grouped : {false, true}) {
        auto w = open_on(ResourceKind::Deployments, {900, 700});
        ASSERT_TRUE(read().sidebar_visible);
        if (grouped) {
            act([](Workspace& x, WorkspaceCx& cx) { x.set_group_by(cx, kube::GroupBy::of(kube::GroupBy::Tag::Status)); });
            settle(w);
        }
        int names = 0;
        for (const auto& n : inside(w, "resource-table-rows"))
            if (n.kind == "text" && (n.text.starts_with("checkout-worker") || n.text.starts_with("search-indexer"))) {
                ++names;
                EXPECT_FALSE(n.truncated) << n.text << (grouped ? " (grouped)" : "");
            }
        EXPECT_GE(names, 2) << w.dump();
        EXPECT_TRUE(texts_whole_or_ellipsised(w, "resource-table-rows"));
        const auto titles = header_titles(w);
        EXPECT_NE(std::find(titles.begin(), titles.end(), "READY"), titles.end());
        EXPECT_NE(std::find(titles.begin(), titles.end(), "AGE"), titles.end());
    }
}

}  // namespace
}  // namespace kelmo::app::test
