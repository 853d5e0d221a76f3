// The checks page's PodDisruptionBudgets against the test API server (once
// per context, again with every load while the page shows, never from a
// catalogue without them) and the browser pages' namespace chip.
#include <gtest/gtest.h>

#include "app/workspace/server_workspace_fixture.h"

namespace kelmo::app::test {
namespace {

using kube::ResourceKind;

// The test server serves policy/v1 through a definition of its own.
constexpr const char* kBudget = R"(
apiVersion: apiextensions.k8s.io/v1
kind: CustomResourceDefinition
metadata: {name: poddisruptionbudgets.policy}
spec:
  group: policy
  scope: Namespaced
  names: {plural: poddisruptionbudgets, singular: poddisruptionbudget, kind: PodDisruptionBudget, shortNames: [pdb]}
  versions:
  - {name: v1, served: true, storage: true, schema: {openAPIV3Schema: {type: object, x-kubernetes-preserve-unknown-fields: true}}}
---
apiVersion: policy/v1
kind: PodDisruptionBudget
metadata: {name: web, namespace: shop}
spec: {minAvailable: 1, selector: {matchLabels: {app: web}}}
)";
constexpr const char* kBudgets = "/apis/policy/v1/poddisruptionbudgets";

class BrowserLoadsTest : public ServerWorkspaceTest {
protected:
    void SetUp() override {
        ServerWorkspaceTest::SetUp();
        api.load(kBudget);
    }
    bool budgets_held() {
        const auto& c = read().kb.checks.pdbs;
        return c.contains(context) && c.at(context).size() == 1 && read().kb.checks.pdb_loading.empty();
    }
};

TEST_F(BrowserLoadsTest, BudgetsOncePerContextAndAgainWithEveryLoadOfTheChecksPage) {
    [[maybe_unused]] auto w = open();
    ASSERT_TRUE(pump_until([&] { return !read().loading && read().kb.api_context == context; }));
    act([](Workspace& x, auto& cx) { x.set_view(cx, ResourceKind::Checks); });
    ASSERT_TRUE(pump_until([&] { return budgets_held(); }));
    EXPECT_EQ(requests("GET", kBudgets), 1u);
    EXPECT_EQ(read().kb.checks.pdbs.at(context).front()["metadata"]["name"], "web");

    // Entering the page again in the same context asks nothing; a snapshot load asks again.
    act([](Workspace& x, auto& cx) { x.set_view(cx, ResourceKind::Pods); });
    act([](Workspace& x, auto& cx) { x.set_view(cx, ResourceKind::Checks); });
    EXPECT_TRUE(read().kb.checks.pdb_loading.empty());
    EXPECT_EQ(requests("GET", kBudgets), 1u);
    act([](Workspace& x, auto& cx) { x.load_snapshot(cx); });
    ASSERT_TRUE(pump_until([&] { return requests("GET", kBudgets) == 2u && budgets_held(); }));

    // A catalogue that lacks the budgets' type asks for none.
    act([](Workspace& x, auto& cx) {
        std::erase_if(x.kb.api_resources, [](const auto& e) { return e.plural == "poddisruptionbudgets"; });
        x.load_pod_disruption_budgets(cx, true);
    });
    EXPECT_TRUE(read().kb.checks.pdb_loading.empty());
    EXPECT_EQ(requests("GET", kBudgets), 2u);
}

TEST_F(BrowserLoadsTest, TheNamespaceChipNamesTheScopeAndClearsIt) {
    auto w = open();
    ASSERT_TRUE(pump_until([&] { return !read().loading; }));
    act([](Workspace& x, auto& cx) { x.set_view(cx, ResourceKind::Checks); });
    w.draw();
    EXPECT_FALSE(w.find("kb-clear-ns")) << "all namespaces: no chip";
    act([](Workspace& x, auto&) { x.namespace_selection = "kube-system"; });
    w.draw();
    ASSERT_TRUE(w.find("kb-clear-ns"));
    EXPECT_EQ(w.text("kb-clear-ns"), "ns:kube-system");
    w.click("kb-clear-ns");
    EXPECT_FALSE(read().namespace_selection);
    EXPECT_FALSE(w.find("kb-clear-ns"));
}

}  // namespace
}  // namespace kelmo::app::test
