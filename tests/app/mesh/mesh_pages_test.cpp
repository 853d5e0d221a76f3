// The checks and X-ray pages over a table of two clusters whose objects share
// their names: each cluster's objects are held against its own cluster's, no
// tree links objects of different clusters, same-named roots fold apart, and
// a tool page's row takes the inspector's actions on its own cluster.
#include <gtest/gtest.h>

#include "../workspace/cluster_table_fixture.h"
#include "app/records/xray_page_state.h"

namespace kelmo::app::test {
namespace {

using kube::ResourceKind;

// The test server serves policy/v1 through a definition of its own.
constexpr const char* kBudgetType = R"(
apiVersion: apiextensions.k8s.io/v1
kind: CustomResourceDefinition
metadata: {name: poddisruptionbudgets.policy}
spec:
  group: policy
  scope: Namespaced
  names: {plural: poddisruptionbudgets, singular: poddisruptionbudget, kind: PodDisruptionBudget, shortNames: [pdb]}
  versions:
  - {name: v1, served: true, storage: true, schema: {openAPIV3Schema: {type: object, x-kubernetes-preserve-unknown-fields: true}}}
)";
constexpr const char* kWebBudget = R"(
apiVersion: policy/v1
kind: PodDisruptionBudget
metadata: {name: web, namespace: shop}
spec: {minAvailable: 1, selector: {matchLabels: {app: web}}}
)";
constexpr const char* kBudgets = "/apis/policy/v1/poddisruptionbudgets";

class MeshPages : public ClusterTableTest {
protected:
    void SetUp() override {
        ClusterTableTest::SetUp();
        adjust_deps = [](WorkspaceDeps& d) {
            const auto program = default_workspace_deps();
            d.start_load = program.start_load;
            d.load_pdbs = program.load_pdbs;
        };
    }
    // Both clusters hold the shop objects and serve budgets; only the first
    // has one for web. `one` and `two` are more objects of each, `pods` the
    // pods of both.
    gui::TestWindow open_mesh(ResourceKind view, const std::string& one = "", const std::string& two = "",
                              std::size_t pods = 4) {
        add_cluster("one", std::string(kShopCluster) + "---" + kBudgetType + "---" + kWebBudget + one);
        add_cluster("two", std::string(kShopCluster) + "---" + kBudgetType + two);
        ScopedEnv start("KELMO_VIEW", "pods");
        auto w = open();
        EXPECT_TRUE(wait([&] { return !read().snapshot.rows(ResourceKind::Pods).empty(); }));
        act([&](Workspace& x, auto& cx) {
            x.toggle_mesh_context(cx, 1);
            x.set_view(cx, view);
        });
        EXPECT_TRUE(wait([&] {
            return read().snapshot.rows(ResourceKind::Pods).size() == pods &&
                   read().snapshot.rows(ResourceKind::Deployments).size() == 4;
        }));
        w.draw();
        return w;
    }
    // The findings of the checks report shown, as (title, cluster of the row).
    std::vector<std::pair<std::string, std::optional<std::size_t>>> findings_named(const std::string& name) {
        std::vector<std::pair<std::string, std::optional<std::size_t>>> out;
        for (const auto& section : read().kb.checks.report_cache->report->sections)
            for (const auto& f : section.findings)
                if (f.name == name) out.emplace_back(f.title, read().row_cluster(f.key));
        return out;
    }
};

// The first cluster has what the second's objects name: a pod the second's
// Service selects, the Service its ingress routes to, a pod that mounts its
// config map. Held against their own cluster, the second's objects are
// flagged, and the first's are not.
constexpr const char* kSoloPod = R"(
---
apiVersion: v1
kind: Pod
metadata: {name: solo-1, namespace: shop, labels: {app: solo}}
spec:
  containers: [{name: app, image: "shop/solo:1"}]
  volumes: [{name: settings, configMap: {name: settings}}]
---
apiVersion: v1
kind: Service
metadata: {name: front, namespace: shop}
spec: {selector: {app: solo}, ports: [{port: 80}]}
---
apiVersion: v1
kind: ConfigMap
metadata: {name: settings, namespace: shop}
data: {mode: one}
)";
constexpr const char* kStrandedObjects = R"(
---
apiVersion: v1
kind: Service
metadata: {name: solo, namespace: shop}
spec: {selector: {app: solo}, ports: [{port: 80}]}
---
apiVersion: networking.k8s.io/v1
kind: Ingress
metadata: {name: entry, namespace: shop}
spec:
  rules: [{http: {paths: [{path: /, pathType: Prefix, backend: {service: {name: front, port: {number: 80}}}}]}}]
