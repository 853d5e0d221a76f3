/*
 * Checks the built-in resource catalogue and the per-kind column tables in memory, without a
 * server. Entries come from builtin_api_resources() or make_catalogue_entry() and are passed on to
 * the lookup, ranking, sorting and view-id functions. Each test builds its own data, so no order
 * between tests matters. Many expectations pin exact sizes, positions or widths, so a new type or
 * column means new numbers here.
 */
#include <gtest/gtest.h>

#include <set>

#include "kube/catalog/api_resource.h"
#include "kube/catalog/column_sets.h"

namespace kelmo::kube {
namespace {

// The result points into the list passed in, so that list must stay alive and unresized while the
// pointer is used. Gives nullptr when no entry has exactly this group and plural.
const ApiResourceEntry* find(const std::vector<ApiResourceEntry>& list, std::string_view group, std::string_view plural) {
    for (const auto& e : list)
        if (e.group == group && e.plural == plural) return &e;
    return nullptr;
}

TEST(Catalogue, BuiltinKindFor) {
    struct Case {
        std::string_view group, plural;
        ResourceKind want;
    };
    // Group and plural must both match, and case counts: "pods" is Pods but "Pods" is Other. The
    // group keeps equal plurals apart, so pods of metrics.k8s.io are not core pods, while events
    // maps to one kind from either of its two groups.
    const Case cases[] = {
        {"", "pods", ResourceKind::Pods},
        {"", "Pods", ResourceKind::Other},
        {"metrics.k8s.io", "pods", ResourceKind::Other},
        {"events.k8s.io", "events", ResourceKind::Events},
        {"", "events", ResourceKind::Events},
        {"argoproj.io", "applications", ResourceKind::ArgoApps},
        {"apps", "pods", ResourceKind::Other},
        {"", "secrets", ResourceKind::Secrets},
        {"autoscaling", "horizontalpodautoscalers", ResourceKind::Hpas},
        {"policy", "poddisruptionbudgets", ResourceKind::Other},
    };
    for (const auto& c : cases) EXPECT_EQ(builtin_kind_for(c.group, c.plural), c.want) << c.group << "/" << c.plural;
}

TEST(Catalogue, FixedEntriesThenDemoTypes) {
    const auto list = builtin_api_resources();
    // 52 fixed types and the demo cluster's three custom types.
    ASSERT_EQ(list.size(), 55u);
    // The fatal size check above has to come first, because front(), list[51] and the loop index
    // without bounds checks.
    EXPECT_EQ(list.front().kind, "Binding");
    EXPECT_EQ(list[51].kind, "VolumeAttachment");
    for (std::size_t i = 52; i < list.size(); ++i) EXPECT_EQ(api_group_rank(list[i].group), 2) << list[i].kind;
    const auto* cert = find(list, "cert-manager.io", "certificates");
    ASSERT_NE(cert, nullptr);
    EXPECT_EQ(cert->short_names, (std::vector<std::string>{"cert", "certs"}));
    EXPECT_EQ(cert->singular, "certificate");
    const auto* smon = find(list, "monitoring.coreos.com", "servicemonitors");
    ASSERT_NE(smon, nullptr);
    EXPECT_EQ(smon->short_names, std::vector<std::string>{"smon"});

    std::set<std::pair<std::string, std::string>> seen;
    for (const auto& e : list) {
        // emplace reports false for a pair already in the set, so this fails on a duplicate. The
        // key is group plus plural; the same plural under two groups is fine.
        EXPECT_TRUE(seen.emplace(e.group, e.plural).second) << e.group << "/" << e.plural;
        EXPECT_TRUE(entry_has_verb(e, "delete"));
        EXPECT_FALSE(entry_has_verb(e, "Delete"));
        EXPECT_EQ(e.verbs.size(), 7u);
    }
    // Kinds compare bytewise: a prefix first.
    const auto pv = std::find_if(list.begin(), list.end(), [](auto& e) { return e.kind == "PersistentVolume"; });
    // Stepping one entry on works because the shorter string sorts first, which leaves the claim
    // type right behind the volume type.
    EXPECT_EQ((pv + 1)->kind, "PersistentVolumeClaim");
    const auto* hpa = find(list, "autoscaling", "horizontalpodautoscalers");
    ASSERT_NE(hpa, nullptr);
    EXPECT_EQ(hpa->version, "v2");
    EXPECT_EQ(find(list, "", "bindings")->namespaced, true);
    EXPECT_EQ(find(list, "", "componentstatuses")->namespaced, false);
}

TEST(Catalogue, DescriptorsAndOrder) {
    const auto list = builtin_api_resources();
    // The third field joins group and version as "apps/v1"; the core group has no name, so the
    // next check expects a bare "v1" without a slash.
    EXPECT_EQ(api_resource_for(*find(list, "apps", "deployments")),
              (ApiResourceDescriptor{"apps", "v1", "apps/v1", "Deployment", "deployments"}));
    EXPECT_EQ(api_resource_for(*find(list, "", "pods")).api_version, "v1");

    struct Case {
        std::string_view group;
        int rank;
    };
    // Core ranks 0 and ends up first. The suffix test includes the dot: ".k8s.io" and "x.k8s.io"
    // rank 1, but "k8s.io" has no leading dot and "metrics.k8s.io.example" does not end that way,
    // so both rank 2.
    for (auto c : {Case{"", 0}, Case{"apps", 1}, Case{"storage.k8s.io", 1}, Case{".k8s.io", 1}, Case{"k8s.io", 2},
                   Case{"x.k8s.io", 1}, Case{"argoproj.io", 2}, Case{"metrics.k8s.io.example", 2}})
        EXPECT_EQ(api_group_rank(c.group), c.rank) << c.group;

    auto e = [](std::string group, std::string kind, std::string plural) {
        return make_catalogue_entry(std::move(group), "v1", std::move(kind), std::move(plural), {}, true);
    };
    // Sorting goes by rank, then group, then kind: core A and Z, then "app" before "apps", then
    // zeta.io, although its kind A would come first by kind alone. The two apps entries of kind B
    // keep b before b2.
    std::vector<ApiResourceEntry> v = {e("zeta.io", "A", "a1"), e("apps", "B", "b"), e("", "Z", "z"),
                                       e("apps", "B", "b2"),    e("app", "Q", "q"), e("", "A", "a")};
    sort_catalogue_order(v);
    std::string got;
    for (const auto& x : v) got += x.plural + " ";
    EXPECT_EQ(got, "a z q b b2 a1 ");
}

TEST(ColumnSets, KindsChoicesAndWidths) {
    EXPECT_EQ(builtin_columns(ResourceKind::Pods).size(), 5u);
    EXPECT_EQ(builtin_columns(ResourceKind::Dynamic).size(), 0u);
    // Compares addresses, not contents: both kinds must hand out the same array, and an equal copy
    // would fail.
    EXPECT_EQ(builtin_columns(ResourceKind::ClusterRoles).data(), builtin_columns(ResourceKind::Roles).data());
    EXPECT_EQ(builtin_columns(ResourceKind::HelmReleases).back().title, "Updated");
    for (auto k : {ResourceKind::Overview, ResourceKind::Nodes, ResourceKind::Pvs, ResourceKind::Crds, ResourceKind::Xray,
                   ResourceKind::KelmoForwards})
        EXPECT_FALSE(kind_is_namespaced(k)) << int(kind_byte(k));
    for (auto k : {ResourceKind::Pods, ResourceKind::Dynamic, ResourceKind::HelmReleases, ResourceKind::ArgoApps, ResourceKind::Other})
        EXPECT_TRUE(kind_is_namespaced(k)) << int(kind_byte(k));

    using T = GroupBy::Tag;
    // Column choices carry the position in the full column set. Status is offered as a tag of its
    // own, not by column, and nodes get no Namespace choice because they are cluster-scoped.
    EXPECT_EQ(group_by_choices(ResourceKind::Pods),
              (std::vector<GroupBy>{GroupBy::of(T::None), GroupBy::of(T::Deployment), GroupBy::of(T::Namespace),
                                    GroupBy::by_column(0, "Restarts"), GroupBy::by_column(1, "Node"), GroupBy::of(T::Status)}));
    EXPECT_EQ(group_by_choices(ResourceKind::Nodes),
              (std::vector<GroupBy>{GroupBy::of(T::None), GroupBy::by_column(0, "Roles"), GroupBy::by_column(1, "Version"),
                                    GroupBy::by_column(2, "CPU"), GroupBy::by_column(3, "Memory"), GroupBy::of(T::Status)}));
    EXPECT_EQ(group_by_choices(ResourceKind::Dynamic), (std::vector<GroupBy>{GroupBy::of(T::None), GroupBy::of(T::Namespace)}));
    EXPECT_EQ(GroupBy::by_column(3, "Memory").label(), "Memory");
    EXPECT_FALSE(GroupBy::by_column(3, "Memory") == GroupBy::by_column(2, "Memory"));

    auto entry = make_catalogue_entry("cert-manager.io", "v1", "Certificate", "certificates", {}, true);
    auto core = make_catalogue_entry("", "v1", "LimitRange", "limitranges", {}, true);
    EXPECT_EQ(resource_view_id(ResourceKind::Dynamic, &entry), "certificates.cert-manager.io");
    EXPECT_EQ(resource_view_id(ResourceKind::Dynamic, &core), "limitranges");
    EXPECT_EQ(resource_view_id(ResourceKind::Dynamic, nullptr), "dynamic");
    EXPECT_EQ(resource_view_id(ResourceKind::HelmReleases, nullptr), "secrets");

    ColumnLayout layout;
    layout.shown = [](std::string_view t) { return t != "Usage"; };
    layout.user_width = [](std::string_view t) -> std::optional<float> {
        if (t == "Node") return 300.0f;
        return std::nullopt;
    };
    // Writes title:index:width for each visible column. The index is the place in the full set, so
    // hiding Usage leaves a gap from 1 to 3 and does not renumber Status.
    auto widths = [&](const ColumnLayout& l) {
        std::string out;
        for (const auto& c : visible_columns(builtin_columns(ResourceKind::Pods), l))
            out += std::string(c.title) + ":" + std::to_string(c.index) + ":" + std::to_string(int(c.width)) + " ";
        return out;
    };
    EXPECT_EQ(widths(layout), "Restarts:0:74 Node:1:300 Status:3:156 Age:4:64 ");
    layout.row_selected = true;
    EXPECT_EQ(widths(layout), "Restarts:0:74 Node:1:300 Status:3:118 Age:4:64 ");
    layout.narrow = true;
    // row_selected is still set here, yet Status is 132 and not 118, so narrow wins over it. It
    // also overrides the user's 300 for Node.
    EXPECT_EQ(widths(layout), "Restarts:0:74 Node:1:132 Status:3:132 Age:4:52 ");
}

}  // namespace
}  // namespace kelmo::kube
