// A context list that shrinks under the workspace: the index of the current
// context then names nothing, and a reload must neither show the demo
// cluster's data as that context's nor ask the cluster for anything. A
// window that starts without any context opens on the demo cluster.
#include <gtest/gtest.h>

#include "app/workspace/workspace.h"
#include "../workspace/action_engine_fixture.h"

namespace kelmo::app::test {
namespace {

using kube::ResourceKind;
using std::chrono::milliseconds;

class StaleContextTest : public ActionEngineTest {
protected:
    void SetUp() override {
        ActionEngineTest::SetUp();
        // The demo first, the test API server's context current and last.
        contexts = {kube::demo_context(false), context_named(context_, true)};
        adjust_deps = [](WorkspaceDeps& d) {
            const WorkspaceDeps real = default_workspace_deps();
            d.start_load = real.start_load;
            d.discover_api = real.discover_api;
            d.load_pdbs = real.load_pdbs;
        };
    }
};

TEST_F(StaleContextTest, AnIndexPastTheListLoadsNothingAndShowsNoDemoData) {
    auto w = open();
    ASSERT_EQ(read().context_index, 1u);
    act([](Workspace& x, WorkspaceCx& cx) { x.set_view(cx, ResourceKind::Checks); });
    ASSERT_TRUE(drain_until(*t, [&] { return !read().refresh_in_flight && !read().snapshot.rows(ResourceKind::Pods).empty(); }))
        << "the first load of the real context";
    ASSERT_FALSE(read().snapshot.summary.demo);
    ASSERT_FALSE(api_.requests().empty());

    // The kubeconfig lost the current context; nothing chose another one yet.
    act([](Workspace& x, WorkspaceCx&) { x.contexts.pop_back(); });
    api_.clear_log();
    const auto counter = read().snapshot_counter;
    act([](Workspace& x, WorkspaceCx& cx) { x.load_snapshot(cx); });
    // The periodic refresh and the Checks page's side loads get their turn too.
    drain_until(*t, [] { return false; });
    w.draw();

    EXPECT_FALSE(read().snapshot.summary.demo) << "the demo cluster's data shown as the lost context's";
    EXPECT_EQ(read().snapshot_counter, counter) << "the shown snapshot was replaced";
    EXPECT_FALSE(read().loading);
    EXPECT_FALSE(read().refresh_in_flight);
    EXPECT_TRUE(api_.requests().empty()) << api_.requests().front().target;
    EXPECT_EQ(read().current_context_name(), "no-context");
}

TEST_F(StaleContextTest, NoContextAtAllAtStartOpensOnTheDemoCluster) {
    contexts.clear();
    auto w = open();
    drain_until(*t, [] { return false; });
    w.draw();
    EXPECT_TRUE(read().snapshot.summary.demo) << "no context counts as the demo cluster's";
    EXPECT_FALSE(read().snapshot.rows(ResourceKind::Pods).empty());
    EXPECT_FALSE(read().usage_samples.empty()) << "the overview's history is seeded";
    EXPECT_FALSE(read().loading) << "nothing is loading, so no skeleton waits forever";
    EXPECT_FALSE(read().refresh_in_flight);
    EXPECT_EQ(read().current_context_name(), "no-context");
    EXPECT_EQ(read().kb.api_context, "no-context") << "the built-in catalogue stands for it";
    EXPECT_TRUE(api_.requests().empty());
}

}  // namespace
}  // namespace kelmo::app::test