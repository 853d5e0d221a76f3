// Carrying the mesh's positions and snapshots over a kubeconfig reload by
// context name: moved, never copied; gone contexts released.
#include "app/mesh/mesh_rekey.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <optional>

#include "app/settings/kubeconfig_files.h"
#include "app/workspace/workspace_fixture.h"

namespace kelmo::app {
namespace {

std::vector<kube::ContextInfo> contexts_named(std::vector<std::string> names) {
    std::vector<kube::ContextInfo> out;
    for (auto& n : names) {
        kube::ContextInfo c;
        c.name = std::move(n);
        out.push_back(std::move(c));
    }
    return out;
}

std::shared_ptr<const kube::ClusterSnapshot> snapshot_of(const std::string& context) {
    auto s = std::make_shared<kube::ClusterSnapshot>();
    s->summary.context = context;
    return s;
}

TEST(MeshRekey, IndicesFollowNames) {
    struct Case {
        std::vector<std::size_t> old_indices;
        std::vector<std::string> old_names, new_names;
        std::vector<std::size_t> expected;
    };
    const std::vector<Case> cases = {
        {{0, 1, 2}, {"a", "b", "c"}, {"c", "a"}, {1, 0}},          // b removed, order kept
        {{0, 1}, {"a", "b"}, {"x", "y"}, {}},                      // every mesh context gone
        {{0, 1}, {"a", "b"}, {"a", "b2"}, {0}},                    // a renamed context counts as gone
        {{0, 5, 1}, {"a", "b"}, {"b", "a"}, {1, 0}},               // a position past the old list adds nothing
        {{0, 1}, {"a", "a"}, {"z", "a"}, {1, 1}},                  // a shared name gives its position twice
        {{0}, {"a"}, {"A", "a"}, {1}},                             // names compared exactly
        {{1, 0}, {"a", "b"}, {"b", "x", "a"}, {0, 2}},             // the old order, not the new one
    };
    for (const auto& c : cases)
        EXPECT_EQ(remap_context_indices(c.old_indices, contexts_named(c.old_names), contexts_named(c.new_names)),
                  c.expected)
            << c.old_names.size() << " -> " << c.new_names.size();
}

TEST(MeshRekey, SnapshotsMovedAndGoneOnesReleased) {
    auto a = snapshot_of("a"), b = snapshot_of("b"), c = snapshot_of("c");
    const auto* a_ptr = a.get();
    const auto* c_ptr = c.get();
    std::weak_ptr<const kube::ClusterSnapshot> b_weak = b;
    MeshSnapshots old;
    old[0] = std::move(a);
    old[1] = std::move(b);
    old[2] = std::move(c);
    old[7] = snapshot_of("past the end");
    std::weak_ptr<const kube::ClusterSnapshot> past_weak = old[7];

    MeshSnapshots fresh;
    remap_context_snapshots(std::move(old), contexts_named({"a", "b", "c"}), contexts_named({"c", "a"}), fresh);
    ASSERT_EQ(fresh.size(), 2u);
    EXPECT_EQ(fresh.at(1).get(), a_ptr);  // the same object, not a copy
    EXPECT_EQ(fresh.at(0).get(), c_ptr);
    EXPECT_EQ(fresh.at(1).use_count(), 1);
    EXPECT_TRUE(b_weak.expired());
    EXPECT_TRUE(past_weak.expired());
    EXPECT_TRUE(old.empty());  // NOLINT(bugprone-use-after-move): the map is left empty on purpose
}

TEST(MeshRekey, EveryContextGoneLeavesNothing) {
    MeshSnapshots old;
    old[0] = snapshot_of("a");
    old[1] = snapshot_of("b");
    std::weak_ptr<const kube::ClusterSnapshot> a_weak = old[0];
    MeshSnapshots fresh;
    remap_context_snapshots(std::move(old), contexts_named({"a", "b"}), contexts_named({"x"}), fresh);
    EXPECT_TRUE(fresh.empty());
    EXPECT_TRUE(a_weak.expired());
}

TEST(MeshRekey, TwoOldPositionsOfOneNameKeepOneSnapshot) {
    MeshSnapshots old;
    old[0] = snapshot_of("first");
    old[1] = snapshot_of("second");
    std::weak_ptr<const kube::ClusterSnapshot> first = old[0], second = old[1];
    MeshSnapshots fresh;
    remap_context_snapshots(std::move(old), contexts_named({"a", "a"}), contexts_named({"a"}), fresh);
    ASSERT_EQ(fresh.size(), 1u);
    // The map's own order decides which lands last; the one it replaced is released.
    EXPECT_NE(first.expired(), second.expired());
    EXPECT_EQ(fresh.at(0).use_count(), 1);
}

// A reload of the kubeconfig files in a workspace whose mesh holds a, b and
// c: the new list c, a keeps a and c in the mesh, in their order, with their
// own snapshots moved to their new places; b's is released.
class MeshReload : public test::WorkspaceTest {
protected:
    // Moves the window's clock on in landing-poll steps until `done`.
    bool advance_until(const std::function<bool()>& done) {
        for (int i = 0; i < 200 && !done(); ++i) t->advance(std::chrono::milliseconds(60));
        return done();
    }
};

TEST_F(MeshReload, TheWorkspaceCarriesItsMeshOverByName) {
    contexts = {test::context_named("a", true), test::context_named("b"), test::context_named("c")};
    [[maybe_unused]] auto w = open();
    std::weak_ptr<const kube::ClusterSnapshot> a, b, c;
    act([&](Workspace& x, WorkspaceCx&) {
        x.mesh_contexts = {0, 1, 2};
        for (std::size_t i = 0; i < 3; ++i) x.mesh.snapshots[i] = snapshot_of(x.contexts[i].name);
        a = x.mesh.snapshots[0];
        b = x.mesh.snapshots[1];
        c = x.mesh.snapshots[2];
    });
    contexts = {test::context_named("c"), test::context_named("a", true)};
    act([](Workspace& x, WorkspaceCx& cx) { reload_kubeconfigs(x, cx); });
    EXPECT_EQ(read().mesh_contexts, (std::vector<std::size_t>{1, 0}));
    ASSERT_EQ(read().mesh.snapshots.size(), 2u);
    EXPECT_EQ(read().mesh.snapshots.at(1)->summary.context, "a");
    EXPECT_EQ(read().mesh.snapshots.at(0)->summary.context, "c");
    EXPECT_EQ(read().mesh.snapshots.at(1), a.lock()) << "moved, not copied";
    EXPECT_TRUE(b.expired());
}

// A mesh of two losing one, the current one or the other: the survivor
// becomes current without a fetch, and the table drops the lost context's
// rows at once instead of at the next refresh.
TEST_F(MeshReload, ATwoContextMeshLosingOneShowsOnlyTheSurvivor) {
    struct Case {
        std::string lost, survivor;
    };
    for (const Case& c : {Case{"a", "b"}, Case{"b", "a"}}) {
        SCOPED_TRACE(c.lost);
        contexts = {test::context_named("a", true), test::context_named("b")};
        {
        auto w = open();
        act([&](Workspace& x, WorkspaceCx&) {
            x.mesh_contexts = {0, 1};
            x.context_index = 0;
            x.view = kube::ResourceKind::Pods;
            for (std::size_t i = 0; i < 2; ++i) {
                const std::string& name = x.contexts[i].name;
                x.mesh.snapshots[i] = std::make_shared<const kube::ClusterSnapshot>(
                    test::snapshot_with_pods(name, {"pod-of-" + name}));
            }
            x.merge_mesh_snapshots();
        });
        w.draw();
        ASSERT_TRUE(w.has_text("pod-of-a") && w.has_text("pod-of-b"));
        const std::size_t fetches = loads->loads.size();

        contexts = {test::context_named(c.survivor, c.survivor == "a")};
        act([](Workspace& x, WorkspaceCx& cx) { reload_kubeconfigs(x, cx); });
        w.draw();
        EXPECT_TRUE(read().mesh_contexts.empty());
        EXPECT_EQ(read().contexts.at(read().context_index).name, c.survivor);
        EXPECT_EQ(loads->loads.size(), fetches) << "no fetch";
        EXPECT_TRUE(w.has_text("pod-of-" + c.survivor));
        EXPECT_FALSE(w.has_text("pod-of-" + c.lost)) << "the lost context's rows are gone at once";
        EXPECT_EQ(read().snapshot.summary.context, c.survivor);
        }
        ws = {};
        t.reset();
    }
}

// The cluster the next action goes to, and the one the selected row came
// from, name the same contexts after the list moved under them.
TEST_F(MeshReload, ActionAndRowTargetsFollowTheirContextsByName) {
    struct Case {
        std::vector<std::string> after;
        std::string acting;                      // the context an action goes to
        std::optional<std::string> row_context;  // the selected row's, none once gone
    };
    const std::vector<Case> cases = {
        {{"c", "b", "a"}, "b", "c"},        // reversed
        {{"0", "a", "b", "c"}, "b", "c"},   // a new first context shifts them all
        {{"a", "b2", "c"}, "a", "c"},       // the action's context gone: the current one acts
        {{"b", "a"}, "b", std::nullopt},    // the row's context gone
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.after.front() + "..." + c.after.back());
        contexts = {test::context_named("a", true), test::context_named("b"), test::context_named("c")};
        {
            [[maybe_unused]] auto w = open();
            act([&](Workspace& x, WorkspaceCx&) {
                x.mesh_contexts = {0, 1, 2};
                for (std::size_t i = 0; i < 3; ++i) x.mesh.snapshots[i] = snapshot_of(x.contexts[i].name);
                x.merge_mesh_snapshots();
                x.action_cluster = 1;
                x.selected_cluster = 2;
            });
            ASSERT_EQ(read().acting_context_name(), "b");
            contexts.clear();
            for (const auto& name : c.after) contexts.push_back(test::context_named(name));
            act([](Workspace& x, WorkspaceCx& cx) { reload_kubeconfigs(x, cx); });
            ASSERT_GE(read().mesh_contexts.size(), 2u);
            EXPECT_EQ(read().acting_context_name(), c.acting);
            const auto& row = read().selected_cluster;
            EXPECT_EQ(row ? std::optional<std::string>(read().contexts.at(*row).name) : std::nullopt, c.row_context);
        }
        ws = {};
        t.reset();
    }
}

// Results of a mesh load that was running when the list moved never land
// under the new positions: each context shows only its own rows, from a load
// started after the reload.
TEST_F(MeshReload, ALoadRunningDuringAReloadDoesNotLand) {
    contexts = {test::context_named("a", true), test::context_named("b"), test::context_named("c")};
    [[maybe_unused]] auto w = open();
    act([](Workspace& x, WorkspaceCx& cx) {
        x.mesh_contexts = {0, 1, 2};
        x.load_snapshot(cx);
    });
    const std::size_t before = loads->loads.size();
    ASSERT_GE(before, 3u);
    contexts = {test::context_named("c"), test::context_named("b"), test::context_named("a", true)};
    act([](Workspace& x, WorkspaceCx& cx) { reload_kubeconfigs(x, cx); });
    ASSERT_EQ(read().mesh_contexts, (std::vector<std::size_t>{2, 1, 0}));
    // Nothing had arrived: the cut-off load starts again under the new positions.
    ASSERT_EQ(loads->loads.size(), before + 3);
    for (std::size_t i = before - 3; i < before; ++i) {
        const std::string& name = loads->loads[i].context;
        loads->send(i, test::snapshot_with_pods(name, {"stale-" + name}));
    }
    for (std::size_t i = before; i < before + 3; ++i) {
        const std::string& name = loads->loads[i].context;
        loads->send(i, test::snapshot_with_pods(name, {"pod-" + name}));
        loads->close(i);
    }
    ASSERT_TRUE(advance_until([&] { return read().mesh.snapshots.size() == 3 && !read().refresh_in_flight; }));
    for (const auto& [i, snap] : read().mesh.snapshots) {
        const std::string& name = read().contexts.at(i).name;
        EXPECT_EQ(snap->summary.context, name);
        const auto& pods = snap->rows(kube::ResourceKind::Pods);
        ASSERT_EQ(pods.size(), 1u) << name;
        EXPECT_EQ(pods.front().name, "pod-" + name);
    }
    for (const auto& row : read().snapshot.rows(kube::ResourceKind::Pods)) EXPECT_FALSE(row.name.starts_with("stale-"));
}

// The survivor of a two-context mesh that was still loading gets a load of
// its own; the mesh's late batch for it does not replace what that shows.
TEST_F(MeshReload, ASurvivorStillLoadingIsLoadedOnItsOwn) {
    contexts = {test::context_named("a", true), test::context_named("b")};
    [[maybe_unused]] auto w = open();
    act([](Workspace& x, WorkspaceCx& cx) {
        x.mesh_contexts = {0, 1};
        x.load_snapshot(cx);
    });
    const std::size_t before = loads->loads.size();
    ASSERT_EQ(loads->loads.at(before - 1).context, "b");
    loads->send(before - 2, test::snapshot_with_pods("a", {"pod-a"}));
    ASSERT_TRUE(advance_until([&] { return read().mesh.snapshots.contains(0); }));

    contexts = {test::context_named("b", true)};
    act([](Workspace& x, WorkspaceCx& cx) { reload_kubeconfigs(x, cx); });
    EXPECT_TRUE(read().mesh_contexts.empty());
    ASSERT_EQ(loads->loads.size(), before + 1);
    EXPECT_EQ(loads->loads.back().context, "b");

    loads->send(before, test::snapshot_with_pods("b", {"pod-b"}));
    loads->close(before);
    loads->send(before - 1, test::snapshot_with_pods("b", {}));  // the old mesh load, late
    loads->close(before - 1);
    ASSERT_TRUE(advance_until([&] { return !read().loading && !read().refresh_in_flight; }));
    // A later poll of a landing mesh load would have come by now.
    for (int i = 0; i < 5; ++i) t->advance(std::chrono::milliseconds(60));
    const auto& pods = read().snapshot.rows(kube::ResourceKind::Pods);
    ASSERT_EQ(pods.size(), 1u);
    EXPECT_EQ(pods.front().name, "pod-b");
    EXPECT_EQ(read().contexts.at(read().context_index).name, "b");
}

}  // namespace
}  // namespace kelmo::app
