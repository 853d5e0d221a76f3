// Pod usage sampling on the workspace: when a fetch starts, how outcomes are
// applied, the local history without Prometheus, and the cards it feeds on
// the inspector's Overview tab (demo cluster, headless window).
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <set>
#include <thread>

#include "app/views/ka/inspector/container_infos.h"
#include "app/main/window_mode.h"
#include "app/views/usage/pod_usage_sampling.h"
#include "app/main/popouts.h"
#include "app/workspace/workspace.h"
#include "app/workspace/workspace_fixture.h"
#include "core/oneshot.h"
#include "core/rfc3339.h"
#include "core/task.h"
#include "gui/test_app.h"
#include "kube/metrics/usage_collection.h"
#include "ui/render_fn.h"

namespace kelmo::app::test {
namespace {

using kube::ResourceKind;
using kube::UsageRange;

// What the injected collector saw, and the outcomes it hands back.
struct Script {
    std::mutex mu;
    std::vector<kube::UsageRequest> requests;
    std::atomic<int> answered{0};
    std::atomic<bool> hold{false};  // the collector waits while set
    std::set<std::string> held;     // pods whose fetches wait, under mu
    std::function<Result<kube::PodUsage>(const kube::UsageRequest&)> answer;

    bool holds(const std::string& pod) {
        std::lock_guard lock(mu);
        return hold || held.contains(pod);
    }
    void release(const std::string& pod) {
        std::lock_guard lock(mu);
        held.erase(pod);
    }
};

core::Task<Result<kube::PodUsage>> scripted(std::shared_ptr<Script> s, kube::UsageRequest r) {
    {
        std::lock_guard lock(s->mu);
        s->requests.push_back(r);
    }
    while (s->holds(r.pod)) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    Result<kube::PodUsage> out = s->answer ? s->answer(r) : kube::demo_pod_usage(r.containers, r.range);
    ++s->answered;
    co_return out;
}

kube::PodUsage local_usage(const kube::UsageRequest& r, std::optional<double> cpu, std::optional<double> memory) {
    kube::PodUsage u;
    u.range = r.range;
    for (const auto& name : r.containers) {
        kube::ContainerUsage c;
        c.name = name;
        c.cpu = cpu;
        c.memory = memory;
        u.containers.push_back(std::move(c));
    }
    return u;
}

class PodUsageTest : public WorkspaceTest {
protected:
    gui::TestWindow open_pods() {
        contexts = {kube::demo_context(true)};
        auto w = open();
        act([this](Workspace& x, WorkspaceCx& cx) {
            auto& s = pod_usage_state(cx);
            s.collector = [script = script](kube::UsageRequest r) { return scripted(script, std::move(r)); };
            x.set_view(cx, ResourceKind::Pods);
        });
        return w;
    }
    const kube::ResourceRow& pod_at(std::size_t i) { return read().snapshot.rows(ResourceKind::Pods).at(i); }
    void select(const kube::ResourceRow& row) {
        const std::string id = row.id;
        act([id](Workspace& x, WorkspaceCx& cx) { x.select_resource(cx, id); });
        t->advance(std::chrono::milliseconds(400));
    }
    // Waits for the fetches started so far to be applied.
    void settle(gui::TestWindow& w) {
        ASSERT_TRUE(t->run_until([&] {
            w.draw_if_needed();
            auto& s = state();
            return int(requests().size()) == script->answered && !s.usage_in_flight;
        }));
        w.draw();
    }
    std::vector<kube::UsageRequest> requests() {
        std::lock_guard lock(script->mu);
        return script->requests;
    }
    const PodUsageState& state() { return pod_usage_state(t->app(), ws.id()); }
    const kube::PodUsage* shown(const kube::ResourceRow& pod) { return pod_usage_of(&state(), read(), pod); }

