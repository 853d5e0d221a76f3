// Snapshot loads landing by generation, the connection-failure toast and the
// periodic refresh.
#include <gtest/gtest.h>

#include <chrono>

#include "app/workspace/snapshot_refresh.h"
#include "workspace_fixture.h"

namespace kelmo::app::test {
namespace {

using kube::ResourceKind;
using std::chrono::milliseconds;

// Snapshot loads are played by hand: loads records each one as it starts, and a test sends it
// results or errors by index and then closes its channel. Indexes follow the order of starting, so
// open gives load 0 for a real cluster, and a reload, a context switch, Retry or the refresh timer
// gives the next. What was sent lands only when the clock advances, 40 ms being one poll. The two
// plain tests call the carry-over and refresh-due functions without a window.
std::vector<std::string> pod_names(const Workspace& w) {
    std::vector<std::string> names;
    for (const auto& r : w.snapshot.rows(ResourceKind::Pods)) names.push_back(r.name);
    return names;
}

// Loads 0 and 1 run at once and the later one answers first, so the order of starting, not of
// arrival, decides what is shown.
TEST_F(WorkspaceTest, AStaleLoadNeverOverwritesANewerOne) {
    open();
    act([](Workspace& w, auto& cx) { w.load_snapshot(cx); });  // a second load supersedes the first
    ASSERT_EQ(loads->loads.size(), 2u);

    loads->send(1, snapshot_with_pods("prod", {"new"}));
    loads->close(1);
    t->advance(milliseconds(40));
    EXPECT_EQ(pod_names(read()), std::vector<std::string>{"new"});
    EXPECT_FALSE(read().refresh_in_flight);

    // The first load ends late: its result and its end change nothing.
    loads->send(0, snapshot_with_pods("prod", {"old"}));
    loads->close(0);
    // 200 ms spans several 40 ms polls, so a stale result would have had time to land.
    t->advance(milliseconds(200));
    EXPECT_EQ(pod_names(read()), std::vector<std::string>{"new"});

    // A context switch also outdates a running load.
    act([](Workspace& w, auto& cx) { w.load_snapshot(cx); });
    act([](Workspace& w, auto& cx) { w.select_context(cx, 1); });
    // Load 2 was started for prod before the switch. The switch started a load of its own, which
    // stays unanswered and keeps refresh_in_flight set.
    loads->send(2, snapshot_with_pods("prod", {"late"}));
    loads->close(2);
    t->advance(milliseconds(200));
    EXPECT_TRUE(pod_names(read()).empty()) << "the old context's answer is dropped";
    EXPECT_TRUE(read().refresh_in_flight) << "as the new load set it";
}

// A refresh hands its load the rows shown for the same context, to share
// the unchanged objects with; a load of another context gets none.
TEST_F(WorkspaceTest, ARefreshHandsItsLoadTheRowsShownForItsContext) {
    open();
    EXPECT_TRUE(loads->loads.at(0).previous.empty()) << "nothing shown yet";
    loads->send(0, snapshot_with_pods("prod", {"web"}));
    loads->close(0);
    t->advance(milliseconds(40));

    act([](Workspace& w, auto& cx) { w.load_snapshot(cx); });
    ASSERT_EQ(loads->loads.size(), 2u);
    const auto& previous = loads->loads[1].previous;
    ASSERT_TRUE(previous.contains(ResourceKind::Pods));
    // The rows handed over must share with the list on screen; an equal set of pod names would not
    // be enough to pass.
    EXPECT_TRUE(previous.at(ResourceKind::Pods).shares_with(read().snapshot.lists.at(ResourceKind::Pods)));
    loads->close(1);
    t->advance(milliseconds(40));

    act([](Workspace& w, auto& cx) { w.select_context(cx, 1); });
    ASSERT_EQ(loads->loads.back().context, "staging");
    EXPECT_TRUE(loads->loads.back().previous.empty()) << "prod's rows are not staging's";
}

TEST_F(WorkspaceTest, ABurstLandsOnceWithTheNewestSnapshot) {
    open();
    loads->send(0, snapshot_with_pods("prod", {"a"}));
    // Both results are queued before the clock moves, so one poll finds them together and shows
    // the second.
    loads->send(0, snapshot_with_pods("prod", {"a", "b"}));
    t->advance(milliseconds(40));
    EXPECT_EQ(read().snapshot_counter, 2u);
    EXPECT_EQ(pod_names(read()).size(), 2u);
    EXPECT_TRUE(read().refresh_in_flight) << "the channel is still open";
    // loading ends with the first snapshot that lands, while refresh_in_flight lasts until the
    // channel closes.
    EXPECT_FALSE(read().loading);
}

// A good snapshot comes first, so that the two failures have rows to leave in place.
TEST_F(WorkspaceTest, FailuresShowOneToastAndASuccessDismissesIt) {
    open();
    loads->send(0, snapshot_with_pods("prod", {"web"}));
    loads->close(0);
    t->advance(milliseconds(40));

    act([](Workspace& w, auto& cx) { w.load_snapshot(cx); });
    loads->send(1, Error("connection refused"));
    loads->close(1);
    t->advance(milliseconds(40));
    act([](Workspace& w, auto& cx) { w.load_snapshot(cx); });
    loads->send(2, Error("timed out"));
    loads->close(2);
    t->advance(milliseconds(40));

    const Workspace& w = read();
    ASSERT_EQ(w.toasts.live_ids().size(), 1u);
    const Toast& toast = w.toasts.toasts().front();
    EXPECT_EQ(toast.title, "Couldn't connect to prod");
    EXPECT_EQ(toast.detail, "connection refused") << "the toast keeps the first failure";
    EXPECT_TRUE(toast.error);
    EXPECT_TRUE(toast.offers_retry());
    // The two records differ on purpose: the toast stays at the first failure, while
    // snapshot_error follows the latest.
    EXPECT_EQ(w.snapshot_error, "timed out");
    EXPECT_EQ(pod_names(w), std::vector<std::string>{"web"}) << "the last good snapshot stays";

    // "Retry" repeats the load.
    auto retry = toast.retry;
    // A local copy is called, so the function stays alive even if the retry dismisses the toast
    // that holds it.
    retry();
    // Lets the work queued by the retry run, so that load 3 exists before the test sends to it.
    t->run_until_parked();
    ASSERT_EQ(loads->loads.size(), 4u);

    loads->send(3, snapshot_with_pods("prod", {"web"}));
    loads->close(3);
    t->advance(milliseconds(40));
    EXPECT_FALSE(read().snapshot_error);
    EXPECT_TRUE(read().toasts.live_ids().empty());
}

TEST_F(WorkspaceTest, ANewerSnapshotKeepsKindsItLacks) {
    open();
    auto first = snapshot_with_pods("prod", {"web"});
    loads->send(0, std::move(first));
    auto partial = kube::ClusterSnapshot{};
    partial.summary.context = "prod";
    partial.lists[ResourceKind::Nodes] = {};
    loads->send(0, std::move(partial));  // same poll: only this one lands
    t->advance(milliseconds(40));
    // The snapshot with web was never shown, so there were no pods to carry into the partial one.
    EXPECT_TRUE(pod_names(read()).empty()) << "the first result was dropped unread";

    auto second = kube::ClusterSnapshot{};
    second.summary.context = "prod";
    loads->send(0, snapshot_with_pods("prod", {"web"}));
    // This step puts web on screen before the next snapshot arrives. That one has no lists at all,
    // so the pods it shows can only come from here.
    t->advance(milliseconds(40));
    loads->send(0, std::move(second));
    t->advance(milliseconds(40));
    EXPECT_EQ(pod_names(read()), std::vector<std::string>{"web"}) << "pods carried over";
}

// The Helm count follows the Crds list: if the next snapshot lacks the list, both are carried and
// the count is 4; if it has its own, the count stays 0. The 9 pods are carried in neither case.
TEST(SnapshotCarryOver, CountersOnlyWithoutCustomResourceDefinitions) {
    kube::ClusterSnapshot shown;
    shown.summary.context = "prod";
    shown.summary.helm_releases = 4;
    shown.summary.pods = 9;
    shown.lists[ResourceKind::Crds] = {};
    for (bool next_has_crds : {false, true}) {
        kube::ClusterSnapshot next;
        next.summary.context = "prod";
        if (next_has_crds) next.lists[ResourceKind::Crds] = {};
        carry_over_missing(shown, next);
        EXPECT_TRUE(next.lists.contains(ResourceKind::Crds));
        EXPECT_EQ(next.summary.helm_releases, next_has_crds ? 0u : 4u);
        EXPECT_EQ(next.summary.pods, 0u) << "no other summary field is carried";
    }
}

// The sidebar's count placeholders pulse while a load has not brought their
// kinds; a refresh with every count known draws no frames for them.
TEST_F(WorkspaceTest, ARefreshWithEveryCountKnownDrawsNoPulseFrames) {
    auto w = open();
    // Returns how many frames the window drew during the span, whatever it had drawn before.
    auto frames_over = [&](milliseconds span) {
        const auto before = w.window().frame_count();
        t->advance(span);
        return w.window().frame_count() - before;
    };
    EXPECT_GE(frames_over(milliseconds(400)), 5u) << "the first load pulses";
    auto full = snapshot_with_pods("prod", {"web"});
    // operator[] adds an empty list where a kind is missing and leaves the pods already there
    // alone. A kind counts as known once its list exists, even with no rows.
    for (int k = 1; k <= 28; ++k) full.lists[ResourceKind(k)];
    loads->send(0, std::move(full));
    loads->close(0);
    t->advance(milliseconds(40));
    // This load is never answered, so the refresh stays in flight for the whole span measured
    // below.
    act([](Workspace& x, WorkspaceCx& cx) { x.load_snapshot(cx); });
    ASSERT_TRUE(read().refresh_in_flight);
    EXPECT_LE(frames_over(milliseconds(400)), 1u);
}

TEST(SnapshotRefresh, Due) {
    const std::vector<kube::ContextInfo> ctx = {context_named("prod"), kube::demo_context(false)};
    EXPECT_TRUE(scope_has_real_cluster(ctx, 0, {}));
    EXPECT_FALSE(scope_has_real_cluster(ctx, 1, {}));
    EXPECT_FALSE(scope_has_real_cluster(ctx, 5, {})) << "outside the list counts as no context";
    // Index 1 is the demo, so the true result comes from 7 alone. The same kind of index given as
    // the current context, 5 above, counts as none.
    EXPECT_TRUE(scope_has_real_cluster(ctx, 1, {1, 7})) << "a mesh index outside the list counts as real";
    EXPECT_FALSE(scope_has_real_cluster(ctx, 1, {1, 1}));

    // The base case is due: 8 seconds waited against an interval of 8, live refresh on, nothing
    // loading or in flight, and a real cluster.
    const RefreshInputs due{8, 8, true, false, false, true};
    EXPECT_TRUE(refresh_due(due));
    // Each change spoils one condition of the due case and leaves the rest, so every condition is
    // shown to block a refresh by itself.
    for (auto change : std::vector<void (*)(RefreshInputs&)>{
             [](RefreshInputs& r) { r.waited_secs = 0; }, [](RefreshInputs& r) { r.current_secs = 0; },
             [](RefreshInputs& r) { r.live_refresh = false; }, [](RefreshInputs& r) { r.loading = true; },
             [](RefreshInputs& r) { r.in_flight = true; }, [](RefreshInputs& r) { r.real_cluster = false; }}) {
        RefreshInputs r = due;
        change(r);
        EXPECT_FALSE(refresh_due(r));
    }
}

TEST_F(WorkspaceTest, RefreshLoopReloadsARealClusterEveryInterval) {
    put(prefs(), R"({"settings":{"refresh_secs":2}})");
    open();
    loads->send(0, snapshot_with_pods("prod", {"web"}));
    loads->close(0);
    t->advance(milliseconds(40));
    // Together with the 40 ms before it this makes 1940 ms, just short of the 2 s interval; the
    // next 100 ms pass it.
    t->advance(milliseconds(1900));
    EXPECT_EQ(loads->loads.size(), 1u);
    t->advance(milliseconds(100));
    EXPECT_EQ(loads->loads.size(), 2u);
    // Two more intervals go by, but load 1 has not been closed.
    t->advance(milliseconds(4000));
    EXPECT_EQ(loads->loads.size(), 2u) << "no reload while one is in flight";

    act([](Workspace& w, auto&) { w.settings.refresh_secs = 0; });
    // Closing load 1 ends the refresh in flight, so only the interval of 0 can be what holds back
    // a reload.
    loads->close(1);
    t->advance(milliseconds(10000));
    EXPECT_EQ(loads->loads.size(), 2u) << "0 turns automatic refresh off";
}

TEST_F(WorkspaceTest, TheDemoClusterIsNeverReloadedAutomatically) {
    contexts = {kube::demo_context(true)};
    open();
    // 30 s is more than three of the default 8 s intervals. The list stays empty, so opening the
    // demo started no recorded load either.
    t->advance(milliseconds(30000));
    EXPECT_TRUE(loads->loads.empty());
}

TEST_F(WorkspaceTest, OnlyReorganisingTheRowsReplaysTheirRipple) {
    open();
    loads->send(0, snapshot_with_pods("prod", {"a"}));
    t->advance(milliseconds(40));
    // Taken after the first snapshot has landed, so only the steps below can move it.
    const auto before = read().rows_version;
    loads->send(0, snapshot_with_pods("prod", {"a", "b"}));
    t->advance(milliseconds(40));
    EXPECT_EQ(read().rows_version, before) << "a refresh is not a reorganisation";

    // A sort and the collapse of a group each add one to the version, whereas the added row b did
    // not.
    act([](Workspace& w, auto& cx) { w.set_sort(cx, SortKey{}); });
    EXPECT_EQ(read().rows_version, before + 1);
    act([](Workspace& w, auto& cx) { w.toggle_group_collapsed(cx, "prod"); });
    EXPECT_EQ(read().rows_version, before + 2);
}

}  // namespace
}  // namespace kelmo::app::test