---
apiVersion: v1
kind: ConfigMap
metadata: {name: settings, namespace: shop}
data: {mode: two}
)";

TEST_F(MeshPages, ChecksHoldEachClustersWorkloadsAgainstItsOwnBudgets) {
    auto w = open_mesh(ResourceKind::Checks);
    const auto& budgets = read().kb.checks.pdbs;
    ASSERT_TRUE(wait([&] {
        w.draw();
        return budgets.contains(contexts[0].name) && budgets.contains(contexts[1].name) &&
               read().kb.checks.pdb_loading.empty() && read().kb.checks.rows_cache &&
               read().kb.checks.rows_cache->has_pdbs == std::vector<bool>{true, true};
    })) << "both clusters' budgets";
    EXPECT_FALSE(server(0).requests_to("GET", kBudgets).empty());
    EXPECT_FALSE(server(1).requests_to("GET", kBudgets).empty()) << "the second cluster's budgets were never read";

    // Only the budget findings, so that their rows are drawn.
    act([](Workspace& x, auto& cx) {
        x.filter_text = "PodDisruptionBudget";
        cx.notify();
    });
    w.draw();
    std::vector<std::size_t> flagged;  // finding ordinals
    const auto& cache = *read().kb.checks.rows_cache;
    for (const auto& r : cache.rows->rows) {
        if (!r.is_finding) continue;
        const auto& f = cache.rows->report->sections[r.group].findings[r.item];
        if (f.title != "No PodDisruptionBudget") continue;
        EXPECT_EQ(f.name, "web");
        EXPECT_EQ(read().row_cluster(f.key), 1u) << "the first cluster's web has its budget";
        flagged.push_back(r.ordinal);
    }
    ASSERT_EQ(flagged.size(), 1u) << "web of the second cluster, which has no budget";
    const std::string id = "finding#" + std::to_string(flagged.front());
    ASSERT_TRUE(w.find(id)) << w.dump();
    w.click(id);
    ASSERT_TRUE(read().selected_key);
    EXPECT_EQ(read().row_cluster(*read().selected_key), 1u);
}

TEST_F(MeshPages, XrayTreesHoldOnlyTheirOwnClustersObjects) {
    auto w = open_mesh(ResourceKind::Xray);
    ASSERT_EQ(read().kb.xray_root, ResourceKind::Deployments);
    w.draw();
    const auto& rows = read().kb.xray.view_cache->view->rows;
    std::optional<std::size_t> root_cluster;
    std::map<std::size_t, std::size_t> pods;  // root's cluster -> pods under it
    std::optional<std::size_t> second_pod;    // a row index
    std::size_t web_roots = 0;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const auto& r = rows[i];
        if (r.depth == 0) {
            ASSERT_TRUE(r.target) << r.name;
            root_cluster = read().row_cluster(*r.target);
            web_roots += r.name == "web";
            continue;
        }
        if (!r.target) continue;
        EXPECT_EQ(read().row_cluster(*r.target), root_cluster) << r.kind_label << " " << r.name << " under another cluster";
        if (r.target_kind == ResourceKind::Pods && root_cluster) {
            ++pods[*root_cluster];
            if (*root_cluster == 1) second_pod = i;
        }
    }
    EXPECT_EQ(web_roots, 2u);
    EXPECT_EQ(pods, (std::map<std::size_t, std::size_t>{{0, 1}, {1, 1}})) << "web-1 of each cluster, under its own web";
    ASSERT_TRUE(second_pod);
    const std::string id = "xray-row#" + std::to_string(*second_pod);
    ASSERT_TRUE(w.find(id)) << w.dump();
    w.click(id);
    ASSERT_TRUE(read().selected_key);
    EXPECT_EQ(read().row_cluster(*read().selected_key), 1u);
    EXPECT_EQ(read().selected_resource()->name, "web-1");
}

