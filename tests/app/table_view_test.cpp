/*
 * Drives the resource table in a headless window and checks what it draws and which callbacks it
 * fires. A shared fixture keeps a demo snapshot, row inputs and a base table input; a test changes
 * those, calls show() to rebuild the rows and push a fresh input into the view, then reads the
 * drawn frame by node id. Ids such as tbl-row#3 carry the item's index on the prepared page, which
 * ties a drawn node back to its row. Pure helpers for body choice, ripple motion, labels, meters
 * and column lists are checked directly, mostly from tables of cases.
 */
#include "app/views/table/resource_table_view.h"

#include "app/kit/columns/column_widths.h"

#include <QColor>
#include <QImage>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "app/kit/columns/column_widths.h"
#include "app/prefs_fixture.h"
#include "app/views/table/row_data_cells.h"
#include "app/views/table/table_body.h"
#include "app/views/table/table_row_renderer.h"
#include "app/views/table/table_toolbar.h"
#include "gui/gui.h"
#include "gui/test_app.h"
#include "kube/catalog/column_sets.h"
#include "kube/demo/demo_snapshot.h"
#include "ui/reduce_motion.h"
#include "ui/render_fn.h"
#include "ui/status_tone.h"
#include "ui/theme.h"

namespace kelmo::app {
namespace {

using namespace gui;

using kube::ResourceKind;

// The demo pods table in a headless window, fed the way the workspace feeds it.
struct TableFixture {
    // Declared first so that it is destroyed last: the window and the view handle below go before
    // the app they belong to.
    TestApp t;
    // The row inputs point into this snapshot and the callbacks capture this, so the fixture must
    // stay where it was built and is not to be copied or moved.
    kube::ClusterSnapshot snapshot = kube::demo::demo_snapshot();
    TableRowsInputs in;
    TableRows rows;
    std::uint64_t page = 0;
    // What tests change between draws. show() works on a copy and fills in grouping, sort, entries
    // and counts there, so setting those here has no effect.
    ResourceTableInput base;
    Entity<ResourceTableView> view;
    std::optional<TestWindow> w;
    std::vector<std::string> calls;