    std::shared_ptr<Script> script = std::make_shared<Script>();
};

TEST_F(PodUsageTest, FetchesOnlyForAPodOnTheOverviewTab) {
    auto w = open_pods();
    const auto& pod = pod_at(0);
    select(pod);
    settle(w);
    auto asked = requests();
    ASSERT_EQ(asked.size(), 1u) << "renders within the same second start one fetch";
    EXPECT_EQ(asked[0].pod, pod.name);
    EXPECT_EQ(asked[0].ns, pod.ns.value_or("default"));
    EXPECT_EQ(asked[0].range, UsageRange::Hour);
    EXPECT_FALSE(asked[0].endpoint_hint.searched) << "the first fetch of a context searches";
    ASSERT_EQ(asked[0].containers.size(), pod.containers.size());
    ASSERT_NE(shown(pod), nullptr);

    // Another tab: nothing more, even once the record is old.
    act([](Workspace& x, WorkspaceCx& cx) { x.select_inspector_tab(cx, kTabYaml); });
    t->advance(std::chrono::milliseconds(16000));
    w.draw();
    EXPECT_EQ(requests().size(), 1u);
    // Back on Overview with a 16 s old record: the next frame fetches again,
    // passing back where Prometheus was found.
    act([](Workspace& x, WorkspaceCx& cx) { x.select_inspector_tab(cx, kTabOverview); });
    w.draw();
    settle(w);
    asked = requests();
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_TRUE(asked[1].endpoint_hint.searched);
    EXPECT_EQ(asked[1].endpoint_hint.endpoint, kube::demo_pod_usage({}, UsageRange::Hour).endpoint);

    // A Deployment never fetches.
    act([](Workspace& x, WorkspaceCx& cx) { x.set_view(cx, ResourceKind::Deployments); });
    act([](Workspace& x, WorkspaceCx& cx) { x.select_resource(cx, x.snapshot.rows(ResourceKind::Deployments).front().id); });
    t->advance(std::chrono::milliseconds(16000));
    w.draw();
    EXPECT_EQ(requests().size(), 2u);
    EXPECT_FALSE(w.find("usage-range"));
}

TEST_F(PodUsageTest, CardsOnTheOverviewTab) {
    auto w = open_pods();
    select(pod_at(0));
    settle(w);
    EXPECT_EQ(w.text("net-rx"), "\u2193 178 KiB/s");
    EXPECT_EQ(w.text("net-tx"), "\u2191 62 KiB/s");
    const auto network = w.bounds("pod-network"), metadata = w.bounds("insp-metadata");
    ASSERT_TRUE(network && metadata);
    EXPECT_LT(network->origin.y, metadata->origin.y) << "the network chart comes before the metadata";
    EXPECT_TRUE(w.has_text("Throttled 12%")) << w.dump();
    ASSERT_TRUE(w.find("container-usage > usage-cpu"));
    EXPECT_TRUE(w.find("container-usage > usage-memory > usage-history"));
    EXPECT_TRUE(w.find("container-usage > usage-cpu > usage-history > usage-bar#59"));
    EXPECT_FALSE(w.find("container-usage > usage-cpu > usage-history > usage-bar#60")) << "sixty bars at most";
    EXPECT_TRUE(w.find("container-usage > usage-disk"));
    for (const char* id : {"usage-range-1h", "usage-range-6h", "usage-range-24h"}) EXPECT_TRUE(w.find(id)) << id;

    // "24h" on a fresh "1h" record fetches at once; the pill shows the choice before the data.
    w.click("usage-range-24h");
    EXPECT_EQ(state().usage_range, UsageRange::Day);
    settle(w);
    auto asked = requests();
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_EQ(asked[1].range, UsageRange::Day);
    // The chosen one again, while fresh: nothing.
    w.click("usage-range-24h");
    w.draw();
    EXPECT_EQ(requests().size(), 2u);
}

// The demo cluster's network rates are the same for a pod of every state, so
// its card reads the same row whatever the pod does.
TEST_F(PodUsageTest, DemoNetworkRatesAreTheSameForEveryPod) {
    script->answer = [](const kube::UsageRequest& r) { return core::block_on(kube::collect_usage_metrics(r)); };
    auto w = open_pods();
    std::set<std::string> statuses;
    std::vector<kube::ResourceRow> pods;
    for (const auto& p : read().snapshot.rows(ResourceKind::Pods))
        if (statuses.insert(p.status).second) pods.push_back(p);
    ASSERT_GE(pods.size(), 3u) << "pods of several states";
    for (const auto& pod : pods) {
        SCOPED_TRACE(pod.name + " " + pod.status);
        select(pod);
        settle(w);
        ASSERT_TRUE(requests().back().demo) << "the real demo path";
        EXPECT_EQ(w.text("net-rx"), "\u2193 178 KiB/s") << w.dump();
        EXPECT_EQ(w.text("net-tx"), "\u2191 62 KiB/s");
    }
}

TEST_F(PodUsageTest, PlaceholdersWhileLoadingAndTheOomMark) {
    auto w = open_pods();
    // The first pod's first container was killed for memory 90 minutes ago.
    act([](Workspace& x, WorkspaceCx&) {
        auto& pod = x.snapshot.lists[ResourceKind::Pods].front();
        const auto finished = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now()) -
                              std::chrono::minutes(90);
        pod.object.edit()["status"]["containerStatuses"] = nlohmann::ordered_json::array(
            {{{"name", pod.containers.front().name},
              {"lastState", {{"terminated", {{"reason", "OOMKilled"},
                                             {"finishedAt", core::format_rfc3339(core::UtcTime(finished))}}}}}}});
    });
    select(pod_at(0));
    settle(w);
    EXPECT_TRUE(w.has_text("OOMKilled 1h ago")) << w.dump();
    EXPECT_FALSE(w.find("container-usage-loading")) << "no placeholder on a context's first fetch";

