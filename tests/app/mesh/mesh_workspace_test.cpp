// The mesh in a workspace over three fake contexts: per-context loads, one
// toast per failing context, recovery, the joined rows, the header pill, the
// check-box toggle and the badges.
#include <gtest/gtest.h>

#include "app/reduced_motion.h"
#include "app/views/overview/mesh_labels.h"
#include "app/views/overview/overview_parts.h"
#include "app/workspace/table_rows.h"
#include "app/workspace/workspace_fixture.h"
#include "ui/theme.h"

namespace kelmo::app::test {
namespace {

using kube::ResourceKind;
using std::chrono::milliseconds;

// Runs a whole workspace window against recorded loads that the test answers by hand. A test sets
// KELMO_MESH or toggles contexts, opens the window, answers loads by context name, and moves the
// clock on so that the results land. Only then does it read the workspace state or the drawn text.
// The contexts and the environment variable have to be in place before open(), since the mesh is
// already resolved when it returns.
class MeshTest : public WorkspaceTest {
protected:
    void SetUp() override {
        WorkspaceTest::SetUp();
        // Tests use these positions as bare numbers: 0 is prod, 1 staging, 2 dev and 3 the demo.
        // Reordering the list would break checks such as mesh.errors.at(1), which means staging.
        contexts = {context_named("prod", true), context_named("staging"), context_named("dev"), kube::demo_context(false)};
    }
    // Searches from the newest load back, because each load_snapshot can add another entry for the
    // same context and the old ones stay in the list. The condition decrements i, so the body sees
    // size-1 down to 0 and an empty list ends the loop at once.
    std::size_t last_load(const std::string& context) const {
        for (std::size_t i = loads->loads.size(); i-- > 0;)
            if (loads->loads[i].context == context) return i;
        // The failure is recorded without stopping the test; the caller goes on with index 0.
        ADD_FAILURE() << "no load of " << context;
        return 0;
    }
    // Answers the context's newest load. With close set to false the load stays open after this
    // result.
    void answer(const std::string& context, kube::SnapshotResult r, bool close = true) {
        const auto i = last_load(context);
        loads->send(i, std::move(r));
        if (close) loads->close(i);
    }
    // The theme slot of the "Connected" pill's dot.
    int read_tone() {
        // Matches by colour value and not by slot, so it relies on slots 19, 20 and 21 having
        // different colours in the theme. In these tests 21 means a context failed, 20 one is
        // still loading and 19 all are connected; -1 is none of the three.
        const auto th = ui::KelmoTheme::global(t->app());
        const auto tone = overview::connected_tone(mesh_figures(read()), th);
        for (int slot : {19, 20, 21})
            if (tone == th.color(slot)) return slot;
        return -1;
    }
    // Failures of all contexts share this one key, so the count covers the whole mesh.
    std::size_t error_toasts() { return read().toasts.live_with_key("cluster-error").size(); }
    std::string pill(gui::TestWindow& w) {
        w.draw();
        auto p = w.find("overview-mesh-pill");
        return p ? w.text("overview-mesh-pill").value_or("") : std::string("<none>");
    }
};

TEST_F(MeshTest, LoadsFailuresRecoveryAndThePill) {
    // The stray spaces are trimmed and the blank entry between the commas is skipped, which leaves
    // contexts 0, 1 and 2.
    ScopedEnv mesh("KELMO_MESH", " prod, ,staging ,dev");
    auto w = open();
    ASSERT_EQ(read().mesh_contexts, (std::vector<std::size_t>{0, 1, 2}));
    ASSERT_EQ(loads->loads.size(), 3u);
    EXPECT_EQ(read().scope_label(), "3 clusters");

    answer("prod", snapshot_with_pods("prod", {"u", "a"}));
    answer("staging", Error("connection refused"));
    // Sending a result does not change the workspace by itself; the clock has to move before it
    // lands.
    t->advance(milliseconds(100));
    w.draw();
    EXPECT_EQ(error_toasts(), 1u);
    EXPECT_EQ(read().toasts.toasts().back().title, "Couldn't connect to staging");
    // Prod connected, staging failed and dev is still out, which gives 1 of 3. The failure
    // outranks the pending load in the dot's colour.
    EXPECT_EQ(pill(w), "1/3 Connected");
    EXPECT_EQ(read_tone(), 21);  // danger while a context failed

    answer("dev", snapshot_with_pods("dev", {"u"}));
    t->advance(milliseconds(100));
    EXPECT_EQ(pill(w), "2/3 Connected");
    EXPECT_EQ(read_tone(), 21);
    // The joined rows follow the mesh order, prod before dev, and keep each snapshot's own order:
    // prod's "u" stays ahead of its "a".
    std::vector<std::string> keys;
    for (const auto& r : read().snapshot.rows(ResourceKind::Pods)) keys.push_back(r.id);
    // snapshot_with_pods keys rows "<context>/<name>", so the keys are already distinct here.
    EXPECT_EQ(keys, (std::vector<std::string>{"prod/u", "prod/a", "dev/u"}));
    // All three contexts have now ended, and a failed one counts as ended, so nothing is held in
    // flight.
    EXPECT_FALSE(read().loading);
    EXPECT_FALSE(read().refresh_in_flight);

    // Failing again raises no second toast; recovery dismisses them all.
    act([](Workspace& x, auto& c) { x.load_snapshot(c); });
    answer("staging", Error("still refused"));
    t->advance(milliseconds(100));
    EXPECT_EQ(error_toasts(), 1u);
    // The stored error is the latest text even though the toast from the first failure stays the
    // only one.
    EXPECT_EQ(read().mesh.errors.at(1), "still refused");
    // The rest of the second round is answered before the third begins. Once newer loads exist,
    // answer() would pick those and leave these open.
    answer("prod", snapshot_with_pods("prod", {"u"}));
    answer("dev", snapshot_with_pods("dev", {"u"}));
    act([](Workspace& x, auto& c) { x.load_snapshot(c); });
    answer("prod", snapshot_with_pods("prod", {"u"}));
    answer("staging", snapshot_with_pods("staging", {"u"}));
    answer("dev", snapshot_with_pods("dev", {"u"}));
    t->advance(milliseconds(100));
    EXPECT_EQ(error_toasts(), 0u);
    EXPECT_EQ(pill(w), "3/3 Connected");
    EXPECT_EQ(read_tone(), 19);
    EXPECT_FALSE(read().snapshot_error);
}

TEST_F(MeshTest, ALoadingContextMakesThePillAWarning) {
    ScopedEnv mesh("KELMO_MESH", "prod,staging,dev");
    auto w = open();
    answer("prod", snapshot_with_pods("prod", {"a"}));
    answer("dev", snapshot_with_pods("dev", {"b"}));
    t->advance(milliseconds(100));
    // The count is the same as in a mesh with one failed context; only the dot's colour tells
    // waiting (20) from failed (21).
    EXPECT_EQ(pill(w), "2/3 Connected");
    EXPECT_EQ(read_tone(), 20);
    EXPECT_TRUE(read().refresh_in_flight);  // staging has not answered
}

TEST_F(MeshTest, AStalledContextEndsAsAnErrorAtTheDeadline) {
    ScopedEnv mesh("KELMO_MESH", "prod,staging,dev");
    auto w = open();
    ReducedMotion still;
    answer("prod", snapshot_with_pods("prod", {"a"}));
    answer("dev", snapshot_with_pods("dev", {"b"}));
    // Staging never answers. The two advances bracket the 40 s deadline: 39 s is still waiting,
    // and 39 + 1.2 = 40.2 s is past it.
    t->advance(milliseconds(39000));
    EXPECT_TRUE(read().refresh_in_flight);
    EXPECT_EQ(error_toasts(), 0u);
    t->advance(milliseconds(1200));
    EXPECT_FALSE(read().refresh_in_flight) << "the refresh is no longer held back";
    EXPECT_EQ(error_toasts(), 1u);
    EXPECT_EQ(read().toasts.toasts().back().title, "Couldn't connect to staging");
    // A timeout is stored in the same place as a refused connection and raises the same toast, so
    // later code needs no separate case for it.
    EXPECT_EQ(read().mesh.errors.at(1), "no answer within 40 s");
    // The rows of the two contexts that did answer survive the third one's timeout.
    EXPECT_EQ(read().snapshot.rows(ResourceKind::Pods).size(), 2u);
    // The stalled load's receiver is gone, so what it sends late is dropped.
    loads->send(last_load("staging"), snapshot_with_pods("staging", {"late"}));
    t->advance(milliseconds(200));
    EXPECT_EQ(read().snapshot.rows(ResourceKind::Pods).size(), 2u);
    EXPECT_EQ(pill(w), "2/3 Connected");
}

TEST_F(MeshTest, SameKeyRowsStayApart) {
    ScopedEnv mesh("KELMO_MESH", "prod,staging");
    [[maybe_unused]] auto w = open();
    // Overwrites the "<context>/u" id that snapshot_with_pods gives, so both contexts send a pod
    // under the same key.
    auto same_key = [](const std::string& context) {
        auto s = snapshot_with_pods(context, {"u"});
        s.lists[ResourceKind::Pods][0].id = "u";
        return s;
    };
    answer("prod", same_key("prod"));
    answer("staging", same_key("staging"));
    t->advance(milliseconds(100));
    std::vector<std::string> keys;
    for (const auto& r : read().snapshot.rows(ResourceKind::Pods)) keys.push_back(r.id);
    // The first context in mesh order keeps the bare key. The later one gets its context name in
    // front, so neither row hides the other.
    EXPECT_EQ(keys, (std::vector<std::string>{"u", "staging/u"}));
    // Maps the joined row's key to its context position, so an origin can be found without parsing
    // the key.
    EXPECT_EQ(read().mesh.row_origins->at("staging/u"), 1u);
    // Two contexts are spelled out by name, while a mesh of three reads "3 clusters".
    EXPECT_EQ(read().scope_label(), "prod + staging");
}

// A reload whose batch brings the selected row back slimmed, at a newer
// version, fetches that version's full copy as a single-context load does.
TEST_F(MeshTest, ABatchFetchesTheSelectedRowsFullCopy) {
    ScopedEnv mesh("KELMO_MESH", "prod,staging");
    [[maybe_unused]] auto w = open();
    // Builds the same pod at a chosen resourceVersion, with the marker that says its object is
    // only a slimmed copy.
    auto slim = [](const std::string& version) {
        auto s = snapshot_with_pods("staging", {"web-1"});
        s.lists[ResourceKind::Pods][0].object = {{"metadata", {{"name", "web-1"}, {"resourceVersion", version}}},
                                                 {kSlimMarker, true}};
        return s;
    };
    answer("prod", snapshot_with_pods("prod", {"a"}));
    answer("staging", slim("7"));
    t->advance(milliseconds(100));
    act([](Workspace& x, auto& c) { x.set_view(c, ResourceKind::Pods); });
    act([](Workspace& x, auto& c) { x.select_resource(c, "staging/web-1"); });
    // The cache key is the row's id, "@" and the resourceVersion, so version 8 later gets an entry
    // of its own instead of being served version 7's copy.
    ASSERT_TRUE(t->run_until([&] { return read().details_cache.contains("staging/web-1@7"); }));

    act([](Workspace& x, auto& c) { x.load_snapshot(c); });
    answer("prod", snapshot_with_pods("prod", {"a"}));
    answer("staging", slim("8"));
    t->advance(milliseconds(100));
    ASSERT_TRUE(t->run_until([&] { return read().details_cache.contains("staging/web-1@8"); }));
    // Compares addresses: the selection must point at the cached version 8 itself, not at the slim
    // row or at version 7.
    EXPECT_EQ(read().selected_resource(), &read().details_cache.at("staging/web-1@8"));
    EXPECT_EQ(read().selected_cluster, std::optional<std::size_t>(1));

    // A change of the mesh forgets which cluster the selection came from.
    act([](Workspace& x, auto& c) { x.toggle_mesh_context(c, 2); });
    EXPECT_FALSE(read().selected_key);
    EXPECT_FALSE(read().selected_cluster);
}

// An empty mesh_contexts stands for a single context, the one at context_index. Adding a second
// fills the list with both, and dropping back to one empties it again.
TEST_F(MeshTest, CheckBoxToggle) {
    [[maybe_unused]] auto w = open();
    answer("prod", snapshot_with_pods("prod", {"a"}));
    t->advance(milliseconds(100));
    auto mesh_of = [&] { return read().mesh_contexts; };
    act([](Workspace& x, auto& c) { x.toggle_mesh_context(c, 0); });  // the last context stays
    EXPECT_TRUE(mesh_of().empty());
    // A selection's shell and log stream end as on a context switch.
    act([](Workspace& x, auto&) {
        x.inspector.exec_status = ExecStatus::Connected;
        x.dock.logs_loading = true;
    });
    act([](Workspace& x, auto& c) { x.toggle_mesh_context(c, 1); });
    EXPECT_EQ(mesh_of(), (std::vector<std::size_t>{0, 1}));
    EXPECT_EQ(read().inspector.exec_status, ExecStatus::Idle);
    EXPECT_FALSE(read().dock.logs_loading);
    EXPECT_EQ(read().context_index, 0u);
    EXPECT_EQ(read().snapshot.rows(ResourceKind::Pods).size(), 1u);  // prod's rows show at once
    act([](Workspace& x, auto& c) { x.toggle_mesh_context(c, 2); });
    EXPECT_EQ(mesh_of(), (std::vector<std::size_t>{0, 1, 2}));
    // Settings hold names and not positions, because positions shift when the context list
    // changes.
    EXPECT_EQ(read().settings.mesh_contexts, (std::vector<std::string>{"prod", "staging", "dev"}));
    act([](Workspace& x, auto& c) { x.toggle_mesh_context(c, 0); });
    EXPECT_EQ(mesh_of(), (std::vector<std::size_t>{1, 2}));
    // The removed context was the current one, so the first context left in the mesh takes over.
    EXPECT_EQ(read().context_index, 1u);
    act([](Workspace& x, auto& c) { x.toggle_mesh_context(c, 0); });  // re-added at the end
    EXPECT_EQ(mesh_of(), (std::vector<std::size_t>{1, 2, 0}));
    // From {1, 2, 0}, removing 2 leaves {1, 0}; removing 1 then leaves context 0 alone, which
    // becomes the current one.
    act([](Workspace& x, auto& c) { x.toggle_mesh_context(c, 2); });
    act([](Workspace& x, auto& c) { x.toggle_mesh_context(c, 1); });  // down to one: single context 0
    EXPECT_TRUE(mesh_of().empty());
    EXPECT_EQ(read().context_index, 0u);
    EXPECT_TRUE(read().settings.mesh_contexts.empty());
    act([](Workspace& x, auto& c) { x.toggle_mesh_context(c, 9); });  // stale index
    EXPECT_TRUE(mesh_of().empty());
}

// Labels follow the indices' order; a look's trimmed name stands for its
// context, and an index past the list names nobody.
TEST_F(MeshTest, ContextLabels) {
    [[maybe_unused]] auto w = open();
    act([](Workspace& x, auto&) { x.settings.cluster_looks["prod"] = ClusterLook{" Production ", {}, {}, {}}; });
    using Labels = std::vector<std::string>;
    EXPECT_EQ(mesh_context_labels(read(), {2, 0}), (Labels{"dev", "Production"}));
    EXPECT_EQ(mesh_context_labels(read(), {5, 1}), (Labels{"staging"}));
    EXPECT_TRUE(mesh_context_labels(read(), {9}).empty());
    EXPECT_TRUE(mesh_context_labels(read(), {}).empty());
}

TEST_F(MeshTest, Badges) {
    // Three contexts get a badge and the rest are counted: 4 - 3 = 1 and 12 - 3 = 9.
    for (const auto& [count, text] : std::vector<std::pair<std::size_t, std::string>>{{4, "+1"}, {12, "+9"}}) {
        contexts.clear();
        std::string names;
        for (std::size_t i = 0; i < count; ++i) {
            contexts.push_back(context_named("c" + std::to_string(i), i == 0));
            names += (i ? "," : "") + contexts.back().name;
        }
        ScopedEnv mesh("KELMO_MESH", names.c_str());
        auto w = open();
        w.draw();
        EXPECT_EQ(w.text("overview-header > mesh-badges > mesh-badge-count"), text) << w.dump();
        // The strip is about 65.8 wide for both counts, so a two-digit mesh takes no more header
        // room than one of four.
        EXPECT_NEAR(w.bounds("overview-header > mesh-badges")->size.width, 24 * 2.74f, 0.5f);
    }
}

}  // namespace
}  // namespace kelmo::app::test