    TableFixture() {
        ui::set_theme_global(t.app(), ui::build_palette(true));
        in.rows_by_kind = &snapshot.lists;
        in.view_kind = ResourceKind::Pods;
        base.view_kind = ResourceKind::Pods;
        base.title = "Pods";
        base.table_name = "resources:pods";
        base.load.kind_arrived = true;
        // The null hidden set and the empty width lookup leave the built-in columns at their own
        // widths. show() does not derive columns again, so a test that needs a grouping's column
        // dropped or a user width applied assigns this field itself.
        base.columns = table_columns(kube::builtin_columns(ResourceKind::Pods), nullptr, GroupBy{}, false, false, {});
        base.callbacks.on_row_release = [this](const RowPress& p) { calls.push_back("select " + p.key); };
        // A plain press is not logged, so an ordinary click leaves just the select line from the
        // release.
        base.callbacks.on_row_press = [this](const RowPress& p) {
            if (p.ctrl) calls.push_back("toggle " + p.key);
        };
        base.callbacks.on_sort = [this](const SortKey& k) {
            calls.push_back(fmt::format("sort {} {}", static_cast<int>(k.key), k.title));
        };
        base.callbacks.on_toggle_group = [this](const std::string& g) { calls.push_back("group " + g); };
        w = t.open_window({1440, 900}, [this](Window&, App& app) {
            view = app.new_entity<ResourceTableView>(ResourceTableView{});
            return AnyView(view);
        });
        show();
    }
    // Prepares the rows and hands the table its input, then draws.
    void show() {
        // Rows are rebuilt first, because the entries and the row count read below come from this
        // result.
        rows.rebuild(in, page);
        ResourceTableInput input = base;
        input.group_by = in.group_by;
        input.sort = in.sort;
        input.sort_ascending = in.ascending;
        input.entries = rows.page_entries();
        input.row_count = rows.row_count();
        // The unfiltered size of the kind, against the filtered row count above: with a filter
        // that matches nothing the count reads 0 / 14.
        input.kind_total = snapshot.rows(in.view_kind).size();
        view.update([&](ResourceTableView& v, Context<ResourceTableView>& cx) {
            v.set_input(std::move(input));
            cx.notify();
        });
        t.run_until_parked();
        w->draw();
    }
    const kube::ResourceRow& pod(std::string_view name) const {
        for (const auto& r : snapshot.rows(ResourceKind::Pods))
            if (r.name == name) return r;
        throw std::runtime_error("no pod");
    }
    // The index of the row item showing `name` on the page.
    std::size_t item_of(std::string_view name) const {
        // The index counts group headers too, as the tbl-row and tbl-grp ids do. The header check
        // comes before the row pointer is read.
        const auto& page_entries = *rows.page_entries();
        for (std::size_t i = 0; i < page_entries.size(); ++i)
            if (!page_entries[i].is_header() && page_entries[i].row->name == name) return i;
        throw std::runtime_error("not on the page");
    }
};

using ui::testing::descendants;
using ui::testing::solid;

// Keeps repeats and the order that descendants gives, so comparing the whole list also catches an
// extra icon.
std::vector<std::string> sources_in(const TestWindow& w, std::string_view id) {
    std::vector<std::string> out;
    for (auto& n : descendants(w, id))
        if (n.source) out.push_back(*n.source);
    return out;
}

// Counts up from #0 and stops at the first missing number, so it suits ids without gaps; on a
// grouped page the headers use up some of the row numbers.
std::size_t count_ids(const TestWindow& w, std::string_view name) {
    std::size_t n = 0;
    while (w.find(fmt::format("{}#{}", name, n))) ++n;
    return n;
}

std::optional<FrameNode> node_with_text(const TestWindow& w, std::string_view id, std::string_view text) {
    for (auto& n : descendants(w, id))
        if (n.kind == "text" && n.text == text) return n;
    return std::nullopt;
}

TEST(TableView, DemoPodsShowTheirCells) {
    TableFixture f;
    auto& w = *f.w;
    const std::string pods = std::to_string(f.snapshot.rows(ResourceKind::Pods).size());
    EXPECT_EQ(w.text("table-title"), "Pods");
    EXPECT_EQ(w.text("table-count"), pods);
    // The text of a node is the text below it run together without separators: NAME, RESTARTS,
    // NODE, USAGE, STATUS, AGE.
    EXPECT_EQ(w.text("table-header"), "NAMERESTARTSNODEUSAGESTATUSAGE");
    // Only the sorted cell carries the arrow.
    EXPECT_EQ(sources_in(w, "col-hdr-name"), std::vector<std::string>{"icons/arrow-up.svg"});
    EXPECT_EQ(sources_in(w, "col-hdr#3"), std::vector<std::string>{"icons/x.svg"});  // the hide button only

    const auto gateway = fmt::format("tbl-row#{}", f.item_of("api-gateway-7d9f4c8b6-9m4qr"));
    // The first 63 characters end just after two usage labels: 38 for namespace, slash and name, 1
    // for the restart count, 14 for the node and 10 for Memory and Disk.
    EXPECT_EQ(w.text(gateway).value_or("").substr(0, 63),
              "production/api-gateway-7d9f4c8b6-9m4qr0ip-10-78-136-9MemoryDisk");
    const auto text = *w.text(gateway);
    // The escape takes exactly four hex digits, so the second part is an en space followed by 2/2.
    for (const char* part : {"52%39%37%", "Running|\u20022/2"}) EXPECT_NE(text.find(part), std::string::npos) << text;

    // The crash-looping pod: danger dot, six restarts, three faint zero labels.
    const auto& crash = f.pod("checkout-worker-5f9b8c7d-l2w8j");
    const auto row = fmt::format("tbl-row#{}", f.item_of(crash.name));
    const auto& theme = ui::KelmoTheme::global(f.t.app());
    ASSERT_TRUE(w.text(row)) << w.dump();
    EXPECT_NE(w.text(row)->find(crash.name + "6"), std::string::npos);
    auto zero = node_with_text(w, row, "0%");
    ASSERT_TRUE(zero);
    EXPECT_EQ(zero->text_color, ui::alpha_times(theme.text_faint, 0.55f));
    bool danger_dot = false;
    // The dot has no id, so it is recognised by its 6.5 px width together with the danger colour.
    for (auto& n : descendants(w, row))
        danger_dot |= n.bounds.size.width == 6.5f && solid(n.background) == theme.danger;
    EXPECT_TRUE(danger_dot);

    // Every row drawn shows its own name and node: all fourteen fit at 900 px.
    const std::size_t drawn = count_ids(w, "tbl-row");
    EXPECT_EQ(drawn, 14u);
    EXPECT_EQ(drawn, f.snapshot.rows(ResourceKind::Pods).size());
    for (std::size_t i = 0; i < drawn; ++i) {
        const auto& r = *(*f.rows.page_entries())[i].row;
        const auto t = w.text(fmt::format("tbl-row#{}", i)).value_or("");
        EXPECT_NE(t.find(r.name), std::string::npos) << i;
        EXPECT_NE(t.find(r.cells[1]), std::string::npos) << i;
        EXPECT_EQ(w.bounds(fmt::format("tbl-row#{}", i))->size.height, 37) << i;
    }
    // A shorter window: the list builds only what is in view.
    w.resize({1440, 400});
    f.t.run_until_parked();
    w.draw();
    const std::size_t in_view = count_ids(w, "tbl-row");
    // Without this lower bound an empty list would pass the check below.
    EXPECT_GT(in_view, 0u);
    EXPECT_LT(in_view, drawn);
}

TEST(TableView, LoadingEmptyAndErrorStates) {
    const struct {
        const char* what;
        std::string filter;
        // Flags are given by position; as the cases use them: loading, pending, failed, kind
        // arrived, and a fifth that stays off in this table. Pending alone gives the skeleton
        // while the kind has not arrived and the load has not failed.
        TableLoadState load;
        const char* body;
        const char* count;  // null: the count skeleton
    } cases[] = {
        {"rows win over loading", "", {true, true, false, true, false}, "resource-table-rows", "N"},
        {"loading, nothing matches", "zzz", {true, true, false, true, false}, "table-skeleton", nullptr},
        {"pending, kind not arrived", "zzz", {false, true, false, false, false}, "table-skeleton", nullptr},
        {"pending, kind arrived empty", "zzz", {false, true, false, true, false}, "table-empty", "0 / N"},
        {"pending, load failed", "zzz", {false, true, true, false, false}, "table-empty", "0 / N"},
        {"loaded, filtered out", "zzz", {false, false, false, true, false}, "table-empty", "0 / N"},
    };
    TableFixture f;
    // N stands for the demo's pod count.
    const std::string pods = std::to_string(f.snapshot.rows(ResourceKind::Pods).size());
    // Puts the pod count in place of N, so "0 / N" becomes "0 / 14". A text without an N would
    // make replace throw, so each non-null count needs one.
    auto count_text = [&](std::string c) { return c.replace(c.find('N'), 1, pods); };
    for (const auto& c : cases) {
        f.in.filter_text = c.filter;
        f.base.load = c.load;
        f.show();
        auto& w = *f.w;
        for (const char* body : {"resource-table-rows", "table-skeleton", "table-empty"})
            EXPECT_EQ(w.find(body).has_value(), std::string_view(body) == c.body) << c.what << ": " << body;
        // While the skeleton stands in for the count, the node is still there but has no text,
        // hence an empty string and not a missing value.
        if (c.count)
            EXPECT_EQ(w.text("table-count"), count_text(c.count)) << c.what;
        else
            EXPECT_EQ(w.text("table-count"), "") << c.what;
    }
    // The empty state names the view; the header strip stays above it.
    EXPECT_TRUE(f.w->has_text("No Pods match this view"));
    // These checks read the frame left by the last case, so a case added at the end must finish in
    // the empty state too.
    EXPECT_TRUE(f.w->has_text("Try clearing the namespace or search filter, or switch contexts with Ctrl+K."));
    EXPECT_EQ(sources_in(*f.w, "table-empty"), std::vector<std::string>{"icons/cube.svg"});
    EXPECT_TRUE(f.w->find("col-hdr-name"));

    // The skeleton: 14 placeholder rows fading down, cells as wide as their columns.
    f.base.load = {true, true, false, false, false};
    // The zzz filter is still set, so no row can win over the loading state here.
    f.show();
    auto& w = *f.w;
    EXPECT_EQ(count_ids(w, "tbl-skel"), 14u);
    // Drawn, not merely built: each row stands 2.5 rem below the last and all
    // of it lies inside the clipped body.
    const auto body = *w.bounds("table-skeleton");
    for (std::size_t r = 0; r < 14; ++r) {
        const auto box = *w.bounds(fmt::format("tbl-skel#{}", r));
        // Clips the row to the body: a row pushed partly outside would show less than 40 px here
        // even though its own box keeps its full height.
        const float top = std::max(box.origin.y, body.origin.y);
        const float bottom = std::min(box.origin.y + box.size.height, body.origin.y + body.size.height);
        EXPECT_FLOAT_EQ(bottom - top, 40.f) << "visible height of row " << r;
        EXPECT_FLOAT_EQ(box.origin.y, body.origin.y + 40.f * r) << r;
        EXPECT_FLOAT_EQ(box.size.width, body.size.width) << r;
    }
    const auto restarts = w.bounds("col-hdr#0")->size.width;
    // Row 0 has a fade factor of 1, so its opacity is the shared pulse alone. Dividing by it
    // leaves the fade: 1 - 0.6 * 2 / 14 = 0.914 for row 2 and 0.443 for row 13.
    const float pulse = w.find("tbl-skel#0")->opacity;
    for (std::size_t r : {0u, 2u, 13u}) {
        const auto row = fmt::format("tbl-skel#{}", r);
        EXPECT_NEAR(w.find(row)->opacity / pulse, 1 - 0.6f * r / 14.f, 1e-4) << r;
        // Picked by a height of 8 px but holding widths. The five columns after the name give a
        // cell and a bar each, hence ten entries; entry 0 is the Restarts cell and entry 1 its
        // bar.
        std::vector<float> heights8;  // each cell, then its bar
        for (auto& n : descendants(w, row))
            if (n.bounds.size.height == 8) heights8.push_back(n.bounds.size.width);
        ASSERT_EQ(heights8.size(), 10u) << r;
        EXPECT_EQ(heights8[0], restarts);
        EXPECT_NEAR(heights8[1], restarts * skeleton_cell_fraction(0, r), 0.01f) << r;
    }
}

TEST(TableView, OwnIconsAndPureStates) {
    TableFixture f;
    // This test skips show(), so the copied base has no entries yet; the empty list and the zero
    // count are supplied by hand. The columns are still those for pods.
    ResourceTableInput argo = f.base;
    argo.view_kind = ResourceKind::ArgoApps;
    argo.title = "Argo CD";
    argo.entries = std::make_shared<TableItems>();
    argo.row_count = 0;
    f.view.update([&](ResourceTableView& v, Context<ResourceTableView>& cx) {
        v.set_input(std::move(argo));
        cx.notify();
    });
    f.t.run_until_parked();
    EXPECT_EQ(sources_in(*f.w, "table-empty"), std::vector<std::string>{"logos/argocd.svg"});
    EXPECT_TRUE(f.w->has_text("No Argo CD match this view"));

    const TableLoadState pending{false, true, false, false, false};
    // Pending with nothing arrived: these two kinds go straight to the empty body, where a kind
    // such as Deployments waits with the skeleton.
    EXPECT_EQ(choose_table_body(ResourceKind::Checks, 0, pending), TableBody::Empty);
    EXPECT_EQ(choose_table_body(ResourceKind::Overview, 0, pending), TableBody::Empty);
    EXPECT_EQ(choose_table_body(ResourceKind::Deployments, 0, pending), TableBody::Skeleton);
    // The fifth flag keeps Dynamic on the skeleton although its kind has arrived; the same flags
    // give Pods the empty body.
    EXPECT_EQ(choose_table_body(ResourceKind::Dynamic, 0, {false, false, false, true, true}), TableBody::Skeleton);
    EXPECT_EQ(choose_table_body(ResourceKind::Pods, 0, {false, false, false, true, true}), TableBody::Empty);
    EXPECT_EQ(view_icon(ResourceKind::HelmReleases), "helm");
    EXPECT_EQ(view_icon(ResourceKind::KelmoForwards), "arrows-exchange");
}

TEST(TableView, SelectionSurvivesARefresh) {
    TableFixture f;
    const std::string key = (*f.rows.page_entries())[3].row->id;
    const std::string checked = (*f.rows.page_entries())[5].row->id;
    f.base.selected_key = key;
    f.base.checked = {checked};
    f.show();
    const auto& theme = ui::KelmoTheme::global(f.t.app());
    // Looks the row up by id on the current page, so the check follows the row to its new index
    // after the reorder.
    auto tint_of = [&](const std::string& k) {
        const auto& page = *f.rows.page_entries();
        for (std::size_t i = 0; i < page.size(); ++i)
            if (page[i].row->id == k) return solid(f.w->find(fmt::format("tbl-row#{}", i))->background);
        return Hsla{};
    };
    EXPECT_EQ(tint_of(key), ui::alpha_times(theme.accent, 0.14f));
    EXPECT_EQ(tint_of(checked), ui::alpha_times(theme.accent, 0.20f));

    // A new snapshot with the rows in another order and one more pod.
    auto& pods = f.snapshot.lists[ResourceKind::Pods];
    std::reverse(pods.begin(), pods.end());
    auto extra = pods.front();
    // The copy needs its own id, or it would share one with an existing pod and could take a tint
    // meant for that row.
    extra.id = "uid-new";
    extra.name = "aaa-new-pod";
    pods.push_back(extra);
    // The list changed behind the same pointer, so the generation number is what marks it as new
    // for rebuild.
    ++f.in.snapshot_generation;
    f.show();
    EXPECT_EQ(f.w->text("table-count"), std::to_string(pods.size()));
    EXPECT_EQ(tint_of(key), ui::alpha_times(theme.accent, 0.14f));
    EXPECT_EQ(tint_of(checked), ui::alpha_times(theme.accent, 0.20f));
    int tinted = 0;
    // Exactly two tinted rows on the whole page shows that no tint stayed behind at an old index.
    for (std::size_t i = 0; i < f.rows.page_entries()->size(); ++i)
        tinted += solid(f.w->find(fmt::format("tbl-row#{}", i))->background).a > 0;
    EXPECT_EQ(tinted, 2);
}

TEST(TableView, ClicksReachTheCallbacks) {
    TableFixture f;
    const std::string second = (*f.rows.page_entries())[2].row->id;
    f.w->click("tbl-row#2");
    f.w->click("col-hdr#0");
    f.w->click("col-hdr#3");
    f.w->click("col-hdr-name");
    // Each click leaves one line. The Restarts header passes its title with the key, while header
    // #3 and the name header pass keys with an empty title.
    EXPECT_EQ(f.calls, (std::vector<std::string>{"select " + second, "sort 3 Restarts", "sort 1 ", "sort 0 "}));

    {
        // Dragging a grip right narrows its column's user width, from the width
        // the cell was laid out at; the release ends the drag where the last
        // move left it, and the header follows the new width. (Snapshot mode
        // keeps the widths in memory.)
        test::ScopedEnv snapshot("KELMO_SNAPSHOT", "");
        f.t.app().set_global(ColumnWidths::load());
        f.calls.clear();
        f.show();
        f.w->draw();
        const std::string grip = "col-grip-resources:pods/Node";
        // Taken before the drag, as the expected width is measured from it: a cell laid out at
        // 180.4 px would become 180 - 30 = 150.
        const auto cell = f.w->bounds("col-hdr#1");
        ASSERT_TRUE(cell && f.w->find(grip)) << f.w->dump();
        const Point at = f.w->bounds(grip)->center();
        f.w->mouse_down(at);
        f.w->draw();
        f.w->move_mouse({at.x + 30, at.y}, MouseButton::Left);
        const auto& widths = f.t.app().global<ColumnWidths>();
        EXPECT_EQ(widths.width("resources:pods", "Node"), std::round(cell->size.width) - 30);
        EXPECT_TRUE(widths.dragging("resources:pods/Node"));
        f.w->mouse_up({at.x + 40, at.y});
        EXPECT_EQ(widths.width("resources:pods", "Node"), std::round(cell->size.width) - 30);
        EXPECT_FALSE(widths.drag());
        EXPECT_TRUE(f.calls.empty());  // the grip is no sort click
        // show() passes base.columns on as they are, so the stored width reaches the header once
        // the columns are built again with this lookup.
        f.base.columns = table_columns(kube::builtin_columns(ResourceKind::Pods), nullptr, GroupBy{}, false, false,
                                       [&widths](std::string_view title) { return widths.width("resources:pods", title); });
        f.show();
        EXPECT_FLOAT_EQ(f.w->bounds("col-hdr#1")->size.width, std::round(cell->size.width) - 30);  // the header follows
    }

    // A held move over another row reports it (drag checking); a right press opens the menu there.
    f.base.callbacks.on_row_drag_over = [&](const RowPress& p) { f.calls.push_back(fmt::format("drag {}", p.position)); };
    // The point is compared with the centre of row 4, so the entry ends in true only if the press
    // position arrives unchanged.
    f.base.callbacks.on_row_menu = [&](const RowPress& p, Point at) {
        f.calls.push_back(fmt::format("menu {} {}", p.position, at == f.w->bounds("tbl-row#4")->center()));
    };
    f.calls.clear();
    f.show();
    f.w->mouse_down(f.w->bounds("tbl-row#1")->center());
    f.w->move_mouse(f.w->bounds("tbl-row#3")->center(), MouseButton::Left);
    f.w->mouse_up(f.w->bounds("tbl-row#3")->center());
    f.w->mouse_down(f.w->bounds("tbl-row#4")->center(), MouseButton::Right);
    // The select line names row 3, where the button came up, not row 1, where it went down. The
    // right press is not released here and logs just the menu.
    EXPECT_EQ(f.calls, (std::vector<std::string>{"drag 3", "select " + (*f.rows.page_entries())[3].row->id,
                                                 "menu 4 true"}));
    f.calls.clear();

    // Grouped: a header click names its group.
    f.in.group_by = GroupBy::of(GroupBy::Tag::Status);
    f.show();
    const auto label = (*f.rows.page_entries())[0].group;
    f.w->click("tbl-grp#0");
    EXPECT_EQ(f.calls, (std::vector<std::string>{"group " + label}));
}

// Only the grip under the pointer shows its line; the other columns' grips stay clear.
TEST(TableView, OnlyTheHoveredGripLights) {
    TableFixture f;
    f.w->draw();
    // Takes a fresh capture on each call and samples one pixel. At 16 px per rem the line covers 4
    // to 6 px from the strip's left edge, so 4.5 falls inside it.
    auto line_pixel = [&](const std::string& grip) {
        const auto b = f.w->bounds(grip);
        EXPECT_TRUE(b) << grip;
        // The line: 0.125 rem wide, 0.25 rem into the strip, halfway down.
        return f.w->capture().pixelColor(static_cast<int>(b->origin.x + 4.5f),
                                         static_cast<int>(b->origin.y + b->size.height / 2));
    };
    const std::string node = "col-grip-resources:pods/Node", age = "col-grip-resources:pods/Age";
    ASSERT_TRUE(f.w->find(node) && f.w->find(age)) << f.w->dump();
    // Both idle colours are read before the pointer moves; they are the baseline, so no theme
    // colour has to be known here.
    const QColor node_idle = line_pixel(node), age_idle = line_pixel(age);
    f.w->move_mouse(f.w->bounds(node)->center());
    f.w->draw();
    EXPECT_NE(line_pixel(node), node_idle) << "the hovered grip shows its line";
    EXPECT_EQ(line_pixel(age), age_idle) << "another grip stays clear";
}

TEST(TableView, GroupHeadersAndGuides) {
    TableFixture f;
    f.in.group_by = GroupBy::of(GroupBy::Tag::Deployment);
    f.base.columns = table_columns(kube::builtin_columns(ResourceKind::Pods), nullptr, f.in.group_by, false, false, {});
    f.show();
    auto& w = *f.w;
    const auto& page = *f.rows.page_entries();
    std::size_t header = 0, last = 0, middle = 0;
    for (std::size_t i = 0; i < page.size(); ++i) {
        if (page[i].is_header() && page[i].group == "api-gateway") header = i;
        // The api-gateway group has three pods, so with its header at h the rows are h+1 to h+3.
        // Later matches overwrite earlier ones: middle ends as h+2 and last as h+3.
        if (!page[i].is_header() && page[i].group_key == "api-gateway") (page[i].last_in_group ? last : middle) = i;
    }
    // Both stay 0 if the group is not on the page, and the strict comparison then stops the test.
    ASSERT_GT(last, middle);
    EXPECT_EQ(w.text(fmt::format("tbl-grp#{}", header)), "api-gatewayDeployment3");
    // Mark and chevron: two icons for a deployment grouping.
    EXPECT_EQ(sources_in(w, fmt::format("tbl-grp#{}", header)), (std::vector<std::string>{"icons/chevron-right.svg", "icons/box-multiple.svg"}));
    // Grouped rows sit 28 px in with a guide line, the last one shorter.
    EXPECT_EQ(w.bounds(fmt::format("tbl-row#{}", middle))->origin.x, 14 + 28);
    // The guide has no id, so it is matched by its 1 px width and a start 1.5 px above the row.
    // With rows 37 px high, a 40 px guide covers the row and 1.5 px on both sides; the last row's
    // guide stops 10 px earlier. No match gives 0.
    auto guide_height = [&](std::size_t i) {
        auto frame = descendants(w, "resource-table-rows");
        const auto row = w.bounds(fmt::format("tbl-row#{}", i));
        for (auto& n : frame)
            if (n.bounds.size.width == 1 && n.bounds.origin.y == row->origin.y - 1.5f) return n.bounds.size.height;
        return 0.f;
    };
    EXPECT_EQ(guide_height(middle), 40);
    EXPECT_EQ(guide_height(last), 30);

    // The mark tells the grouping: an icon, or a dot in the label's tone for
    // states and types. Titles are compared as written.
    const struct {
        ResourceKind kind;
        GroupBy group_by;
        const char* icon;  // none: a dot
    } marks[] = {
        {ResourceKind::Pods, GroupBy::of(GroupBy::Tag::Status), nullptr},
        {ResourceKind::Pods, GroupBy::of(GroupBy::Tag::Namespace), "icons/folder.svg"},
        {ResourceKind::Pods, GroupBy::by_column(1, "Node"), "icons/server.svg"},
        {ResourceKind::Pods, GroupBy::by_column(0, "Restarts"), "icons/layers.svg"},
        {ResourceKind::Services, GroupBy::by_column(0, "Type"), nullptr},
    };
    const auto theme = ui::build_palette(true);
    for (const auto& m : marks) {
        // Switches the rows alone: base keeps the Pods kind, title and columns, so just the group
        // headers are compared.
        f.in.view_kind = m.kind;
        f.in.group_by = m.group_by;
        f.show();
        std::vector<std::string> want{"icons/chevron-right.svg"};
        if (m.icon) want.emplace_back(m.icon);
        EXPECT_EQ(sources_in(w, "tbl-grp#0"), want) << m.group_by.label();
        if (m.icon) continue;
        const std::string label = (*f.rows.page_entries())[0].group;
        bool dot = false;
        for (const auto& n : descendants(w, "tbl-grp#0"))
            dot = dot || (n.bounds.size == Size{7, 7} && solid(n.background) == ui::status_tone(label, theme));
        EXPECT_TRUE(dot) << m.group_by.label() << " " << label;
    }
}

TEST(TableView, ReorganisationRipplesOnANewVersion) {
    TableFixture f;
    EXPECT_EQ(f.w->find("tbl-row#0")->opacity, 1.f);  // the first frame stands still
    // A version not seen before starts the ripple, and the first frame catches it at its start,
    // with opacity 0.25.
    f.base.rows_version = 1;
    f.show();
    EXPECT_NEAR(f.w->find("tbl-row#0")->opacity, 0.25f, 1e-4);
    f.t.advance(std::chrono::milliseconds(300));
    EXPECT_EQ(f.w->find("tbl-row#0")->opacity, 1.f);

    // The setting takes no app, so it is not tied to this fixture's lifetime. The check in between
    // is an EXPECT, so a failure still reaches the reset below.
    ui::set_reduce_motion(true);
    // This has to be another new version, or standing still would prove nothing about reduced
    // motion.
    f.base.rows_version = 2;
    f.show();
    EXPECT_EQ(f.w->find("tbl-row#0")->opacity, 1.f);
    ui::set_reduce_motion(false);

    // Row 0 halfway has opacity 0.25 + 0.75 * 0.5 = 0.625 and offset 9 * 0.5 = 4.5. Row 13 is
    // still at its starting values at 0.286, since later rows set off later, and row 5 has fully
    // settled by 0.995.
    const struct {
        std::size_t index;
        float t, opacity, offset;
    } ripples[] = {{0, 0, 0.25f, 9}, {13, 0.286f, 0.25f, 9}, {14, 0, 0.25f, 9}, {0, 0.5f, 0.625f, 4.5f},
                   {5, 0.995f, 1, 0}};
    for (const auto& c : ripples) {
        auto r = ripple_at(c.index, c.t);
        EXPECT_NEAR(r.opacity, c.opacity, 1e-3) << c.index << " " << c.t;
        EXPECT_NEAR(r.offset, c.offset, 1e-3) << c.index << " " << c.t;
    }
    EXPECT_NEAR(ripple_at(0, 0.5f).glow, 1, 1e-5);
    // Items 10 and 12 open in step, so the delay no longer grows between these indices.
    EXPECT_EQ(group_opening_at(10, 0.5f).factor, group_opening_at(12, 0.5f).factor);
    EXPECT_NEAR(group_opening_at(0, 0).offset, -7, 1e-5);
    EXPECT_EQ(group_opening_at(3, 0.995f).factor, 1);
}

// The moving label: faint copies only while both opacity and blur are above
// 0.02, spread over 13 px down and 2.4 px across at full blur, where the
// label itself keeps a tenth of its opacity.
TEST(TableView, BlurredLabelCopies) {
    TestApp t;
    const auto theme = ui::build_palette(true);
    // Captured by reference, so one window renders each case with the values of the moment; they
    // are declared before the window because its render function reads them.
    float opacity = 0, blur = 0;
    auto w = ui::testing::open_fn(t, {300, 100}, [&](Window&, App&) -> AnyElement {
        return div().id("blur-box").relative_pos().m(px(30)).w(px(200)).h(px(18)).child(
            blurred_label("Namespace", 0, 18, opacity, blur, theme));
    });
    // Alpha of the label's own theme colour; the expected alphas are multiplied by it.
    const float ink = theme.color(5).a;
    // At full blur there are 15 texts, 14 copies and the label, whose alpha is 1 - 0.9 * 1 = 0.1.
    // A blur of 0.02 does not exceed the limit, so no copies appear and the label has 0.5 * (1 -
    // 0.9 * 0.02) = 0.491. An opacity of exactly 0.02 draws nothing at all.
    const struct {
        float opacity, blur;
        std::size_t texts;
        float main_alpha, spread_y, spread_x;  // main_alpha: the last text's
    } cases[] = {
        {1, 0, 1, 1, 0, 0},
        {1, 1, 15, 0.1f, 13, 2.4f},
        {0.5f, 0.02f, 1, 0.5f * (1 - 0.018f), 0, 0},
        {0.02f, 1, 0, 0, 0, 0},
        {0, 0, 0, 0, 0, 0},
    };
    for (const auto& c : cases) {
        opacity = c.opacity;
        blur = c.blur;
        // Changing the captured variables tells the window nothing, so the redraw has to be asked
        // for.
        w.window().refresh();
        w.draw();
        std::vector<FrameNode> texts;
        for (auto& n : descendants(w, "blur-box"))
            if (n.kind == "text") texts.push_back(n);
        ASSERT_EQ(texts.size(), c.texts) << c.opacity << " " << c.blur;
        if (texts.empty()) continue;
        // The label itself comes after its copies, so it is the last text; the skip above keeps
        // back() from being called on an empty list.
        EXPECT_NEAR(texts.back().text_color.a, c.main_alpha * ink, 1e-4) << c.opacity << " " << c.blur;
        auto [lo_y, hi_y] = std::minmax_element(texts.begin(), texts.end(), [](auto& a, auto& b) {
            return a.bounds.origin.y < b.bounds.origin.y;
        });
        auto [lo_x, hi_x] = std::minmax_element(texts.begin(), texts.end(), [](auto& a, auto& b) {
            return a.bounds.origin.x < b.bounds.origin.x;
        });
        EXPECT_NEAR(hi_y->bounds.origin.y - lo_y->bounds.origin.y, c.spread_y, 0.05f) << c.blur;
        EXPECT_NEAR(hi_x->bounds.origin.x - lo_x->bounds.origin.x, c.spread_x, 0.05f) << c.blur;
        if (c.texts == 15) {
            EXPECT_NEAR(texts.front().text_color.a, 0.055f * ink, 1e-4) << "the first copy";
        }
    }
}

TEST(TableView, CellTextsAndMeters) {
    // Exactly 0.25 and 2.5 lie halfway and go to the even digit, giving 0.2% and 2%. 0.0005 counts
    // as zero, while 0.05 shows <1%. Once usage counts, the bar has a floor of 0.05, so 3 fills
    // 0.05 and not 0.03; 42.4 fills 0.424, and 130 is capped at 1 though its text still says 130%.
    const struct {
        float p;
        const char* text;
        float fill;
    } usage[] = {{0, "0%", 0},      {0.0005f, "0%", 0},    {0.05f, "<1%", 0.05f}, {0.5f, "0.5%", 0.05f},
                 {0.25f, "0.2%", 0.05f}, {3, "3%", 0.05f}, {42.4f, "42%", 0.424f}, {2.5f, "2%", 0.05f},
                 {100, "100%", 1},  {130, "130%", 1}};
    for (const auto& c : usage) {
        EXPECT_EQ(usage_percent_text(c.p), c.text) << c.p;
        EXPECT_NEAR(usage_fill_fraction(c.p), c.fill, 1e-5) << c.p;
    }
    const auto theme = ui::build_palette(true);
    // The limit is inclusive: 87.9 stays faint and 88 takes the colour passed in.
    EXPECT_EQ(usage_percent_color(theme, 87.9f, theme.danger), theme.text_faint);
    EXPECT_EQ(usage_percent_color(theme, 88.f, theme.danger), theme.danger);

    const struct {
        std::uint64_t shown, total;
        const char* text;
    } counts[] = {{0, 0, "0"}, {999, 999, "999"}, {1234, 1234, "1,234"}, {12, 1234, "12 / 1,234"},
                  {1234567, 1234567, "1,234,567"}, {0, 1234, "0 / 1,234"}};
    for (const auto& c : counts) EXPECT_EQ(table_count_text(c.shown, c.total), c.text);

    // Visible columns: grouping hides its column, a selected row keeps the short list.
    const auto pods = kube::builtin_columns(ResourceKind::Pods);
    // Writes each column as title:width and a space, so one string pins the set, the order and the
    // widths.
    auto titles = [](const std::vector<TableViewColumn>& cols) {
        std::string s;
        for (auto& c : cols) s += c.title + fmt::format(":{} ", c.width);
        return s;
    };
    const std::set<std::string> hidden = {"Usage"};
    // Usage is hidden by the set and Node by the grouping, so three of the five columns remain.
    EXPECT_EQ(titles(table_columns(pods, &hidden, GroupBy::by_column(1, "Node"), false, false, {})),
              "Restarts:74 Status:156 Age:64 ");
    EXPECT_EQ(titles(table_columns(pods, nullptr, GroupBy::of(GroupBy::Tag::Status), false, true, {})), "Age:64 ");
    // Beside the inspector the state pill starts from 118 like every column; a user width still wins.
    EXPECT_EQ(titles(table_columns(pods, nullptr, GroupBy{}, false, true, {})), "Status:118 Age:64 ");
    auto narrow_status = [](std::string_view t) { return t == "Status" ? std::optional<float>(90) : std::nullopt; };
    EXPECT_EQ(titles(table_columns(pods, nullptr, GroupBy{}, false, true, narrow_status)), "Status:90 Age:64 ");
    // The fourth argument leaves the same two columns, Status and Age, but with widths of their
    // own.
    EXPECT_EQ(titles(table_columns(pods, nullptr, GroupBy{}, true, false, {})), "Status:132 Age:52 ");
    auto user = [](std::string_view t) { return t == "Node" ? std::optional<float>(200) : std::nullopt; };
    EXPECT_EQ(titles(table_columns(pods, &hidden, GroupBy{}, false, false, user)),
              "Restarts:74 Node:200 Status:156 Age:64 ");
}
}  // namespace
}  // namespace kelmo::app