    // A later fetch of another pod shows placeholders until its outcome.
    script->hold = true;
    const kube::ResourceRow other = pod_at(1);
    select(other);
    w.draw();
    EXPECT_TRUE(w.find("container-usage-loading")) << w.dump();
    EXPECT_FALSE(w.find("container-usage"));
    script->hold = false;
    settle(w);
    EXPECT_FALSE(w.find("container-usage-loading"));
    EXPECT_TRUE(w.find("container-usage"));
}

// The card of a container with requests and limits: chips for them while no
// usage is known; once it is, the usage takes their place under the image line.
TEST_F(PodUsageTest, ContainerUsageSitsUnderTheImageInPlaceOfTheResourceChips) {
    script->answer = [](const kube::UsageRequest&) { return Result<kube::PodUsage>(Error("timed out")); };
    auto w = open_pods();
    const kube::ResourceRow pod = pod_at(0);
    const auto infos = ka::container_infos(pod.kind, pod.object);
    std::size_t at = 0;
    while (at < infos.size() && (infos[at].init || infos[at].resources.empty())) ++at;
    ASSERT_LT(at, infos.size()) << "a demo pod has a container with requests and limits";
    const std::string card = "ka-ctr#" + std::to_string(at);
    auto shows = [&](const std::string& text) {
        for (const auto& n : ui::testing::descendants(w, card))
            if (n.text == text) return true;
        return false;
    };
    select(pod);
    settle(w);
    ASSERT_TRUE(w.find(card)) << w.dump();
    EXPECT_FALSE(w.find(card + " > container-usage"));
    for (const auto& r : infos[at].resources) EXPECT_TRUE(shows(r)) << r;

    script->answer = nullptr;
    t->advance(std::chrono::milliseconds(16000));
    w.draw();
    settle(w);
    const auto usage = w.bounds(card + " > container-usage");
    ASSERT_TRUE(usage) << w.dump();
    for (const auto& r : infos[at].resources) EXPECT_FALSE(shows(r)) << r;
    std::optional<gui::Bounds> image;
    for (const auto& n : ui::testing::descendants(w, card))
        if (n.text == infos[at].image) image = n.bounds;
    const auto logs = w.bounds("ka-ctr-logs#" + std::to_string(at));
    ASSERT_TRUE(image && logs);
    EXPECT_LT(image->origin.y, usage->origin.y);
    EXPECT_LT(usage->origin.y + usage->size.height, logs->origin.y) << "the buttons come last";
}

// With live usage every regular container has its meters, an entry or not;
// an init container has only its details, never meters.
TEST_F(PodUsageTest, MetersForEveryRunningContainerDetailsForAnInitContainer) {
    auto w = open_pods();
    std::string first;
    act([&](Workspace& x, WorkspaceCx& cx) {
        auto& pod = x.snapshot.lists[ResourceKind::Pods].front();
        first = pod.containers.front().name;
        pod.object.edit()["spec"]["initContainers"] = nlohmann::ordered_json::array({{{"name", "setup"}, {"image", "busybox"}}});
        kube::ContainerInfo setup;
        setup.name = "setup";
        setup.cpu_request = "50m";
        setup.memory_limit = "64Mi";
        pod.containers.push_back(setup);
        ++x.snapshot_counter;
        cx.notify();
    });
    // Usage for the init container, none for the first regular one.
    script->answer = [first](const kube::UsageRequest& r) {
        kube::PodUsage u = local_usage(r, 0.25, 1e6);
        std::erase_if(u.containers, [&](const auto& c) { return c.name == first || c.name == "setup"; });
        kube::ContainerUsage setup;
        setup.name = "setup";
        setup.cpu = 0.01;
        setup.cpu_throttled = 0.3;
        u.containers.push_back(setup);
        return Result<kube::PodUsage>(std::move(u));
    };
    select(pod_at(0));
    settle(w);
    ASSERT_TRUE(w.find("ka-ctr#1")) << w.dump();
    EXPECT_FALSE(w.find("ka-ctr#0 > container-usage")) << "no meters for an init container";
    EXPECT_TRUE(w.find("ka-ctr#0 > usage-marks"));
    auto shows = [&](const std::string& card, const std::string& text) {
        for (const auto& n : ui::testing::descendants(w, card))
            if (n.text == text) return true;
        return false;
    };
    EXPECT_TRUE(shows("ka-ctr#0", "Throttled 30%"));
    EXPECT_TRUE(shows("ka-ctr#0", "CPU 50m/\u2014")) << "its requests and limits, with no meters to carry them";
    EXPECT_TRUE(shows("ka-ctr#0", "MEM \u2014/64Mi"));
    ASSERT_TRUE(w.find("ka-ctr#1 > container-usage > usage-cpu")) << "meters even without a usage entry";
    EXPECT_TRUE(w.find("ka-ctr#2 > container-usage > usage-cpu"));
}

// An init container without usage of its own: its request and limit chips
// stand aside only while a fetch for its pod runs, never beside the meters.
TEST_F(PodUsageTest, InitContainerChipsStandAsideOnlyWhileItsPodLoads) {
    auto w = open_pods();
    act([](Workspace& x, WorkspaceCx& cx) {
        for (std::size_t i = 0; i < 2; ++i)
            x.snapshot.lists[ResourceKind::Pods].at(i).object.edit()["spec"]["initContainers"] = nlohmann::ordered_json::array(
                {{{"name", "setup"}, {"image", "busybox"}, {"resources", {{"requests", {{"cpu", "50m"}}}}}}});
        ++x.snapshot_counter;
        cx.notify();
    });
    script->answer = [](const kube::UsageRequest& r) {
        kube::PodUsage u = local_usage(r, 0.25, 1e6);
        std::erase_if(u.containers, [](const auto& c) { return c.name == "setup"; });
        return Result<kube::PodUsage>(std::move(u));
    };
    const std::string chip = "CPU 50m/\u2014";
    auto init_chip = [&] {
        for (const auto& n : ui::testing::descendants(w, "ka-ctr#0"))
            if (n.text == chip) return true;
        return false;
    };
    select(pod_at(0));
    settle(w);
    ASSERT_TRUE(w.find("usage-range-1h")) << w.dump();
    EXPECT_TRUE(w.find("ka-ctr#1 > container-usage"));
    EXPECT_TRUE(init_chip()) << "beside the meters the init container keeps its chips";

    // The second pod's fetch, the context searched before: placeholders, no chips.
    script->hold = true;
    select(pod_at(1));
    w.draw();
    ASSERT_TRUE(w.find("ka-ctr#1 > container-usage-loading")) << w.dump();
    EXPECT_FALSE(w.find("usage-range-1h"));
    EXPECT_FALSE(init_chip());
    script->hold = false;
    settle(w);
    EXPECT_TRUE(w.find("ka-ctr#1 > container-usage"));
    EXPECT_TRUE(init_chip());

    // A deployment's template never waits on usage.
    act([](Workspace& x, WorkspaceCx& cx) { x.set_view(cx, ResourceKind::Deployments); });
    act([](Workspace& x, WorkspaceCx& cx) {
        auto& d = x.snapshot.lists[ResourceKind::Deployments].front();
        d.object.edit()["spec"]["template"]["spec"]["initContainers"] = nlohmann::ordered_json::array(
            {{{"name", "setup"}, {"image", "busybox"}, {"resources", {{"requests", {{"cpu", "50m"}}}}}}});
        ++x.snapshot_counter;
        x.select_resource(cx, d.id);
    });
    t->advance(std::chrono::milliseconds(400));
    w.draw();
    EXPECT_TRUE(init_chip()) << w.dump();
}

TEST_F(PodUsageTest, LocalHistoryWithoutPrometheus) {
    script->answer = [](const kube::UsageRequest& r) { return Result<kube::PodUsage>(local_usage(r, 0.5, 1e6)); };
    auto w = open_pods();
    const kube::ResourceRow pod = pod_at(0);
    select(pod);
    settle(w);
    const PodUsageKey key = pod_usage_key(read(), pod);
    const std::string first = pod.containers.front().name;
    EXPECT_FALSE(state().prometheus_targets.at(key.context).endpoint);
    EXPECT_TRUE(state().prometheus_targets.at(key.context).searched);
    ASSERT_EQ(shown(pod)->containers.front().cpu_history, (std::vector<double>{0.5}));

    // 241 more samples: the ring keeps the newest 240.
    auto request = requests().front();
    for (int i = 1; i <= 241; ++i)
        act([&](Workspace& x, WorkspaceCx& cx) {
            apply_pod_usage(x, cx, key, UsageRange::Hour, local_usage(request, double(i), 2e6));
        });
    const auto& ring = state().usage_history.at({key, first});
    ASSERT_EQ(ring.size(), 240u);
    EXPECT_EQ(ring.front().first, 2.0);
    EXPECT_EQ(ring.back().first, 241.0);
    const auto* latest = shown(pod);
    ASSERT_EQ(latest->containers.front().cpu_history.size(), 240u);
    EXPECT_EQ(latest->containers.front().memory_history.back(), 2e6);

    // CPU without memory adds no pair, yet the histories come from the ring.
    act([&](Workspace& x, WorkspaceCx& cx) {
        apply_pod_usage(x, cx, key, UsageRange::Hour, local_usage(request, 7.0, std::nullopt));
    });
    EXPECT_EQ(state().usage_history.at({key, first}).size(), 240u);
    EXPECT_EQ(shown(pod)->containers.front().cpu_history.back(), 241.0);
    EXPECT_EQ(shown(pod)->containers.front().cpu, 7.0);
}

TEST_F(PodUsageTest, ErrorsAndOutcomesOfOtherPods) {
    script->answer = [](const kube::UsageRequest&) { return Result<kube::PodUsage>(Error("timed out")); };
    auto w = open_pods();
    const kube::ResourceRow a = pod_at(0);
    const kube::ResourceRow b = pod_at(1);
    select(a);
    settle(w);
    const auto* empty = shown(a);
    ASSERT_NE(empty, nullptr) << "an error leaves an empty record";
    EXPECT_TRUE(empty->containers.empty());
    EXPECT_FALSE(w.find("usage-range"));
    EXPECT_FALSE(w.find("container-usage"));
    EXPECT_FALSE(w.has_text("timed out"));
    t->advance(std::chrono::milliseconds(5000));
    w.draw();
    EXPECT_EQ(requests().size(), 1u) << "no retry before 15 s";
    t->advance(std::chrono::milliseconds(11000));
    w.draw();
    settle(w);
    EXPECT_EQ(requests().size(), 2u);

    // B is chosen while A's fetch runs, so B's starts on the next frame. A's
    // outcome then takes the record and ends the recorded fetch: B shows
    // nothing, A's sample joins A's history, and the next frame fetches B
    // again. B's outcome then takes the record back.
    script->answer = [](const kube::UsageRequest& r) { return Result<kube::PodUsage>(local_usage(r, 0.5, 1e6)); };
    {
        std::lock_guard lock(script->mu);
        script->held = {a.name, b.name};
    }
    const auto pod_asked = [&](std::size_t n, const std::string& pod) {
        return t->run_until([&] {
            const auto asked = requests();
            return asked.size() == n && asked.back().pod == pod;
        });
    };
    t->advance(std::chrono::milliseconds(16000));
    w.draw();
    ASSERT_TRUE(pod_asked(3, a.name));
    select(b);
    w.draw();
    ASSERT_TRUE(pod_asked(4, b.name));
    const PodUsageKey a_key = pod_usage_key(read(), a), b_key = pod_usage_key(read(), b);
    ASSERT_TRUE(state().usage_in_flight);
    EXPECT_EQ(state().usage_in_flight->first, b_key);

    script->release(a.name);
    ASSERT_TRUE(t->run_until([&] {  // A's earlier record is an empty one from the errors
        const auto& applied = state().pod_usage;
        return applied && applied->key == a_key && !applied->usage->containers.empty();
    }));
    EXPECT_EQ(shown(b), nullptr);
    ASSERT_NE(shown(a), nullptr);
    EXPECT_EQ(shown(a)->containers.size(), a.containers.size());
    EXPECT_EQ(state().usage_history.at({a_key, a.containers.front().name}).size(), 1u);
    w.draw();
    EXPECT_FALSE(w.find("container-usage")) << w.dump();
    ASSERT_TRUE(pod_asked(5, b.name)) << "A's outcome ended B's recorded fetch";
    ASSERT_TRUE(state().usage_in_flight);
    EXPECT_EQ(state().usage_in_flight->first, b_key);

    script->release(b.name);
    settle(w);
    EXPECT_EQ(requests().size(), 5u);
    ASSERT_NE(shown(b), nullptr);
    EXPECT_EQ(shown(b)->containers.size(), b.containers.size());
    EXPECT_EQ(shown(a), nullptr);
    EXPECT_TRUE(w.find("container-usage"));
    // A same-named pod of another namespace has no record.
    kube::ResourceRow elsewhere = b;
    elsewhere.ns = "elsewhere";
    EXPECT_EQ(shown(elsewhere), nullptr);
}

// A workspace's record, with its history and refresh task, goes when its
// window closes; the window still open keeps its own.
TEST_F(PodUsageTest, AClosedWindowLeavesNoRecord) {
    auto w = open_pods();
    select(pod_at(0));
    settle(w);
    t->app().set_global(PopoutWindows{});
    auto closed = t->app().on_window_closed(handle_window_closed);
    const kube::ResourceRow pod = pod_at(0);
    act([&pod](Workspace& x, WorkspaceCx& cx) { x.open_popout(cx, pod, kTabOverview); });
    const auto* popouts = t->app().try_global<PopoutWindows>();
    ASSERT_EQ(popouts->windows.size(), 1u);
    const gui::WindowId popout = popouts->windows.begin()->first;
    gui::TestWindow pw(*t, popout);
    const auto& records = t->app().global<PodUsageStates>().by_workspace;
    ASSERT_TRUE(t->run_until([&] {
        pw.draw_if_needed();
        for (const auto& [id, s] : records)
            if (id != ws.id() && s->pod_usage && s->pod_usage->usage) return !s->refreshes.empty();
        return false;
    })) << "the popout samples its pod";
    ASSERT_EQ(records.size(), 2u);

    ASSERT_TRUE(t->app().close_window(popout));
    t->run_until_parked();
    EXPECT_EQ(records.size(), 1u);
    EXPECT_TRUE(records.contains(ws.id()));
}

}  // namespace
}  // namespace kelmo::app::test
