// The checks page over the test API server: entering it lists the
// context's PodDisruptionBudgets, which decide the budget findings, and a
// finding row pressed in the page opens its object in the inspector.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "app/records/checks_page_state.h"
#include "app/workspace/workspace.h"
#include "../workspace/action_engine_fixture.h"

namespace kelmo::app::test {
namespace {

using kube::ResourceKind;

constexpr const char* kWorkloads = R"(
apiVersion: apps/v1
kind: Deployment
metadata: {name: api, namespace: shop}
spec:
  replicas: 3
  selector: {matchLabels: {app: api}}
  template: {metadata: {labels: {app: api, tier: front}}}
---
apiVersion: apps/v1
kind: Deployment
metadata: {name: cart, namespace: shop}
spec:
  replicas: 2
  selector: {matchLabels: {app: cart}}
  template: {metadata: {labels: {app: cart}}}
---
apiVersion: policy/v1
kind: PodDisruptionBudget
metadata: {name: api, namespace: shop}
spec: {minAvailable: 1, selector: {matchLabels: {app: api}}}
)";

class ChecksServerTest : public ActionEngineTest {
protected:
    void SetUp() override {
        ActionEngineTest::SetUp();
        api_.load(kWorkloads);
        adjust_deps = [](WorkspaceDeps& d) {
            const WorkspaceDeps real = default_workspace_deps();
            d.start_load = real.start_load;
            d.load_pdbs = real.load_pdbs;
        };
    }
    // The ordinal of the finding row of that object and title; none while the list lacks it.
    std::optional<std::size_t> finding(const std::string& name, const std::string& title) {
        const auto& cache = read().kb.checks.rows_cache;
        if (!cache || !cache->rows) return std::nullopt;
        for (const auto& r : cache->rows->rows) {
            if (!r.is_finding) continue;
            const auto& f = cache->rows->report->sections[r.group].findings[r.item];
            if (f.name == name && f.title == title) return r.ordinal;
        }
        return std::nullopt;
    }
};

TEST_F(ChecksServerTest, BudgetsFromTheServerAndAFindingOpened) {
    auto w = open();
    act([](Workspace& x, WorkspaceCx& cx) { x.set_view(cx, ResourceKind::Checks); });
    ASSERT_TRUE(drain_until(*t, [&] {
        w.draw();
        return read().kb.checks.rows_cache && read().kb.checks.rows_cache->has_pdbs == std::vector<bool>{true};
    })) << "the page's budget load";
    EXPECT_FALSE(api_.requests_to("GET", "/apis/policy/v1/poddisruptionbudgets").empty());
    const auto cart = finding("cart", "No PodDisruptionBudget");
    ASSERT_TRUE(cart) << "cart has no budget";
    EXPECT_FALSE(finding("api", "No PodDisruptionBudget")) << "api's budget covers it";

    const std::string id = "finding#" + std::to_string(*cart);
    ASSERT_TRUE(w.find(id)) << w.dump();
    w.click(id);
    w.draw();
    EXPECT_EQ(read().view, ResourceKind::Checks) << "the page stays";
    EXPECT_EQ(read().kb.tool_row_kind, ResourceKind::Deployments);
    ASSERT_TRUE(read().inspector_row);
    EXPECT_EQ(read().inspector_row->name, "cart");
}

TEST_F(ChecksServerTest, AReloadOfHeldBudgetsKeepsTheReport) {
    auto w = open();
    act([](Workspace& x, WorkspaceCx& cx) { x.set_view(cx, ResourceKind::Checks); });
    ASSERT_TRUE(drain_until(*t, [&] {
        w.draw();
        return !read().loading && read().kb.checks.pdb_loading.empty() && read().kb.checks.report_cache &&
               read().kb.checks.report_cache->has_pdbs == std::vector<bool>{true} &&
               read().kb.checks.report_cache->generation == read().snapshot_counter;
    })) << "the page's budget load";
    const auto report = read().kb.checks.report_cache->report;
    const auto generation = read().snapshot_counter;
    const std::size_t asked = api_.requests_to("GET", "/apis/policy/v1/poddisruptionbudgets").size();

    act([](Workspace& x, WorkspaceCx& cx) { x.load_pod_disruption_budgets(cx, true); });
    // The app's clock stands still, so no refresh of the snapshot comes between.
    const auto reloaded = [&] {
        return api_.requests_to("GET", "/apis/policy/v1/poddisruptionbudgets").size() > asked &&
               read().kb.checks.pdb_loading.empty();
    };
    for (int i = 0; i < 4000 && !reloaded(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        t->run_until_parked();
    }
    ASSERT_TRUE(reloaded()) << "the reload";
    w.draw();
    ASSERT_EQ(read().snapshot_counter, generation);
    EXPECT_EQ(read().kb.checks.report_cache->report, report) << "the same budgets rebuilt the report";
}

}  // namespace
}  // namespace kelmo::app::test