/*
 * Checks how resource rows become the pages of a table: filtered, scoped to a namespace, sorted,
 * grouped, collapsed and cut into pages. Most tests keep a Prep, edit its inputs and call run,
 * which hands them and the page number to TableRows, then read the entries back. TableRows
 * compares a run with the one before, so the order of runs matters: a changed filter sends the
 * page back to 0, while a new snapshot keeps it as far as the rows reach. The helpers for group
 * keys, row lookup, checked rows and version keys are called directly on small lists.
 */
#include "app/workspace/table_rows.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kube/demo/demo_snapshot.h"

namespace kelmo::app {
namespace {

using kube::ResourceKind;
using kube::ResourceRow;

ResourceRow make_row(std::string name, std::string status = "Running", std::optional<std::string> ns = "default",
                     std::optional<std::string> owner = std::nullopt, std::vector<std::string> cells = {}) {
    ResourceRow r;
    // The id is built before the name is moved out on the next line. Rows made with the same name
    // therefore share an id too.
    r.id = "uid-" + name;
    r.name = std::move(name);
    r.status = std::move(status);
    r.ns = std::move(ns);
    r.owner = std::move(owner);
    r.cells = std::move(cells);
    r.kind = ResourceKind::Pods;
    return r;
}

// A preparation over one kind's rows with the inputs a test changes.
struct Prep {
    RowsByKind rows;
    TableRowsInputs in;
    std::set<std::string> collapsed;
    // Handed to rebuild, which writes the page it settled on back here: a 5 becomes 2 when there
    // are three pages.
    std::uint64_t page = 0;
    TableRows table;

