// The table's controls on the demo cluster: filter badges, hidden columns per
// kind, the group-by pill, sorting from the header, paging and the selection
// handlers of the rows.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <chrono>
#include <set>
#include <string>

#include "app/views/table/table_toolbar.h"
#include "ui/theme.h"
#include "ui/reduce_motion.h"
#include "ui/render_fn.h"
#include "workspace_fixture.h"

namespace kelmo::app::test {
namespace {

using kube::ResourceKind;
using std::chrono::milliseconds;
using ui::testing::descendants;
using ui::testing::solid;
using ui::testing::text_in;

// These tests open the demo cluster on its Pods view and work the table both through the pointer,
// aimed at element ids, and through Workspace methods called in act. State can be read at once,
// but a change shows in the window's elements only after a draw or a step of the clock, and
// animations need the clock to advance. A table position is an index into visible_rows(), whose
// value is in turn an index into the snapshot's rows; the helpers follow both steps, so positions
// mean the order on screen.
class TableTest : public WorkspaceTest {
protected:
    // The contexts and KELMO_VIEW must be set before open. The variable is restored when this
    // returns, so it affects only how the workspace starts. The draw at the end lets callers look
    // up elements straight away.
    gui::TestWindow open_pods(gui::Size size = {1440, 900}) {
        contexts = {kube::demo_context(true)};
        ScopedEnv view("KELMO_VIEW", "pods");
        auto w = open(size);
        w.draw();
        return w;
    }
    // Writes the filter into the workspace directly, without typing into the input, so it has to
    // ask for the redraw itself.
    void set_filter(gui::TestWindow& w, std::string text) {
        act([&](Workspace& x, auto& cx) {
            x.filter_text = text;
            cx.notify();
        });
        w.draw();
    }
    std::vector<std::string> pod_names_in_order() {
        std::vector<std::string> out;
        for (std::size_t i : read().table_rows.visible_rows()) out.push_back(read().snapshot.rows(ResourceKind::Pods)[i].name);
        return out;
    }
    // Turns a position on screen into the row's id. The position must be below the number of
    // visible rows, as it is not checked, and the answer changes with sorting, filtering and
    // grouping.
    std::string key_at(std::size_t position) {
        return read().snapshot.rows(ResourceKind::Pods)[read().table_rows.visible_rows()[position]].id;
    }
};

TEST_F(TableTest, FilterBadges) {
    struct Case {
        const char* text;
        const char* label;  // none: no badge
        std::uint32_t background, ink;
    };
    auto w = open_pods();
    // The cases mark out the prefixes. Leading spaces are skipped, and -l alone is already a label
    // filter, but an unfinished selector is INVALID rather than LABELS. Fuzzy needs a lower-case
    // -f set apart from its text, so "-F gw" and "-fgw" get no badge. Three spaces still count as
    // text to clear.
    for (const Case& c : std::vector<Case>{{"-l env in (", "INVALID", 0xe5484d, 0xffffff},
                                           {"  -f gw", "FUZZY", 0x3b6ff5, 0xffffff},
                                           {"-l", "LABELS", 0x16a34a, 0xffffff},
                                           {"-l env=production", "LABELS", 0x16a34a, 0xffffff},
                                           {"!", "NOT", 0xf5c518, 0x111111},
                                           {"-F gw", nullptr, 0, 0},
                                           {"-fgw", nullptr, 0, 0},
                                           {"   ", nullptr, 0, 0}}) {
        set_filter(w, c.text);
        auto badge = w.find("filter-mode-badge");
        // Compares presence both ways, so a badge that should not be there fails as well as a
        // missing one.
        ASSERT_EQ(badge.has_value(), c.label != nullptr) << c.text;
        EXPECT_TRUE(w.find("clear-filter-btn")) << c.text;
        if (!c.label) continue;
        EXPECT_EQ(w.text("filter-mode-badge"), c.label);
        EXPECT_EQ(solid(badge->background), gui::rgb(c.background)) << c.text;
        EXPECT_EQ(descendants(w, "filter-mode-badge").back().text_color, gui::rgb(c.ink)) << c.text;
    }
    // The last case left only spaces in the filter, so the invalid selector is set again before
    // the rows are counted.
    set_filter(w, "-l env in (");
    EXPECT_EQ(read().table_rows.row_count(), 0u) << "an invalid selector lets no row pass";

    act([](Workspace& x, auto&) { x.namespace_selection = "production"; });
    w.draw();
    EXPECT_EQ(w.text("clear-ns-chip"), "ns:production");
    // The button has to empty both the workspace's filter text and the input's own content, or the
    // field would go on showing a filter that no longer applies.
    w.click("clear-filter-btn");
    w.draw();
    EXPECT_EQ(read().filter_text, "");
    EXPECT_EQ(read().filter_input.read().content(), "");
    EXPECT_FALSE(w.find("filter-mode-badge"));
    EXPECT_FALSE(w.find("clear-filter-btn"));
    EXPECT_TRUE(w.find("clear-ns-chip")) << "the scope stays";
    w.click("clear-ns-chip");
    EXPECT_FALSE(read().namespace_selection);
}

// Hides one column of Pods and two of Deployments, then restores from the Pods view. The button
// counts and restores only the kind in view.
TEST_F(TableTest, HiddenColumnsArePerKind) {
    auto w = open_pods();
    EXPECT_FALSE(w.find("restore-cols-btn"));
    act([](Workspace& x, auto& cx) { x.hide_column(cx, ResourceKind::Pods, "Node"); });
    w.draw();
    EXPECT_EQ(w.text("restore-cols-btn"), "1 hidden");
    act([](Workspace& x, auto& cx) { x.set_view(cx, ResourceKind::Deployments); });
    w.draw();
    EXPECT_FALSE(w.find("restore-cols-btn")) << "deployments have none hidden";
    act([](Workspace& x, auto& cx) {
        x.hide_column(cx, ResourceKind::Deployments, "Ready");
        x.hide_column(cx, ResourceKind::Deployments, "Age");
    });
    w.draw();
    EXPECT_EQ(w.text("restore-cols-btn"), "2 hidden");
    act([](Workspace& x, auto& cx) { x.set_view(cx, ResourceKind::Pods); });
    w.draw();
    w.click("restore-cols-btn");
    w.draw();
    EXPECT_FALSE(w.find("restore-cols-btn"));
    EXPECT_EQ(read().hidden_column_count(ResourceKind::Deployments), 2u) << "other kinds keep theirs";
}

TEST_F(TableTest, HidingAColumnFromItsHeaderDoesNotSort) {
    auto w = open_pods();
    // A copy, so that it still holds the old order when compared after the click.
    const auto sort = read().sort;
    // The hide button comes up on hover, so the pointer goes onto the cell and a frame is drawn
    // before the click.
    w.move_mouse(w.bounds("col-hdr#1")->center());
    w.draw();
    w.click("col-hide-btn#1");
    w.draw();
    EXPECT_EQ(read().hidden_column_count(ResourceKind::Pods), 1u);
    EXPECT_EQ(read().sort, sort);
}

// A demo pod's READY is its fixed ready text, whatever containers its
// inspector lists (every demo pod runs the sidecar): the gateway pods read
// 2/2, the DNS pod 1/1, the crash-looping one 0/1.
TEST_F(TableTest, TheDemoPodsReadyIsTheirReadyText) {
    auto w = open_pods();
    std::size_t checked = 0;
    // Rows are looked up by number until one is not found, so only rows that were drawn are
    // checked.
    for (std::size_t i = 0; w.find(fmt::format("tbl-row#{}", i)); ++i) {
        const auto text = *w.text(fmt::format("tbl-row#{}", i));
        for (const auto& pod : read().snapshot.rows(ResourceKind::Pods)) {
            if (text.find(pod.name) == std::string::npos) continue;
            // Takes what follows the last space of the cell. Without a space rfind returns npos,
            // and npos + 1 wraps to 0, so the whole cell is taken.
            const std::string ready = pod.cells[3].substr(pod.cells[3].rfind(' ') + 1);
            EXPECT_NE(text.find(ready), std::string::npos) << text;
            // Every pod lists two containers, also the DNS pod that reads 1/1, so the shown count
            // cannot come from the container list.
            EXPECT_EQ(pod.containers.size(), 2u) << pod.name;
            if (pod.name.starts_with("api-gateway-")) {
                EXPECT_NE(text.find("2/2"), std::string::npos) << text;
            }
            if (pod.name.starts_with("coredns-")) {
                EXPECT_NE(text.find("1/1"), std::string::npos) << text;
            }
            if (pod.status == "CrashLoopBackOff") {
                EXPECT_NE(text.find("0/1"), std::string::npos) << text;
            }
            ++checked;
        }
    }
    // Guards against a pass with nothing compared, which a missing row id or names that do not
    // match would otherwise give.
    EXPECT_GT(checked, 10u) << w.dump();
}

// The demo's namespaces are 42 days old for the first and 3 fewer for each
// next one; they carry only the labels their rows name.
TEST_F(TableTest, TheDemoNamespacesAges) {
    auto w = open_pods();
    act([](Workspace& x, auto& cx) { x.set_view(cx, ResourceKind::Namespaces); });
    w.draw();
    const auto& rows = read().snapshot.rows(ResourceKind::Namespaces);
    ASSERT_GE(rows.size(), 3u);
    EXPECT_EQ(rows[2].name, "kube-system");
    std::optional<std::string> shown;
    for (std::size_t i = 0; w.find(fmt::format("tbl-row#{}", i)); ++i) {
        const auto text = *w.text(fmt::format("tbl-row#{}", i));
        if (text.find("kube-system") != std::string::npos) shown = text;
    }
    ASSERT_TRUE(shown) << w.dump();
    EXPECT_NE(shown->find("env=kube-system, managed-by=terraform"), std::string::npos) << *shown;
    // kube-system is the third row, so its age is 42 - 2 × 3 = 36 days.
    EXPECT_TRUE(shown->ends_with("36d")) << *shown;
    for (const auto& r : rows) {
        // The env text belongs to the displayed row alone: neither the labels used for matching
        // nor the object's metadata holds it.
        for (const auto& [k, v] : r.labels) EXPECT_NE(k, "env") << r.name;
        EXPECT_EQ(r.object->at("metadata").at("labels"), (kube::Json{{"managed-by", "terraform"}})) << r.name;
    }
}

// An unsorted column's label is muted and lights when the pointer is
// anywhere on its cell, past the label's end too.
TEST_F(TableTest, AColumnLabelLightsWithItsWholeCell) {
    auto w = open_pods();
    const auto theme = ui::KelmoTheme::global(t->app());
    // Returns a copy of the text node from the latest frame, so it must be called again after each
    // draw. If there is none it returns an empty node, which the assertion below catches.
    const auto label = [&] {
        for (const auto& n : descendants(w, "col-hdr#1"))
            if (n.kind == "text") return n;
        return gui::FrameNode{};
    };
    w.draw();
    ASSERT_FALSE(label().text.empty()) << w.dump();
    EXPECT_EQ(label().text_color, theme.color(7));
    const gui::Bounds cell = *w.bounds("col-hdr#1");
    const gui::Bounds text = label().bounds;
    // There must be free space between the label's end and the cell's edge, or the pointer could
    // not be on the cell without being on the text.
    ASSERT_LT(text.right() + 4, cell.right());
    // Halfway between the label's end and the cell's right edge, at mid height.
    w.move_mouse({(text.right() + cell.right()) / 2, cell.center().y});
    w.draw();
    EXPECT_EQ(label().text_color, theme.color(5));
    // Goes well below the header, so the cell loses its hover and the label must turn muted again.
    w.move_mouse({cell.center().x, cell.bottom() + 200});
    w.draw();
    EXPECT_EQ(label().text_color, theme.color(7));
}

// Sorting leaves the header cell its width: RESTARTS and its arrow read
// whole in its 74 px, and the hide button comes on hover inside the cell.
TEST_F(TableTest, TheSortedHeaderKeepsItsWidth) {
    auto w = open_pods();
    // Measured before the click, while the column has no arrow yet.
    const float unsorted = w.bounds("col-hdr#0")->size.width;
    w.click("col-hdr#0");  // RESTARTS, first sorted largest first
    // The click sorts; the pointer is then set on the cell's centre so that the next frame also
    // holds the hide button.
    w.move_mouse(w.bounds("col-hdr#0")->center());
    w.draw();
    ASSERT_EQ(read().sort, SortKey::by_column(0, "Restarts"));
    const gui::Bounds cell = *w.bounds("col-hdr#0");
    EXPECT_NEAR(cell.size.width, unsorted, 0.5f) << "the arrow asks no room the label had";
    std::optional<gui::FrameNode> arrow, label;
    // The arrow is known by its icon file and the label by its exact text, so a label drawn in
    // other letters would not be found.
    for (const auto& n : descendants(w, "col-hdr#0")) {
        if (n.source == "icons/arrow-up.svg") arrow = n;
        if (n.text == "RESTARTS") label = n;
    }
    ASSERT_TRUE(arrow && label) << w.dump();
    EXPECT_FALSE(label->truncated) << "the label reads whole beside its arrow";
    EXPECT_LE(arrow->bounds.right(), cell.right() + 0.5f);
    EXPECT_FLOAT_EQ(w.find("col-hide-btn#0")->opacity, 1.0f) << "shown on hover";
    EXPECT_LE(w.bounds("col-hide-btn#0")->right(), cell.right() + 0.5f);
    // And the press on it hides the column without sorting again.
    w.click("col-hide-btn#0");
    EXPECT_EQ(read().sort, SortKey::by_column(0, "Restarts"));
    EXPECT_EQ(read().hidden_column_count(ResourceKind::Pods), 1u);
}

// The pill opens its menu with one click while another popover is open: the
// press on that popover's backdrop over the pill is the pill's.
TEST_F(TableTest, OneClickOnThePillOpensItsMenuOverAnotherPopover) {
    auto w = open_pods();
    for (const OpenPopover other : {OpenPopover::Context, OpenPopover::Namespace, OpenPopover::Profile}) {
        act([&](Workspace& x, auto& cx) {
            // The popover is opened by setting the state rather than by its own button, which lets
            // one loop cover all three.
            x.open_popover = other;
            cx.notify();
        });
        w.draw();
        w.click("group-by-btn");
        EXPECT_EQ(read().open_popover, OpenPopover::GroupBy) << int(other);
        w.draw();
        EXPECT_TRUE(w.find("group-by-popover")) << int(other);
        // A second click on the pill closes the menu, as before.
        w.click("group-by-btn");
        EXPECT_EQ(read().open_popover, OpenPopover::None) << int(other);
        // Draws the closed state, so the next popover starts from a window with no menu left in
        // it.
        w.draw();
    }
    // A press elsewhere only closes the other popover.
    act([](Workspace& x, auto& cx) {
        x.open_popover = OpenPopover::Context;
        cx.notify();
    });
    w.draw();
    w.click_at({900, 600});
    EXPECT_EQ(read().open_popover, OpenPopover::None);
    // A right press on the pill closes too.
    act([](Workspace& x, auto& cx) {
        x.open_popover = OpenPopover::Namespace;
        cx.notify();
    });
    w.draw();
    // Only a left click is handed on to the pill. With the right button the popover closes and the
    // group-by menu stays shut.
    w.mouse_down(w.bounds("group-by-btn")->center(), gui::MouseButton::Right);
    w.mouse_up(w.bounds("group-by-btn")->center(), gui::MouseButton::Right);
    EXPECT_EQ(read().open_popover, OpenPopover::None);
    // The inspector's actions popover hands the press on too.
    act([](Workspace& x, auto& cx) { x.select_resource(cx, x.visible_rows().front()->id); });
    // Gives the inspector time to come in before its actions button is clicked.
    t->advance(std::chrono::milliseconds(400));
    w.draw();
    w.click("inspector-actions-btn");
    ASSERT_EQ(read().open_popover, OpenPopover::InspectorActions);
    w.draw();
    // Confirms that a backdrop is in the frame, so the click on the pill really has something
    // above it.
    ASSERT_TRUE(w.find("insp-actions-backdrop"));
    w.click("group-by-btn");
    EXPECT_EQ(read().open_popover, OpenPopover::GroupBy);
}

TEST_F(TableTest, GroupByPillCrossFadesAndClears) {
    // Motion must be on for this test, as it looks at the value box in the middle of the change.
    ui::set_reduce_motion(false);
    auto w = open_pods();
    EXPECT_EQ(w.text("group-by-btn"), "Group by:None");
    EXPECT_FALSE(w.find("group-by-clear-btn"));
    w.click("group-by-btn");
    EXPECT_EQ(read().open_popover, OpenPopover::GroupBy);
    act([](Workspace& x, auto& cx) { x.page_index = 0; x.set_group_by(cx, kube::GroupBy::of(kube::GroupBy::Tag::Namespace)); });
    EXPECT_EQ(read().open_popover, OpenPopover::None);
    // The label stays at the old choice, which is the one being faded out; it becomes Namespace
    // only with the next change, when the grouping is cleared.
    EXPECT_EQ(read().group_by_label, "None");
    w.draw();
    t->advance(milliseconds(100));
    // 100 ms into the fade the box already has the width for the longer of the two labels,
    // Namespace.
    EXPECT_NEAR(w.bounds("group-by-value")->size.width, 70.6f, 0.01f);
    t->advance(milliseconds(300));
    w.draw();
    EXPECT_EQ(w.text("group-by-value"), "Namespace");
    ASSERT_TRUE(w.find("group-by-clear-btn"));

    // The same choice again only closes the menu.
    const auto changes = read().group_by_changes;
    act([](Workspace& x, auto& cx) {
        // One collapsed group is planted, so that choosing the same grouping again would show if
        // it reset the groups.
        x.collapsed_groups.insert("production");
        x.open_popover = OpenPopover::GroupBy;
        x.set_group_by(cx, kube::GroupBy::of(kube::GroupBy::Tag::Namespace));
    });
    EXPECT_EQ(read().group_by_changes, changes);
    EXPECT_EQ(read().collapsed_groups.size(), 1u);
    EXPECT_EQ(read().open_popover, OpenPopover::None);

    // Clearing is a real change of grouping, so unlike the repeated choice it also empties the
    // collapsed groups.
    w.click("group-by-clear-btn");
    EXPECT_EQ(read().group_by.tag, kube::GroupBy::Tag::None);
    EXPECT_TRUE(read().collapsed_groups.empty());
    EXPECT_EQ(read().group_by_label, "Namespace");

    // The expected widths agree with 7.4 px a character plus 4: Status gives 6 × 7.4 + 4 = 48.4.
    // By that sum None beside Pod would be 33.6 and the 19-character title 144.6, so 38 and 120
    // show the lower and upper limits.
    EXPECT_FLOAT_EQ(group_label_box_width("None", "Status"), 48.4f);
    EXPECT_FLOAT_EQ(group_label_box_width("None", "Pod"), 38.f);
    EXPECT_FLOAT_EQ(group_label_box_width("None", "A title of 16 bytes"), 120.f);
}

TEST_F(TableTest, BulkBarFadesInEachTimeItAppears) {
    ui::set_reduce_motion(false);
    auto w = open_pods();
    // Ticks exactly the first n rows on screen, replacing the earlier set, and draws once without
    // moving the clock. A bar that has just appeared is therefore seen at the start of its fade.
    auto tick = [&](std::size_t n) {
        std::set<std::string> keys;
        for (std::size_t p = 0; p < n; ++p) keys.insert(key_at(p));
        act([&](Workspace& x, auto& cx) {
            x.checked_rows = keys;
            cx.notify();
        });
        w.draw();
    };
    auto bar_opacity = [&] { return w.find("bulk-action-bar")->opacity; };
    tick(2);
    ASSERT_TRUE(w.find("bulk-action-bar"));
    EXPECT_FLOAT_EQ(bar_opacity(), 0) << "enters from nothing";
    t->advance(milliseconds(60));
    // The bar is part of the way in after 60 ms and must be full by 160 ms.
    EXPECT_GT(bar_opacity(), 0.3f);
    EXPECT_LT(bar_opacity(), 1);
    t->advance(milliseconds(100));
    EXPECT_FLOAT_EQ(bar_opacity(), 1);
    tick(3);
    EXPECT_FLOAT_EQ(bar_opacity(), 1) << "a new count keeps the bar as it is";
    EXPECT_EQ(w.bounds("bulk-action-bar")->size.width, w.bounds("table-card")->size.width);

    // One ticked row is not enough for the bar. It leaves without a fade, so the next tick(2)
    // counts as a new appearance and starts from 0.
    tick(1);
    EXPECT_FALSE(w.find("bulk-action-bar")) << "gone at once";
    tick(2);
    EXPECT_FLOAT_EQ(bar_opacity(), 0) << "and entering again";

    ui::set_reduce_motion(true);
    // The bar is taken away first, because only a new appearance could fade; with reduced motion
    // it must stand at full opacity in its first frame.
    tick(0);
    tick(2);
    EXPECT_FLOAT_EQ(bar_opacity(), 1);
    // The setting is not tied to this window, so it is put back for whatever runs next.
    ui::set_reduce_motion(false);
}

TEST_F(TableTest, EachKindKeepsItsOwnReorganisation) {
    ui::set_reduce_motion(false);
    auto w = open_pods();
    // Reads the first row on screen, whichever pod that is after a sort.
    auto row_opacity = [&] { return w.find("tbl-row#0")->opacity; };
    EXPECT_FLOAT_EQ(row_opacity(), 1) << "the first frame stands still";
    w.click("col-hdr-name");
    w.draw();
    // The replay starts at a quarter of full opacity, not from nothing as the bulk bar does.
    EXPECT_NEAR(row_opacity(), 0.25f, 1e-4) << "a new order replays";
    t->advance(milliseconds(300));
    EXPECT_FLOAT_EQ(row_opacity(), 1);

    // Another kind's state is its own: its first frame replays nothing,
    // even though the sort it arrives with is new to it.
    act([](Workspace& x, auto& cx) {
        x.set_view(cx, ResourceKind::Deployments);
        x.set_sort(cx, SortKey{});
    });
    w.draw();
    EXPECT_FLOAT_EQ(row_opacity(), 1);
    act([](Workspace& x, auto& cx) { x.set_view(cx, ResourceKind::Pods); });
    w.draw();
    EXPECT_FLOAT_EQ(row_opacity(), 1) << "a kind shown again starts anew";
}

// At 700 px the toolbar is still drawn, which shows that only the control was left out.
TEST_F(TableTest, NoGroupByControlInANarrowWindow) {
    auto w = open_pods({700, 640});
    EXPECT_FALSE(w.find("group-by-btn"));
    EXPECT_TRUE(w.find("table-toolbar"));
}

TEST_F(TableTest, FirstClickSortDirections) {
    auto w = open_pods();
    // Pods columns: Restarts, Node, Usage, Status, Age.
    struct Case {
        const char* header;
        SortKey::Key key;
        bool ascending;
    };
    // Restarts and Usage start with the largest value, the others in ascending order. Status and
    // Age set sort keys of their own, while the first three columns share Column.
    for (const Case& c : std::vector<Case>{{"col-hdr#0", SortKey::Key::Column, false},
                                           {"col-hdr#1", SortKey::Key::Column, true},
                                           {"col-hdr#2", SortKey::Key::Column, false},
                                           {"col-hdr#3", SortKey::Key::Status, true},
                                           {"col-hdr#4", SortKey::Key::Age, true}}) {
        // Sorting by the default key first makes the next click the first one on this column;
        // otherwise it would only reverse the order left by the case before.
        act([](Workspace& x, auto& cx) { x.set_sort(cx, SortKey{}); });  // away from the column
        w.draw();
        // On the label, clear of the hide button at the cell's end.
        const auto cell = *w.bounds(c.header);
        const gui::Point label{cell.origin.x + 12, cell.origin.y + cell.size.height / 2};
        w.click_at(label);
        EXPECT_EQ(read().sort.key, c.key) << c.header;
        EXPECT_EQ(read().sort_ascending, c.ascending) << c.header;
        w.draw();
        w.click_at(label);
        EXPECT_EQ(read().sort_ascending, !c.ascending) << "the second click reverses " << c.header;
    }
    act([](Workspace& x, auto& cx) { x.set_sort(cx, SortKey{}); });
    w.draw();
    // The default key already sorts by name, so a click on NAME reverses the direction instead of
    // choosing a new column.
    const auto ascending = read().sort_ascending;
    w.click("col-hdr-name");
    EXPECT_EQ(read().sort_ascending, !ascending) << "NAME again flips";
}

// With room to spare STATUS grows to its widest pill, "CrashLoopBackOff | 0/1" whole; beside the inspector at
// 910 px the ready count gives way for NAME's shortest names and AGE, cut to an ellipsis, never a bare "|",
// and the state stays whole. At 900 px AGE goes instead and the pill reads whole.
TEST_F(TableTest, AStatusThatDoesNotFitEndsInAnEllipsis) {
    struct Case {
        const char* what;
        gui::Size window;
        bool inspector;
        // Whether the ready count after the state is expected to be cut; the state itself must be
        // whole in every case.
        bool cut;
    };
    for (const Case c : {Case{"1440 px", {1440, 900}, false, false}, Case{"910 px beside the inspector", {910, 700}, true, true},
                         Case{"900 px beside the inspector", {900, 700}, true, false}}) {
        SCOPED_TRACE(c.what);
        auto w = open_pods(c.window);
        if (c.inspector) {
            act([](Workspace& x, WorkspaceCx& cx) {
                for (const auto& r : x.snapshot.rows(x.view))
                    if (r.name.starts_with("checkout-worker")) {
                        x.select_resource(cx, r.id);
                        break;
                    }
            });
            t->advance(std::chrono::milliseconds(600));
            w.draw();
            w.draw();
        }
        // The header cell whose label reads STATUS.
        std::optional<gui::Bounds> header, cell;
        for (const auto& n : w.window().frame_nodes()) {
            // Nodes are walked in frame order, where a header cell comes before its own text. The
            // last col-hdr seen when STATUS turns up is therefore the cell around it.
            if (n.id && n.id->path.back().name == "col-hdr") cell = n.bounds;
            if (n.kind == "text" && n.text == "STATUS") header = cell;
        }
        ASSERT_TRUE(header) << w.dump();
        bool seen = false;
        std::optional<float> row_y;
        // Nodes that begin right of this edge are skipped, so the inspector's pill is not measured
        // against the table's column.
        const float table_right = w.bounds("main-content")->right();  // the inspector has a pill of its own
        for (const auto& n : w.window().frame_nodes()) {
            if (n.kind != "text" || n.text != "CrashLoopBackOff" || n.bounds.left() > table_right) continue;
            seen = true;
            row_y = n.bounds.origin.y;
            EXPECT_FALSE(n.truncated) << "the state reads whole";
            EXPECT_LE(n.bounds.origin.x + n.bounds.size.width, header->origin.x + header->size.width + 0.5f);
        }
        EXPECT_TRUE(seen);
        bool tail = false;
        for (const auto& n : w.window().frame_nodes())
            if (row_y && n.kind == "text" && n.text == "|\u20020/1" && std::abs(n.bounds.origin.y - *row_y) < 2) {
                tail = true;
                EXPECT_EQ(n.truncated, c.cut);
                // Even when cut, the node must be wide enough to show more than the bar.
                EXPECT_GT(n.bounds.size.width, 6);
                EXPECT_LE(n.bounds.origin.x + n.bounds.size.width, header->origin.x + header->size.width + 0.5f);
            }
        EXPECT_TRUE(tail);
        // Both fixture members are reset at the end of a case, so the next open_pods begins with a
        // fresh window.
        ws = {};
        t.reset();
    }
}

TEST_F(TableTest, ATitleWiderThanItsPaneEndsInAnEllipsisOnOneLine) {
    contexts = {kube::demo_context(true)};
    // The panes never leave the table less than 360 px beside the inspector; a wide sidebar in a
    // 730 px window leaves it 290, narrower than a long resource type's title.
    auto w = open({730, 700});
    act([](Workspace& x, auto& cx) {
        x.sidebar_visible = true;
        x.sidebar_width = 420;
        x.open_resource_type(cx, kube::make_catalogue_entry("k8s.cni.cncf.io", "v1", "NetworkAttachmentDefinitionPolicy",
                                                            "networkattachmentdefinitionpolicies", {}, true));
    });
    t->advance(std::chrono::milliseconds(600));
    w.draw();
    const auto title = ui::testing::text_in(w, "table-title");
    ASSERT_TRUE(title) << w.dump();
    // The node keeps its full text even when it is drawn cut, so the words and the cut are checked
    // separately.
    EXPECT_EQ(title->text, "NetworkAttachmentDefinitionPolicies");
    EXPECT_TRUE(title->truncated);
    EXPECT_LE(title->bounds.size.height, 26.5f) << "one line";
    const auto count = w.bounds("table-count");
    ASSERT_TRUE(count);
    EXPECT_GT(count->size.width, 0) << "the count keeps its room";
}

TEST_F(TableTest, PagingBar) {
    auto w = open_pods();
    // The default page size is larger than the demo's 14 pods, so everything fits on one page.
    EXPECT_FALSE(w.find("table-paging")) << "one page, no bar";
    act([](Workspace& x, auto& cx) {
        x.page_size = 5;
        cx.notify();
    });
    w.draw();
    // The demo's 14 pods in pages of 5.
    EXPECT_EQ(w.text("page-range"), "Showing 1\u20135 of 14");
    // 14 rows in pages of 5 make three pages: 1 to 5, 6 to 10, and a last one with only 11 to 14.
    EXPECT_EQ(w.text("page-label"), "Page 1 of 3");
    EXPECT_FALSE(w.find("page-sz#100")->background) << "5 is none of the chips";
    w.click("page-prev-btn");
    EXPECT_EQ(read().page_index, 0u) << "disabled";
    w.click("page-next-btn");
    w.draw();
    EXPECT_EQ(w.text("page-label"), "Page 2 of 3");
    w.click("page-last-btn");
    w.draw();
    EXPECT_EQ(w.text("page-range"), "Showing 11\u201314 of 14");
    // Taken on the last page, where one more press on Next must leave the rows as they are.
    const auto version = read().rows_version;
    w.click("page-next-btn");
    EXPECT_EQ(read().rows_version, version) << "disabled on the last page";
    w.click("page-first-btn");
    EXPECT_EQ(read().page_index, 0u);
    // Leaves the first page, so that the return to it by the sort can be seen.
    act([](Workspace& x, auto& cx) { x.page_after(cx, 0); });
    act([](Workspace& x, auto& cx) { x.set_sort(cx, SortKey{SortKey::Key::Age, 0, {}}); });
    EXPECT_EQ(read().page_index, 0u) << "a sort goes back to the first page";
    w.draw();
    // A chip under the pointer takes the current size's look and gives it back.
    const auto theme = ui::KelmoTheme::global(t->app());
    // Gives the colour of the chip's number in the latest frame, or a default colour if the chip
    // has no text node.
    const auto chip_text = [&] {
        for (const auto& n : descendants(w, "page-sz#250"))
            if (n.kind == "text") return n.text_color;
        return gui::Hsla{};
    };
    EXPECT_EQ(chip_text(), theme.color(7));
    w.move_mouse(w.bounds("page-sz#250")->center());
    w.draw();
    EXPECT_EQ(solid(w.find("page-sz#250")->background), theme.color(12));
    EXPECT_EQ(chip_text(), theme.color(5));
    w.move_mouse({5, 5});
    w.draw();
    EXPECT_FALSE(w.find("page-sz#250")->background);
    EXPECT_EQ(chip_text(), theme.color(7));
    // 100 is more than the 14 rows, so the table is back to one page and the bar goes away.
    w.click("page-sz#100");
    w.draw();
    EXPECT_EQ(read().page_size, 100u);
    EXPECT_FALSE(w.find("table-paging"));
}

// A narrow table (900 px with a wider sidebar) squeezed the page-size chips until "100" stood a digit a
// line. Each chip keeps its number on one line, the three in a row, the page buttons right of them and
// inside the bar; the range text is what gives way, cut on its line. Narrower than the picker and all
// four buttons (the inspector beside the table at 900 px), the bar leaves First and Last out and Prev
// and Next show their chevrons, which still turn the page.
TEST_F(TableTest, ThePagingBarStaysOnOneLineWhenNarrow) {
    struct Case {
        const char* name;
        gui::Size window;
        float sidebar;
        bool inspector;
        bool range_cut;
        bool compact;
    };
    // The range is cut beside a 340 px sidebar but whole beside a 420 px one, because there the
    // bar has turned compact and two buttons have given up their room. With the inspector open the
    // bar is compact and the range is cut as well.
    for (const Case c : {Case{"wide", {1440, 900}, 236, false, false, false},
                         Case{"900 px", {900, 700}, 236, false, false, false},
                         Case{"900 px, a wider sidebar", {900, 700}, 340, false, true, false},
                         Case{"900 px, a wide sidebar", {900, 700}, 420, false, false, true},
                         Case{"900 px beside the inspector", {900, 700}, 236, true, true, true}}) {
        SCOPED_TRACE(c.name);
        auto w = open_pods(c.window);
        act([&](Workspace& x, auto& cx) {
            x.page_size = 5;
            x.sidebar_visible = true;
            x.sidebar_width = c.sidebar;
            if (c.inspector) x.select_resource(cx, x.snapshot.rows(ResourceKind::Pods).front().id);
            cx.notify();
        });
        t->advance(milliseconds(400));
        w.draw();
        ASSERT_EQ(w.find("inspector-pane").has_value(), c.inspector) << w.dump();
        const auto bar = w.bounds("table-paging");
        ASSERT_TRUE(bar) << w.dump();
        // The page label serves as the measure of one line: chips and range text may not be taller
        // than it.
        const auto label = text_in(w, "page-label");
        ASSERT_TRUE(label);
        // Holds the chip before the current one. After the loop it is the chip for 500, the right
        // end of the picker, and the buttons are measured against it.
        std::optional<gui::Bounds> before;
        for (const char* id : {"page-sz#100", "page-sz#250", "page-sz#500"}) {
            const auto chip = text_in(w, id);
            ASSERT_TRUE(chip) << id;
            EXPECT_FALSE(chip->truncated) << id;
            EXPECT_LE(chip->bounds.size.height, label->bounds.size.height) << id << ": one line";
            EXPECT_GE(chip->bounds.origin.x, bar->origin.x) << id;
            if (before) {
                EXPECT_FLOAT_EQ(chip->bounds.origin.y, before->origin.y) << id << ": in a row";
                EXPECT_GT(chip->bounds.origin.x, before->origin.x + before->size.width) << id;
            }
            before = chip->bounds;
        }
        for (const char* id : {"page-first-btn", "page-prev-btn", "page-next-btn", "page-last-btn"}) {
            const bool ends = std::string_view(id) == "page-first-btn" || std::string_view(id) == "page-last-btn";
            const auto b = w.bounds(id);
            // In the compact bar First and Last must be absent, not just hidden behind something,
            // so there are no bounds to check for them.
            if (c.compact && ends) {
                EXPECT_FALSE(b) << id;
                continue;
            }
            ASSERT_TRUE(b) << id;
            EXPECT_GE(b->origin.x, before->origin.x + before->size.width) << id << ": right of the chips";
            EXPECT_LE(b->origin.x + b->size.width, bar->origin.x + bar->size.width + 0.5f) << id << ": inside the bar";
            EXPECT_LE(b->origin.y + b->size.height, bar->origin.y + bar->size.height + 0.5f) << id << ": inside the bar";
        }
        EXPECT_EQ(w.has_text("Next"), !c.compact);
        EXPECT_FALSE(label->truncated);
        const auto range = text_in(w, "page-range");
        ASSERT_TRUE(range);
        EXPECT_LE(range->bounds.size.height, label->bounds.size.height) << "one line";
        EXPECT_LE(range->bounds.origin.x + range->bounds.size.width, w.bounds("page-size-group")->origin.x);
        EXPECT_EQ(range->truncated, c.range_cut);
        // The full wording is expected in the cut cases too, as cutting changes how the text is
        // drawn and not what the node holds.
        EXPECT_EQ(range->text, "Showing 1\u20135 of 14");
        if (c.compact) {
            // The chevron alone still turns the page.
            w.click("page-next-btn");
            w.draw();
            EXPECT_EQ(w.text("page-label"), "Page 2 of 3");
            w.click("page-prev-btn");
            w.draw();
            EXPECT_EQ(w.text("page-label"), "Page 1 of 3");
        }
    }
}

TEST_F(TableTest, SelectionHandlers) {
    [[maybe_unused]] auto w = open_pods();
    // Sends only the press, with no release. A plain press is therefore left open until
    // row_release, and it is the release that selects or ends a drag.
    auto press = [&](std::size_t p, bool ctrl = false, bool shift = false) {
        const auto key = key_at(p);
        act([&](Workspace& x, auto& cx) { x.row_press(cx, key, p, ctrl, shift); });
    };
    // Lists the ticked rows as positions in screen order, so the order in which they were ticked
    // does not matter.
    auto checked = [&] {
        std::vector<std::size_t> out;
        for (std::size_t p = 0; p < read().table_rows.visible_rows().size(); ++p)
            if (read().checked_rows.count(key_at(p))) out.push_back(p);
        return out;
    };
    using V = std::vector<std::size_t>;

    press(3, false, true);
    EXPECT_EQ(checked(), V{3}) << "shift with no anchor checks the row";
    // Ctrl adds row 7 and makes it the new anchor, which is why the next shift press at 3 covers 3
    // to 7.
    press(7, true);
    EXPECT_EQ(checked(), (V{3, 7}));
    press(3, false, true);
    EXPECT_EQ(checked(), (V{3, 4, 5, 6, 7})) << "shift from the anchor at 7 replaces the set";
    press(7, true);
    EXPECT_EQ(checked(), (V{3, 4, 5, 6})) << "ctrl on a ticked row unticks it";
    // The anchor stays on row 7 although that row is no longer ticked.
    EXPECT_EQ(read().selection_anchor, 7u);

    // A plain press and release on the same row is a click: it drops the ticks, selects the row
    // and moves the anchor to it.
    press(2);
    const auto k2 = key_at(2), k3 = key_at(3), k4 = key_at(4), k9 = key_at(9);
    act([&](Workspace& x, auto& cx) { x.row_release(cx, k2, 2); });
    EXPECT_TRUE(checked().empty());
    EXPECT_EQ(read().selected_key, k2);
    EXPECT_EQ(read().selection_anchor, 2u);

    act([](Workspace& x, auto& cx) { x.clear_selection(cx); });
    press(2);
    // The drag goes out to 5 and back to 3. The ticks are worked out again from the start at 2
    // each time, so 4 and 5 do not stay ticked.
    for (std::size_t p : {3u, 4u, 5u, 3u}) act([&](Workspace& x, auto& cx) { x.row_drag_over(cx, p); });
    act([&](Workspace& x, auto& cx) { x.row_release(cx, k3, 3); });
    EXPECT_EQ(checked(), (V{2, 3})) << "a drag follows the pointer back";
    // A drag only ticks rows; unlike a click it selects none.
    EXPECT_FALSE(read().selected_key);
    EXPECT_EQ(read().selection_anchor, 2u);

    // The row menu keeps a ticked set that holds the row, else ticks the row alone.
    press(5, false, true);
    act([&](Workspace& x, auto& cx) { x.open_row_menu(cx, k4, 4, {10, 10}); });
    // The shift press ran from the anchor at 2 to 5, so row 4 is in the set and the menu leaves
    // all four ticked.
    EXPECT_EQ(checked(), (V{2, 3, 4, 5}));
    EXPECT_EQ(read().open_popover, OpenPopover::RowMenu);
    act([&](Workspace& x, auto& cx) { x.open_row_menu(cx, k9, 9, {10, 10}); });
    // Row 9 lies outside the ticked set, so opening its menu replaces the four ticks with this
    // one.
    EXPECT_EQ(checked(), V{9});
    press(1);
    EXPECT_EQ(read().open_popover, OpenPopover::None) << "a press closes the menu";

    act([](Workspace& x, auto& cx) { x.set_group_by(cx, kube::GroupBy::of(kube::GroupBy::Tag::Namespace)); });
    EXPECT_FALSE(read().selection_anchor) << "a new grouping forgets the anchor";
    // The remaining tick is row 9: the press on row 1 was never released, so it did not clear the
    // set.
    EXPECT_EQ(read().checked_rows.size(), 1u) << "and keeps the ticks";
}

// Repeats a drag and a right-click with real pointer events, where the test above called the
// handlers itself.
TEST_F(TableTest, RowPointerEventsReachTheHandlers) {
    auto w = open_pods();
    const auto row = [&](int i) { return w.bounds("tbl-row#" + std::to_string(i))->center(); };
    w.mouse_down(row(1));
    w.move_mouse(row(2), gui::MouseButton::Left);
    w.move_mouse(row(3), gui::MouseButton::Left);
    w.mouse_up(row(3));
    EXPECT_EQ(read().checked_rows.size(), 3u);
    // The release must end the press, or later pointer moves would go on ticking rows.
    EXPECT_FALSE(read().press_active);
    w.mouse_down(row(5), gui::MouseButton::Right);
    EXPECT_EQ(read().open_popover, OpenPopover::RowMenu);
    EXPECT_EQ(read().row_menu_key, key_at(5));
}

// A dialog fading out is a picture only: a right-click just after Cancel opens the row's menu, and the
// rows under it take the hover.
TEST_F(TableTest, AClosingDialogTakesNoPress) {
    auto w = open_pods();
    act([&](Workspace& x, auto& cx) { x.open_action_modal(w.window(), cx, dialog::Cordon{"node-a"}); });
    w.draw();
    // Lets the dialog finish opening before the row under it is pressed.
    t->advance(milliseconds(300));
    w.draw();
    const auto row = [&](int i) { return w.bounds("tbl-row#" + std::to_string(i))->center(); };
    w.mouse_down(row(5), gui::MouseButton::Right);
    EXPECT_EQ(read().open_popover, OpenPopover::None) << "an open dialog takes the press";
    w.click("ka-modal-cancel");
    w.draw();
    // The card must still be in the frame here. If it had already gone, the right-click below
    // would show nothing about a closing dialog.
    ASSERT_TRUE(w.find("ka-modal-card")) << "still fading out";
    // The clock has not moved since Cancel, so this press comes while the dialog is still fading.
    w.mouse_down(row(5), gui::MouseButton::Right);
    EXPECT_EQ(read().open_popover, OpenPopover::RowMenu);
    EXPECT_EQ(read().row_menu_key, key_at(5));
}

// At 900 px NAME keeps its room and the columns right of it give way,
// clipped inside their strip; a table squeezed by both panes drops the
// namespace in front of the names.
TEST_F(TableTest, NamesStayInSightInANarrowTable) {
    auto w = open_pods({900, 700});
    const auto name = w.bounds("col-hdr-name");
    ASSERT_TRUE(name);
    EXPECT_GE(name->size.width, 190.f) << "NAME keeps 12 rem";
    const auto cells = w.bounds("col-hdr-cells");
    ASSERT_TRUE(cells);
    const auto header = w.bounds("table-header");
    EXPECT_LE(cells->origin.x + cells->size.width, header->origin.x + header->size.width + 0.5f)
        << "the columns are clipped inside the header";
    // A copy of the row, so its name, namespace and id stay usable after the selection changes the
    // workspace.
    const auto first = read().snapshot.rows(ResourceKind::Pods)[read().table_rows.visible_rows()[0]];
    // Collects the texts of the first row from the latest frame; it has to run again after each
    // draw.
    auto texts_of_first_row = [&] {
        std::vector<std::string> out;
        for (const auto& n : descendants(w, "tbl-row#0"))
            if (!n.text.empty()) out.push_back(n.text);
        return out;
    };
    auto shows = [&](const std::string& text) {
        // Kept in a local so that begin and end belong to the same vector; two calls would give
        // iterators of two different ones.
        const auto texts = texts_of_first_row();
        return std::find(texts.begin(), texts.end(), text) != texts.end();
    };
    // Only a node whose whole text is the name matches, so name and namespace are found as
    // separate nodes.
    EXPECT_TRUE(shows(first.name)) << "the first pod's name is drawn";
    EXPECT_TRUE(shows(*first.ns)) << "its namespace too while there is room";

    // Selecting the row opens the inspector beside the table, and the 300 ms let it take its room
    // before the names are checked again.
    act([&](Workspace& x, auto& cx) { x.select_resource(cx, first.id); });
    t->advance(milliseconds(300));
    w.draw();
    EXPECT_TRUE(shows(first.name));
    EXPECT_FALSE(shows(*first.ns)) << "no namespace in front of the names while both panes are open";
}

}  // namespace
}  // namespace kelmo::app::test
