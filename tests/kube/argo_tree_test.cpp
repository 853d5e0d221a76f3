// The Argo CD tree: grouping and parents, depths, box sizes, the card grid,
// the placement of groups in columns, and the namespace scope of app rows.
#include <gtest/gtest.h>

#include "kube/argo/argo_scope.h"
#include "kube/argo/argo_tree.h"

namespace kelmo::kube {
namespace {

using Kind = ArgoGroupKey::Kind;
using Json = nlohmann::ordered_json;

ArgoAppSummary app(std::string name, std::string project = "default", std::vector<std::string> children = {}) {
    ArgoAppSummary a;
    // The id has to be built before the next line moves the name away.
    a.id = "uid-" + name;
    a.name = std::move(name);
    a.project = std::move(project);
    a.child_apps = std::move(children);
    return a;
}

// Reduces groups to key and parent, so that one comparison checks grouping and order without the
// cards.
std::vector<std::pair<ArgoGroupKey, std::optional<std::string>>> keys(const std::vector<ArgoAppGroup>& groups) {
    std::vector<std::pair<ArgoGroupKey, std::optional<std::string>>> out;
    for (const auto& g : groups) out.emplace_back(g.key, g.parent_app);
    return out;
}

TEST(ArgoTree, GroupsAndParents) {
    // An app that lists itself must not become its own parent; it ends up under its project.
    auto self = app("loop", "p", {"loop"});
    auto first = app("root-a", "p", {"web"});
    auto second = app("root-b", "p", {"web"});
    auto tracked = app("api");
    tracked.tracked_parent = "root-b";
    auto own = app("own");
    own.tracked_parent = "own";
    auto stray = app("stray");
    stray.tracked_parent = "nobody";
    auto owned = app("tenant-1");
    owned.appset_owner = "tenants";
    auto manager = app("platform", "infra");
    manager.child_appsets = {"tenants"};
    first.child_apps.push_back("tenant-1");  // a listing parent does not beat the ApplicationSet
    const auto groups = build_argo_app_tree({self, first, second, app("web"), tracked, own, stray, owned, manager});
    using P = std::pair<ArgoGroupKey, std::optional<std::string>>;
    // ApplicationSet groups come first, then parent apps, then projects, each kind sorted by name.
    // The tenants group hangs from platform because that app lists the set among its child sets.
    EXPECT_EQ(keys(groups), (std::vector<P>{{{Kind::ApplicationSet, "tenants"}, "platform"},
                                           {{Kind::ParentApp, "root-a"}, "root-a"},
                                           {{Kind::ParentApp, "root-b"}, "root-b"},
                                           {{Kind::Project, "default"}, std::nullopt},
                                           {{Kind::Project, "infra"}, std::nullopt},
                                           {{Kind::Project, "p"}, std::nullopt}}));
    EXPECT_EQ(groups[1].apps.front().name, "web") << "the first lister is the parent";
    EXPECT_EQ(groups[2].apps.front().name, "api") << "the instance name of another app";
    std::vector<std::string> defaults;
    for (const auto& a : groups[3].apps) defaults.push_back(a.name);
    // Naming itself or an unknown app as tracked parent has no effect, so both fall back to their
    // project.
    EXPECT_EQ(defaults, (std::vector<std::string>{"own", "stray"}));
    // The group hangs from platform, whose own project group is at depth 0, so it is one level
    // down.
    EXPECT_EQ(groups[0].depth, 1u);
    EXPECT_EQ(groups[1].depth, 1u);
    EXPECT_EQ(groups[5].depth, 0u);

    // Two groups hanging from each other: depth 2 each, both placed as roots.
    auto a = app("a", "x", {"b"});
    auto b = app("b", "y", {"a"});
    const auto cycle = build_argo_app_tree({a, b});
    ASSERT_EQ(cycle.size(), 2u);
    EXPECT_EQ(cycle[0].depth, 2u);
    EXPECT_EQ(cycle[1].depth, 2u);
    const auto layout = layout_argo_app_tree(cycle);
    EXPECT_EQ(layout.placements.size(), 2u);
}

TEST(ArgoTree, BoxesAndTiles) {
    ArgoAppGroup seven;
    for (int i = 0; i < 7; ++i) seven.apps.push_back(app("a" + std::to_string(i)));
    struct Case {
        std::size_t apps;
        bool flat;
        ArgoGroupSize expected;
    };
    // Cards are 212 by 120 with gaps of 20, plus 28 in width and 48 in height around them. Seven
    // apps in 3 columns need 3 rows: 3 * 212 + 2 * 20 + 28 = 704 wide and 3 * 120 + 2 * 20 + 48 =
    // 448 high. A group without apps keeps the size of one card.
    for (const Case& c : std::vector<Case>{{0, true, {1, 240, 168}},
                                           {1, false, {1, 240, 168}},
                                           {7, true, {3, 704, 448}},
                                           {7, false, {2, 472, 588}},
                                           {20, true, {4, 936, 728}}}) {
        ArgoAppGroup g;
        for (std::size_t i = 0; i < c.apps; ++i) g.apps.push_back(app("a"));
        EXPECT_EQ(argo_group_box_size(g, c.flat), c.expected) << c.apps << c.flat;
    }
    // The last two arguments are a half-open range of card indices. Card 6 of 3 columns falls in
    // column 0 of row 2, which is 2 * 140 = 280 below the first row.
    const auto tiles = argo_group_tile_bounds(100, 50, 3, 0, 7);
    ASSERT_EQ(tiles.size(), 7u);
    EXPECT_EQ(tiles[1], (ArgoRect{100 + 14 + 232, 50 + 34, 212, 120}));
    EXPECT_EQ(tiles[6], (ArgoRect{100 + 14, 50 + 34 + 280, 212, 120}));
    EXPECT_TRUE(argo_group_tile_bounds(0, 0, 3, 4, 4).empty());
    EXPECT_EQ(argo_unflagged_indices({false, true, false}, 0, 3), (std::vector<std::size_t>{0, 2}));
    // A start beyond the end gives an empty list and reads no flags.
    EXPECT_TRUE(argo_unflagged_indices({false}, 1, 0).empty());
}

// A parent group with two children under its first and its fourth app.
ArgoGraphLayout two_children(const std::vector<ArgoAppGroup>& groups) {
    ArgoGraphLayout l;
    // The layout only points at the groups, so the caller's vector must outlive it and must not be
    // resized.
    l.groups = &groups;
    l.visited.assign(groups.size(), false);
    for (const auto& g : groups) l.sizes.push_back(argo_group_box_size(g, false));
    // Each column starts one two-card box and a gap further right: 20 + 472 + 76 = 568, then 568 +
    // 548 = 1116.
    l.columns = {20, 568, 1116};
    l.children.resize(groups.size());
    return l;
}

TEST(ArgoTree, PlacementStacksChildrenBesideTheirParentCards) {
    std::vector<ArgoAppGroup> groups(4);
    groups[0].apps = {app("p0"), app("p1"), app("p2"), app("p3")};  // 2 x 2
    groups[1].apps = {app("c0"), app("c1"), app("c2")};
    groups[1].parent_app = "p0";
    groups[1].depth = 1;
    groups[2].apps = {app("d0")};
    groups[2].parent_app = "p3";
    groups[2].depth = 1;
    groups[3].parent_app = "p3";  // no apps at all
    groups[3].depth = 5;          // beyond the last column
    auto l = two_children(groups);
    l.children[0] = {1, 2, 3, 2};  // listed twice: placed once
    const float bottom = place_argo_group(l, 0, 20);
    ASSERT_EQ(l.placements.size(), 4u);
    EXPECT_EQ(l.placements[1].x, 568);
    EXPECT_EQ(l.placements[1].y, 20) << "level with its parent box (its parent card's top less 34 is not lower)";
    // The second child: 22 below the first child's subtree though its parent card (p3) is higher.
    const auto& first = l.placements[1];
    // The first child is 308 high and ends at 328, so this one starts at 350. Its parent card p3
    // would allow 194 - 34 = 160, which would overlap the first child.
    EXPECT_EQ(l.placements[2].y, first.y + first.h + 22);
    // Depth 5 is held to the last of the three columns, and the group still gets a box although it
    // has no cards.
    EXPECT_EQ(l.placements[3].x, 1116);
    EXPECT_TRUE(l.placements[3].tiles.empty());
    // The repeated entry in the child list adds no second connector either.
    ASSERT_EQ(l.edges.size(), 3u);
    // From the right middle of p0's card to mid header of the child box.
    EXPECT_EQ(l.edges[0], (ArgoTreeEdge{{20 + 14 + 212, 20 + 34 + 60}, {568, 20 + 17}}));
    // The result is the end of the whole subtree, not of the parent's own box, which ends at 20 +
    // 308 = 328. The next root can then start below everything placed here.
    EXPECT_EQ(bottom, l.placements[3].y + l.placements[3].h);

    // A child whose parent card lies lower moves down to that card's top less 34.
    std::vector<ArgoAppGroup> low(2);
    low[0].apps = {app("q0"), app("q1"), app("q2"), app("q3")};
    low[1].apps = {app("r")};
    low[1].parent_app = "q2";
    low[1].depth = 1;
    auto l2 = two_children(low);
    l2.children[0] = {1};
    place_argo_group(l2, 0, 20);
    // q2 is the third card and opens the second row at 20 + 34 + 140 = 194, so the child box
    // starts at 160.
    EXPECT_EQ(l2.placements[1].y, 20 + 34 + 140 - 34);

    // A parent placed after its child gives no connector.
    auto l3 = two_children(low);
    place_argo_group(l3, 1, 20);
    EXPECT_TRUE(l3.edges.empty());
}

TEST(ArgoTree, LayoutOfAFlatAndANestedTree) {
    const auto flat = layout_argo_app_tree(build_argo_app_tree({app("a", "x"), app("b", "y"), app("c", "y")}));
    ASSERT_EQ(flat.placements.size(), 2u);
    EXPECT_EQ(flat.placements[0].y, 20);
    // The first box starts at the margin of 20 and is 168 high, and a gap of 22 separates it from
    // the next.
    EXPECT_EQ(flat.placements[1].y, 20 + 168 + 22);
    EXPECT_EQ(flat.placements[1].w, 2 * 212 + 20 + 28) << "two apps in a flat tree sit side by side";
    EXPECT_EQ(flat.height, flat.placements[1].y + flat.placements[1].h + 20);
    // The width follows the widest box, the two-card one of 472, with a margin of 20 on both
    // sides.
    EXPECT_EQ(flat.width, 20 + 472 + 20);

    // Roots with children come first; the child box hangs one column right.
    const auto nested = layout_argo_app_tree(build_argo_app_tree({app("lone", "a"), app("root", "b", {"kid"}), app("kid")}));
    ASSERT_EQ(nested.placements.size(), 3u);
    // The first placement is the project of root, although the project of lone sorts before it by
    // name.
    EXPECT_EQ(nested.placements[0].y, 20);
    // The first column is only as wide as its widest box, here one card of 240, and 76 are left
    // for the connectors.
    EXPECT_EQ(nested.placements[1].x, 20 + 240 + 76);
    EXPECT_EQ(nested.edges.size(), 1u);
}

TEST(ArgoScope, RowCountsInANamespace) {
    ClusterSnapshot s;
    auto row = [](ResourceKind kind, std::optional<std::string> ns, Json object = Json::object()) {
        ResourceRow r;
        r.kind = kind;
        r.ns = std::move(ns);
        r.object = std::move(object);
        return r;
    };
    const Json to_payments = {{"spec", {{"destination", {{"namespace", "payments"}}}}}};
    // The three rows match payments by destination only, by both destination and own namespace,
    // and not at all. The last has a text where the spec object belongs, which must be tolerated.
    s.lists[ResourceKind::ArgoApps] = {row(ResourceKind::ArgoApps, "argocd", to_payments),
                                       row(ResourceKind::ArgoApps, "payments", to_payments),
                                       row(ResourceKind::ArgoApps, "argocd", {{"spec", "odd"}})};
    s.lists[ResourceKind::Nodes] = {row(ResourceKind::Nodes, std::nullopt), row(ResourceKind::Nodes, std::nullopt)};
    s.lists[ResourceKind::Dynamic] = {row(ResourceKind::Dynamic, std::nullopt)};
    // An app counts by its own namespace or its destination, and a row that matches both ways
    // counts once.
    EXPECT_EQ(count_rows_in_namespace(s, ResourceKind::ArgoApps, std::string("payments")), 2u);
    EXPECT_EQ(count_rows_in_namespace(s, ResourceKind::ArgoApps, std::string("argocd")), 2u);
    EXPECT_EQ(count_rows_in_namespace(s, ResourceKind::ArgoApps, std::nullopt), 3u);
    // Nodes belong to no namespace and are counted in each one, while a dynamic row without a
    // namespace is counted in none.
    EXPECT_EQ(count_rows_in_namespace(s, ResourceKind::Nodes, std::string("x")), 2u);
    EXPECT_EQ(count_rows_in_namespace(s, ResourceKind::Dynamic, std::string("x")), 0u);
    // A kind with no list in the snapshot gives 0 instead of failing.
    EXPECT_EQ(count_rows_in_namespace(s, ResourceKind::Pods, std::string("x")), 0u);
    EXPECT_EQ(count_rows_in_namespace(s, ResourceKind::Overview, std::nullopt), 0u);
    // The row filter follows the same rule as the counts, so the number shown and the rows listed
    // agree.
    EXPECT_TRUE(row_passes_filter_text(s.rows(ResourceKind::ArgoApps)[0], "", std::string("payments")));
    EXPECT_FALSE(row_passes_filter_text(s.rows(ResourceKind::ArgoApps)[2], "", std::string("payments")));
}

}  // namespace
}  // namespace kelmo::kube
