/*
 * Checks the helpers that turn list items into table rows, trim contexts, samples and
 * environments, and build xray nodes. The first two tests make their inputs in place and compare
 * whole results. The third reads the shared fixture snapshot, so its counts of nodes and children
 * depend on the rows in there.
 */
#include "kube/describe/list_operations.h"

#include <gtest/gtest.h>

#include "describe_fixture.h"

namespace kelmo::kube {
namespace {

using Json = nlohmann::ordered_json;

TEST(ListOperations, RowsFromObjects) {
    const auto deployments = make_catalogue_entry("apps", "v1", "Deployment", "deployments", {}, true);
    // The first item lacks apiVersion and kind and gets both from the catalogue entry; the second
    // keeps its own. The third is not an object and stays as it is, but still takes up a row.
    auto rows = rows_from_list_items({Json::parse(R"({"metadata":{"name":"a"}})"),
                                      Json::parse(R"({"apiVersion":"apps/v1beta2","kind":"Other","metadata":{"name":"b"}})"),
                                      Json("text")},
                                     deployments);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].object["apiVersion"], "apps/v1");
    EXPECT_EQ(rows[0].object["kind"], "Deployment");
    EXPECT_EQ(rows[1].object["apiVersion"], "apps/v1beta2");
    EXPECT_EQ(rows[1].object["kind"], "Other");
    EXPECT_EQ(rows[2].object, Json("text"));
    const auto pods = make_catalogue_entry("", "v1", "Pod", "pods", {}, true);
    // With an empty group the version stands alone, "v1" and not "/v1".
    EXPECT_EQ(rows_from_list_items({Json::object()}, pods)[0].object["apiVersion"], "v1");

    const std::vector<ResourceTableColumn> columns{{"Replicas", "integer", ".spec.replicas", 0},
                                                  {"Missing", "string", ".spec.nope", 0}};
    // A path that finds nothing gives a dash instead of no cell, so the cells stay in step with
    // the columns.
    auto cells = rows_with_column_cells({Json::parse(R"({"metadata":{"name":"w"},"spec":{"replicas":3}})")}, columns, deployments);
    ASSERT_EQ(cells.size(), 1u);
    EXPECT_EQ(cells[0].name, "w");
    EXPECT_EQ(cells[0].cells, (std::vector<std::string>{"3", "\u2014"}));
}

TEST(ListOperations, ContextsSamplesAndEntries) {
    ContextInfo prod{"prod", "c1", "admin", "https://p", "shop", true, false};
    // The demo context is left out, and the user of the one kept is blanked while its name,
    // namespace and current flag remain.
    auto kept = agent_contexts({prod, demo_context(false)});
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept[0].user, "");
    EXPECT_EQ(kept[0].name, "prod");
    EXPECT_EQ(kept[0].ns, "shop");
    EXPECT_TRUE(kept[0].current);

    // The two samples for web leave one entry, 3, and the sample without a container label is
    // dropped.
    const auto values = container_sample_values({{{{"container", "web"}}, 1}, {{{"pod", "p"}}, 2}, {{{"container", "web"}}, 3},
                                                 {{{"container", "db"}}, 4}});
    EXPECT_EQ(values, (std::map<std::string, double>{{"db", 4}, {"web", 3}}));

    // Not only malformed names such as MY-VAR and the empty one are dropped: GROUPS and USER go as
    // well. The order of the others is kept.
    const NamedEntries env{{"PATH", "/bin"}, {"MY-VAR", "x"}, {"", "e"}, {"GROUPS", "g"}, {"HOME_DIR", "/h"}, {"USER", "u"}};
    EXPECT_EQ(plugin_env_filter(env), (NamedEntries{{"PATH", "/bin"}, {"HOME_DIR", "/h"}}));
    EXPECT_EQ(find_named_entry(env, "HOME_DIR"), (std::pair<std::string, std::string>{"HOME_DIR", "/h"}));
    EXPECT_EQ(find_named_entry(env, "NOPE"), std::nullopt);

    EXPECT_TRUE(argo_kind_filter(Json::parse(R"({"kind":"Application","group":"argoproj.io"})"), "Application"));
    // The group must match in full, as a test of its beginning would accept this one. The kind is
    // compared with regard to case, and an array is answered with false.
    EXPECT_FALSE(argo_kind_filter(Json::parse(R"({"kind":"Application","group":"argoproj.io.evil"})"), "Application"));
    EXPECT_FALSE(argo_kind_filter(Json::parse(R"({"kind":"application","group":"argoproj.io"})"), "Application"));
    EXPECT_FALSE(argo_kind_filter(Json::parse(R"(["Application"])"), "Application"));
}

TEST(ListOperations, XrayNodesByKind) {
    const auto s = test_fixture::fixture_snapshot();
    const auto& rs = s.rows(ResourceKind::ReplicaSets);
    auto owners = xray_nodes_for_rows(s, rs, ResourceKind::ReplicaSets);
    ASSERT_EQ(owners.size(), 1u);
    EXPECT_EQ(owners[0].children.size(), 2u) << "both pods of web-7d4f9";
    auto plain = xray_nodes_for_rows(s, s.rows(ResourceKind::ConfigMaps), ResourceKind::ConfigMaps);
    ASSERT_EQ(plain.size(), 1u);
    EXPECT_TRUE(plain[0].children.empty());
    const auto& pods = s.rows(ResourceKind::Pods);
    auto pod_nodes = xray_pod_nodes(s, pods);
    // Pods can be reached through both functions, and the two must agree on the children.
    auto by_kind = xray_nodes_for_rows(s, pods, ResourceKind::Pods);
    ASSERT_EQ(pod_nodes.size(), 2u);
    EXPECT_EQ(pod_nodes[0].name, pods[0].name);
    EXPECT_EQ(pod_nodes[0].children.size(), by_kind[0].children.size());
    EXPECT_FALSE(pod_nodes[0].children.empty());
}

}  // namespace
}  // namespace kelmo::kube