TEST_F(MeshPages, ChecksHoldEachClustersReferencesAgainstItsOwnObjects) {
    auto w = open_mesh(ResourceKind::Checks, kSoloPod, kStrandedObjects, 5);
    ASSERT_TRUE(wait([&] {
        w.draw();
        const auto& snapshot = read().snapshot;
        return snapshot.rows(ResourceKind::ConfigMaps).size() == 2 && snapshot.rows(ResourceKind::Ingresses).size() == 1 &&
               read().kb.checks.report_cache && read().kb.checks.report_cache->generation == read().snapshot_counter;
    })) << "both clusters' second batch, and its report";
    using Found = std::vector<std::pair<std::string, std::optional<std::size_t>>>;
    EXPECT_EQ(findings_named("solo"), (Found{{"Selector matches no pods", 1}}));
    EXPECT_EQ(findings_named("entry"), (Found{{"Service front not found", 1}}));
    EXPECT_EQ(findings_named("settings"), (Found{{"Not used by any pod", 1}}));
    EXPECT_TRUE(findings_named("front").empty());
    // A Service both clusters have matches its own pods in each.
    for (const auto& [title, cluster] : findings_named("web")) EXPECT_NE(title, "Selector matches no pods");
}

// Two roots of one kind, namespace and name, one per cluster, fold apart.
TEST_F(MeshPages, FoldingOneClustersRootLeavesTheOthersOpen) {
    auto w = open_mesh(ResourceKind::Xray);
    const auto roots = [&] {
        std::vector<std::pair<std::size_t, const XrayRow*>> out;  // row index, row
        const auto& rows = read().kb.xray.view_cache->view->rows;
        for (std::size_t i = 0; i < rows.size(); ++i)
            if (rows[i].depth == 0 && rows[i].name == "web") out.emplace_back(i, &rows[i]);
        return out;
    };
    auto webs = roots();
    ASSERT_EQ(webs.size(), 2u);
    ASSERT_TRUE(webs[0].second->has_children && webs[1].second->has_children);
    const auto folded = read().row_cluster(*webs[0].second->target);
    w.click("xray-chev-btn#" + std::to_string(webs[0].first));
    w.draw();
    webs = roots();
    ASSERT_EQ(webs.size(), 2u);
    EXPECT_EQ(read().row_cluster(*webs[0].second->target), folded);
    EXPECT_TRUE(webs[0].second->collapsed);
    EXPECT_FALSE(webs[1].second->collapsed) << "the other cluster's web folded too";
    const auto& rows = read().kb.xray.view_cache->view->rows;
    ASSERT_LT(webs[1].first + 1, rows.size());
    EXPECT_EQ(rows[webs[1].first + 1].depth, 1u) << "the open web's children are listed";
    EXPECT_NE(rows[webs[0].first + 1].depth, 1u) << "the folded web's children are listed";
}

// A row opened from a tool page takes the inspector's row actions, on its
// own cluster: Edit YAML of the second cluster's pod reads it from there.
TEST_F(MeshPages, AToolPagesRowTakesTheInspectorsActionsOnItsCluster) {
    auto w = open_mesh(ResourceKind::Xray);
    const auto& rows = read().kb.xray.view_cache->view->rows;
    std::optional<std::size_t> pod;
    for (std::size_t i = 0; i < rows.size() && !pod; ++i)
        if (rows[i].target_kind == ResourceKind::Pods && rows[i].target && read().row_cluster(*rows[i].target) == 1u) pod = i;
    ASSERT_TRUE(pod);
    w.click("xray-row#" + std::to_string(*pod));
    ASSERT_TRUE(read().selected_resource());
    w.draw();
    server(0).clear_log();
    server(1).clear_log();
    open_inspector_actions(w);
    ASSERT_TRUE(w.find("ka-act-edit")) << w.dump();
    w.click("ka-act-edit");
    ASSERT_TRUE(read().yaml_edit) << "the row's action did nothing";
    EXPECT_EQ(read().yaml_edit->context, contexts[1].name);
    const char* path = "/api/v1/namespaces/shop/pods/web-1";
    EXPECT_TRUE(wait([&] { return !server(1).requests_to("GET", path).empty(); }));
    EXPECT_TRUE(server(0).requests_to("GET", path).empty());
}

}  // namespace
}  // namespace kelmo::app::test