    explicit Prep(std::vector<ResourceRow> pods) {
        rows[ResourceKind::Pods] = std::move(pods);
        // The inputs point at members of this same object, so a Prep has to stay where it was
        // built; a copy would still read the first one's rows and collapsed groups.
        in.rows_by_kind = &rows;
        in.collapsed = &collapsed;
    }
    TableRowsChange run() { return table.rebuild(in, page); }
    void refresh(std::vector<ResourceRow> pods) {
        rows[ResourceKind::Pods] = std::move(pods);
        // The generation marks the rows as a new snapshot. It goes up together with them, because
        // a run whose inputs are unchanged does not rebuild the page.
        ++in.snapshot_generation;
    }
    // The page as "[header]" and row names.
    std::vector<std::string> page_texts() const {
        std::vector<std::string> out;
        // A header carries its group's name and a row entry points to its row, so the kind of
        // entry is tested before either is read.
        for (const auto& item : *table.page_entries())
            out.push_back(item.is_header() ? "[" + item.group + "]" : item.row->name);
        return out;
    }
};

std::vector<ResourceRow> numbered(int n) {
    std::vector<ResourceRow> rows;
    // Three digits with leading zeros make the order by name the order by number: pod-099 comes
    // before pod-100. This holds up to 1000 rows.
    for (int i = 0; i < n; ++i) rows.push_back(make_row(fmt::format("pod-{:03}", i)));
    return rows;
}

TEST(TableRows, PagingCountsEntriesAndClamps) {
    Prep empty({});
    empty.run();
    // An empty table still has one page, page 0, but its first shown row is 0, while a filled
    // table counts rows from 1.
    EXPECT_EQ(empty.table.page_count(), 1u);
    EXPECT_EQ(empty.table.shown_page(), 0u);
    EXPECT_TRUE(empty.table.page_entries()->empty());
    EXPECT_EQ(empty.table.first_shown_row(), 0u);

    Prep p(numbered(250));
    p.page = 5;
    p.run();
    // The default page size is 100, so 250 rows make three pages. Page 5 is clamped to 2, which
    // holds pod-200 to pod-249, rows 201 to 250 as shown to the user.
    EXPECT_EQ(p.table.page_count(), 3u);
    EXPECT_EQ(p.page, 2u);
    ASSERT_EQ(p.table.page_entries()->size(), 50u);
    EXPECT_EQ(p.page_texts().front(), "pod-200");
    EXPECT_EQ(p.table.first_shown_row(), 201u);
    EXPECT_EQ(p.table.last_shown_row(), 250u);

    // Page size 0 counts as 1; headers take a place on the page.
    Prep g({make_row("a", "Running"), make_row("b", "Pending"), make_row("c", "Running")});
    g.in.group_by = GroupBy::of(GroupBy::Tag::Status);
    g.in.page_size = 2;
    g.run();
    EXPECT_EQ(g.table.page_count(), 3u);  // 2 headers + 3 rows
    EXPECT_EQ(g.page_texts(), (std::vector<std::string>{"[Pending]", "b"}));
    g.in.page_size = 0;
    g.page = 4;
    g.run();
    EXPECT_EQ(g.table.page_count(), 5u);
    EXPECT_EQ(g.page_texts(), (std::vector<std::string>{"c"}));
    // With one entry to a page, page 4 is the fifth entry, the row "c". Headers are left out of
    // row numbers, so it is row 3, after "b" and "a".
    EXPECT_EQ(g.table.first_shown_row(), 3u);
}

TEST(TableRows, FilterScopeAndSort) {
    Prep p({make_row("web-b", "Running", "shop"), make_row("web-a", "Pending", "shop"),
            make_row("db", "Running", "data"), make_row("web-a", "Failed", "other")});
    p.in.filter_text = "web";
    p.run();
    EXPECT_EQ(p.page_texts(), (std::vector<std::string>{"web-a", "web-a", "web-b"}));
    EXPECT_EQ(p.table.row_count(), 3u);
    // Descending reverses the names too; equal names keep their order.
    p.in.ascending = false;
    p.run();
    EXPECT_EQ(p.page_texts(), (std::vector<std::string>{"web-b", "web-a", "web-a"}));
    // The status tells the two web-a rows apart. Pending was listed before Failed and still is, so
    // descending order is not the ascending list read backwards.
    EXPECT_EQ((*p.table.page_entries())[1].row->status, "Pending");
    p.in.namespace_scope = "shop";
    p.in.sort = SortKey{SortKey::Key::Status, 0, {}};
    p.in.ascending = true;
    p.run();
    EXPECT_EQ(p.page_texts(), (std::vector<std::string>{"web-a", "web-b"}));
    // An invalid or empty filter keeps its own meaning from the filter language.
    p.in.filter_text = "!web";
    p.in.namespace_scope.reset();
    // With the scope lifted the negated filter sees all four rows again, and db is the one without
    // "web" in its name.
    p.run();
    EXPECT_EQ(p.page_texts(), (std::vector<std::string>{"db"}));
}

TEST(TableRows, GroupKeysAndOrder) {
    const struct {
        std::optional<std::string> owner;
        std::string key;
        std::optional<std::string> hint;
    } owners[] = {
        {std::nullopt, "Standalone", std::nullopt},
        {"ReplicaSet/web-7d4b9c8f6d", "web", "Deployment"},
        {"ReplicaSet/cache-primary", "cache-primary", "ReplicaSet"},
        {"ReplicaSet/web-abcdef", "web-abcdef", "ReplicaSet"},          // a hash needs a digit
        {"ReplicaSet/web-1234567890abc", "web-1234567890abc", "ReplicaSet"},  // 13 characters
        {"ReplicaSet/-7d4b9", "-7d4b9", "ReplicaSet"},                  // nothing before the dash
        {"Node/worker-1", "worker-1", "Static Pod"},
        {"Job/billing-1", "billing-1", "Job"},
        {"StatefulSet/pg", "pg", "StatefulSet"},
        {"Service/api", "api", std::nullopt},
        {"orphan", "orphan", std::nullopt},
        {"Deployment/", "Deployment/", std::nullopt},
    };
    // A ReplicaSet name that ends in a hash is grouped under what stands before the dash and
    // hinted as a Deployment: web-7d4b9c8f6d gives "web". Otherwise the name stays whole. An owner
    // without a slash, or with nothing after it, becomes the key as it is and has no hint.
    for (const auto& c : owners) {
        auto g = controller_group(c.owner);
        EXPECT_EQ(g.key, c.key) << c.owner.value_or("none");
        EXPECT_EQ(g.hint, c.hint) << c.owner.value_or("none");
    }

    // An empty function, which would throw if called. Grouping by cluster has to do without it and
    // gives the key "".
    const std::function<std::optional<std::string>(std::string_view)> no_mesh;
    // The index picks the cell and the title goes with it. In the cases below a Status cell is cut
    // at its bar, while a Node cell that is missing or holds just a dash counts as Unassigned.
    const auto status_col = GroupBy::by_column(0, "Status");
    const auto node_col = GroupBy::by_column(1, "Node");
    const struct {
        ResourceRow row;
        GroupBy by;
        std::string key;
    } keys[] = {
        {make_row("a", ""), GroupBy::of(GroupBy::Tag::Status), "Unknown"},
        {make_row("a", "Running", std::nullopt), GroupBy::of(GroupBy::Tag::Namespace), "Cluster"},
        {make_row("a", "Running", ""), GroupBy::of(GroupBy::Tag::Namespace), "Cluster"},
        {make_row("a", "x", "ns", {}, {" Running | 2 restarts ", "n1"}), status_col, "Running"},
        // Only the whole cell is trimmed: the part before the bar keeps its own spaces.
        {make_row("a", "x", "ns", {}, {"Running  | 2 restarts", "n1"}), status_col, "Running "},
        {make_row("a", "x", "ns", {}, {"ok", "  worker-2 "}), node_col, "worker-2"},
        {make_row("a", "x", "ns", {}, {"ok", "\u2014"}), node_col, "Unassigned"},
        {make_row("a", "x", "ns", {}, {"ok"}), node_col, "Unassigned"},
        {make_row("a"), GroupBy::of(GroupBy::Tag::Cluster), ""},
    };
    for (const auto& c : keys) EXPECT_EQ(group_of(c.row, c.by, no_mesh).key, c.key) << c.row.name;
    // The lookup is given the row's id, "uid-a", not its name.
    auto mesh = [](std::string_view key) -> std::optional<std::string> {
        return key == "uid-a" ? std::optional<std::string>("prod") : std::nullopt;
    };
    EXPECT_EQ(group_of(make_row("a"), GroupBy::of(GroupBy::Tag::Cluster), mesh).key, "prod");

    std::vector<std::string> groups = {"Unknown", "beta", "Standalone", "Alpha", "alpha", "Unassigned", "al", "b"};
    // Letter case does not decide: Alpha and alpha both stand between al and b. Standalone,
    // Unassigned and Unknown go last, after beta. The sort is stable, so names that compare equal
    // would keep their input order.
    std::stable_sort(groups.begin(), groups.end(), [](auto& a, auto& b) { return group_before(a, b); });
    EXPECT_EQ(groups, (std::vector<std::string>{"al", "Alpha", "alpha", "b", "beta", "Standalone", "Unassigned",
                                                "Unknown"}));
}

TEST(TableRows, GroupedEntriesCollapseAndKeepAcrossRefresh) {
    Prep p({make_row("c", ""), make_row("a", "Running"), make_row("b", "Pending"), make_row("d", "Running")});
    p.in.group_by = GroupBy::of(GroupBy::Tag::Status);
    p.run();
    EXPECT_EQ(p.page_texts(),
              (std::vector<std::string>{"[Pending]", "b", "[Running]", "a", "d", "[Unknown]", "c"}));
    // These references reach into the entries of the present page, so they are read before the
    // next run builds another.
    const auto& running = (*p.table.page_entries())[2];
    EXPECT_EQ(running.count, 2u);
    const auto& d = (*p.table.page_entries())[4];
    EXPECT_EQ(d.group_key, "Running");
    EXPECT_EQ(d.place_in_group, 1u);
    EXPECT_TRUE(d.last_in_group);
    // The position counts rows across groups from 0 without headers: b is 0, a is 1, d is 2. The
    // place in the group starts at 0 too, which makes d 1 after a.
    EXPECT_EQ(d.position, 2u);

    p.collapsed.insert("Running");
    p.run();
    EXPECT_EQ(p.page_texts(), (std::vector<std::string>{"[Pending]", "b", "[Running]", "[Unknown]", "c"}));
    EXPECT_TRUE((*p.table.page_entries())[2].collapsed);
    // Only b and c are left to see, but row_count still includes the two rows folded away under
    // Running.
    EXPECT_EQ(p.table.visible_rows().size(), 2u);
    EXPECT_EQ(p.table.row_count(), 4u);

    // A refresh with a new row keeps the group collapsed.
    auto next = p.rows[ResourceKind::Pods];
    next.push_back(make_row("e", "Running"));
    p.refresh(std::move(next));
    p.run();
    EXPECT_EQ(p.page_texts(), (std::vector<std::string>{"[Pending]", "b", "[Running]", "[Unknown]", "c"}));
    // The header counts the rows it hides: a, d and the new e.
    EXPECT_EQ((*p.table.page_entries())[2].count, 3u);
}

TEST(TableRows, RefreshKeepsPageAndSelectionWhileInputChangesReset) {
    Prep p(numbered(250));
    p.page = 1;
    EXPECT_FALSE(p.run().page_reset);
    // Page 1 starts at pod-100, so entry 7 is pod-107. The id is copied because the row itself is
    // replaced by the refresh below.
    const std::string selected = (*p.table.page_entries())[7].row->id;

    // A new snapshot in another order: same page, the selected key still resolves.
    auto next = numbered(250);
    std::reverse(next.begin(), next.end());
    p.refresh(std::move(next));
    auto change = p.run();
    EXPECT_FALSE(change.page_reset);
    EXPECT_TRUE(change.page_rebuilt);
    EXPECT_EQ(p.page, 1u);
    EXPECT_EQ(p.page_texts().front(), "pod-100");
    ASSERT_NE(find_row(p.rows[ResourceKind::Pods], selected), nullptr);
    EXPECT_EQ(find_row(p.rows[ResourceKind::Pods], selected)->name, "pod-107");

    // Nothing changed: no rebuild.
    EXPECT_FALSE(p.run().page_rebuilt);

    // The selected row leaves the snapshot: nothing resolves, the key is untouched.
    p.refresh(numbered(100));
    p.run();
    EXPECT_EQ(find_row(p.rows[ResourceKind::Pods], selected), nullptr);
    EXPECT_EQ(p.page, 0u);  // clamped to the one page left

    p.refresh(numbered(250));
    p.page = 2;
    p.run();
    // The filter matches all 250 names, so page 2 would still exist. The return to page 0 thus
    // comes from the changed input and not from clamping.
    p.in.filter_text = "pod";
    change = p.run();
    EXPECT_TRUE(change.page_reset);
    EXPECT_EQ(p.page, 0u);

    const struct {
        const char* what;
        std::function<void(TableRowsInputs&)> edit;
        bool resets;
    } edits[] = {
        {"view", [](TableRowsInputs& in) { in.view_kind = ResourceKind::Deployments; }, true},
        {"scope", [](TableRowsInputs& in) { in.namespace_scope = "default"; }, true},
        {"group", [](TableRowsInputs& in) { in.group_by = GroupBy::of(GroupBy::Tag::Namespace); }, true},
        {"name direction", [](TableRowsInputs& in) { in.ascending = false; }, true},
        {"sort", [](TableRowsInputs& in) { in.sort = SortKey::by_column(0, "Restarts"); }, true},
        {"snapshot", [](TableRowsInputs& in) { ++in.snapshot_generation; }, false},
        {"page size", [](TableRowsInputs& in) { in.page_size = 50; }, false},
    };
    // Under a column sort, turning the direction keeps the page, unlike the "name direction" case
    // above, where the table is sorted by name.
    Prep column(numbered(250));
    column.in.sort = SortKey::by_column(0, "Restarts");
    column.page = 1;
    column.run();
    column.in.ascending = false;
    EXPECT_FALSE(column.run().page_reset);
    for (const auto& e : edits) {
        // A fresh Prep for each edit keeps the cases apart. The first run sets what the second is
        // compared with, and page 1 leaves room for a reset to show.
        Prep q(numbered(250));
        q.page = 1;
        q.run();
        e.edit(q.in);
        EXPECT_EQ(q.run().page_reset, e.resets) << e.what;
    }
}

TEST(TableRows, CheckedRowsKeepListOrder) {
    const std::vector<ResourceRow> rows = {make_row("a"), make_row("b"), make_row("c"), make_row("d")};
    auto names = [](const std::vector<ResourceRow>& v) {
        std::string s;
        for (const auto& r : v) s += r.name;
        return s;
    };
    // Checked in another order than listed; a key not in the list is ignored.
    const std::set<std::string> checked = {"uid-d", "uid-b", "uid-zz"};
    EXPECT_EQ(names(checked_rows(rows, checked)), "bd");
    EXPECT_EQ(names(checked_rows(rows, {})), "");
    // Display order wins for the visible rows; indexes past the list are skipped.
    EXPECT_EQ(names(selected_visible_rows({3, 0, 1, 9}, rows, checked)), "db");
}

TEST(TableRows, SpecialViewsAndVersionKey) {
    Prep p(numbered(3));
    p.run();
    EXPECT_EQ(p.table.row_count(), 3u);
    p.in.view_kind = ResourceKind::Overview;  // draws its own content: outputs stand
    p.run();
    EXPECT_EQ(p.table.row_count(), 3u);
    p.in.view_kind = ResourceKind::Checks;  // tool view: outputs emptied
    p.run();
    EXPECT_EQ(p.table.row_count(), 0u);
    EXPECT_TRUE(p.table.page_entries()->empty());

    auto row = make_row("a");
    // The key is the id, "@" and a version: metadata.resourceVersion when present, else the plain
    // version field, else nothing.
    EXPECT_EQ(resource_version_key(row), "uid-a@");
    row.object = {{"version", "7"}};
    EXPECT_EQ(resource_version_key(row), "uid-a@7");
    row.object = {{"version", "7"}, {"metadata", {{"resourceVersion", "912"}}}};
    EXPECT_EQ(resource_version_key(row), "uid-a@912");
}

TEST(TableRows, DemoPodsByDeployment) {
    auto snapshot = kube::demo::demo_snapshot();
    Prep p(snapshot.lists[ResourceKind::Pods]);
    p.in.group_by = GroupBy::of(GroupBy::Tag::Deployment);
    p.run();
    std::map<std::string, std::optional<std::string>> hints;
    std::uint64_t rows = 0;
    for (const auto& item : *p.table.page_entries()) {
        if (item.is_header())
            hints[item.group] = item.hint;
        else
            ++rows;
    }
    // Holds only while headers and rows together fit on one page, since the loop above reads just
    // the page shown. A larger demo snapshot would need a larger page size here.
    EXPECT_EQ(rows, snapshot.rows(ResourceKind::Pods).size());
    // at() throws for a group that does not exist, so a missing controller fails the test as a
    // wrong hint does.
    EXPECT_EQ(hints.at("postgres-cluster"), std::optional<std::string>("StatefulSet"));
    EXPECT_EQ(hints.at("ingress-nginx-controller"), std::optional<std::string>("DaemonSet"));
    EXPECT_EQ(hints.at("billing-reconciler-289102"), std::optional<std::string>("Job"));
    EXPECT_EQ(hints.at("checkout-worker"), std::optional<std::string>("Deployment"));
    // The visible rows list walks the same order as the page.
    const auto order = visible_rows(snapshot.rows(ResourceKind::Pods), std::nullopt, "", SortKey{}, true);
    ASSERT_EQ(order.size(), rows);
    EXPECT_TRUE(std::is_sorted(order.begin(), order.end(), [](auto* a, auto* b) { return a->name < b->name; }));
}

}  // namespace
}  // namespace kelmo::app
