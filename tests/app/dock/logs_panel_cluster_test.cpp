// The logs panel over a real stream: its controls pressed in the window and
// what they ask the loopback API server for, and what arrives in the view.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <thread>

#include "app/workspace/workspace.h"
#include "app/workspace/workspace_fixture.h"
#include "core/rfc3339.h"
#include "gui/clipboard.h"
#include "support/kube_api_server.h"

namespace kelmo::app::test {
namespace {

using kube::ResourceKind;
using std::chrono::milliseconds;

constexpr const char* kLogPath = "/api/v1/namespaces/shop/pods/web-0/log";

class LogsPanelCluster : public WorkspaceTest {
protected:
    void SetUp() override {
        WorkspaceTest::SetUp();
        api.load(R"(apiVersion: v1
kind: Pod
metadata: {name: web-0, namespace: shop, uid: uid-web-0}
spec: {containers: [{name: app, image: shop/web:1}, {name: side, image: shop/side:1}]}
status:
  phase: Running
  containerStatuses:
  - {name: app, restartCount: 1, state: {running: {}}}
  - {name: side, restartCount: 0, state: {running: {}}}
)");
        api.append_log("shop", "web-0", "app", "app booting\n");
        api.append_log("shop", "web-0", "app", "app needle found\n");
        api.append_log("shop", "web-0", "side", "side ready\n");
        api.set_previous_log("shop", "web-0", "app", "app crashed before\n", core::UtcTime(std::chrono::seconds(1)));
        // In this test's own folder: ctest runs the tests of this file side by side, and a shared path
        // would point one test's workspace at the other's server.
        const auto config = dir.parent_path().parent_path() / "kubeconfig";
        kubeconfig_ = std::make_unique<ScopedEnv>("KUBECONFIG", api.write_kubeconfig(config.string()).c_str());
        contexts = {context_named("kelmo-test", true)};
    }
    void TearDown() override {
        WorkspaceTest::TearDown();
        kubeconfig_.reset();
    }

    gui::TestWindow open_logs() {
        auto w = open();
        act([](Workspace& x, WorkspaceCx& cx) {
            x.snapshot = snapshot_with_pods("kelmo-test", {"web-0"});
            auto& pod = x.snapshot.lists[ResourceKind::Pods].front();
            pod.ns = "shop";
            for (const char* name : {"app", "side"}) {
                kube::ContainerInfo c;
                c.name = name;
                c.state = "Running";
                c.restarts = std::string(name) == "app" ? 1 : 0;
                pod.containers.push_back(c);
            }
            ++x.snapshot_counter;
            x.loading = false;
            x.set_view(cx, ResourceKind::Pods);
            x.select_resource(cx, pod.id);
        });
        t->advance(milliseconds(400));  // the inspector slides in
        w.draw();
        w.click("tab-logs");
        return w;
    }
    // The view's batches come every 60 ms of the window's clock; the stream runs on real threads.
    bool pump_until(gui::TestWindow& w, const std::function<bool()>& done) {
        for (int i = 0; i < 300; ++i) {
            t->advance(milliseconds(20));
            if (done()) {
                w.draw();
                return true;
            }
            std::this_thread::sleep_for(milliseconds(2));
        }
        w.draw();
        return done();
    }
    std::vector<std::string> texts() {
        std::vector<std::string> out;
        const auto& v = read().dock.logs;
        for (auto n : v.visible) out.push_back(v.line(n).text);
        std::sort(out.begin(), out.end());
        return out;
    }
    bool showing(std::vector<std::string> want) {
        std::sort(want.begin(), want.end());
        return texts() == want;
    }
    // The query of the newest log request.
    std::string last_query() {
        const auto sent = api.requests_to("GET", kLogPath);
        if (sent.empty()) return "";
        const auto& target = sent.back().target;
        const auto q = target.find('?');
        return q == std::string::npos ? "" : target.substr(q + 1);
    }
    bool asked(const std::string& part) { return last_query().find(part) != std::string::npos; }

    // 120 more lines of app, more than the list shows at once.
    void fill_past_the_view(gui::TestWindow& w) {
        for (int i = 0; i < 120; ++i) api.append_log("shop", "web-0", "app", "line " + std::to_string(i) + "\n");
        ASSERT_TRUE(pump_until(w, [&] { return texts().size() == 123; }));
        w.draw();
    }
    std::optional<gui::Bounds> row_bounds(gui::TestWindow& w, std::size_t position) {
        return w.bounds("kc-log-line#" + std::to_string(read().dock.logs.visible[position]));
    }
    // The texts of the rows that reach into the list's view, as drawn.
    std::vector<std::string> rows_in_view(gui::TestWindow& w) {
        const auto list = w.bounds("kc-log-list");
        std::vector<std::string> out;
        if (!list) return out;
        const auto& v = read().dock.logs;
        for (std::size_t p = 0; p < v.visible.size(); ++p) {
            const auto b = row_bounds(w, p);
            if (b && b->origin.y + b->size.height > list->origin.y && b->origin.y < list->origin.y + list->size.height)
                out.push_back("[" + *v.line(v.visible[p]).container + "] " + v.line(v.visible[p]).text);
        }
        return out;
    }
    std::vector<std::string> clipboard_lines() {
        std::vector<std::string> out;
        const auto text = gui::clipboard(t->app()).read_text();
        if (!text) return out;
        std::size_t start = 0;
        for (;;) {
            const auto nl = text->find('\n', start);
            out.push_back(text->substr(start, nl == std::string::npos ? nl : nl - start));
            if (nl == std::string::npos) return out;
            start = nl + 1;
        }
    }

    kelmo::test::KubeApiServer api;

private:
    std::unique_ptr<ScopedEnv> kubeconfig_;
};

TEST_F(LogsPanelCluster, ContainerRangeAndPreviousAskTheServer) {
    auto w = open_logs();
    ASSERT_TRUE(pump_until(w, [&] { return showing({"app booting", "app needle found", "side ready"}); }))
        << read().dock.logs.error.value_or("no error") << " / " << texts().size() << " lines / " << last_query()
        << " / loading " << read().dock.logs_loading << " / held " << read().dock.logs.lines.size() << " / asked "
        << api.requests_to("GET", kLogPath).size() << " / follows " << api.open_follows() << " / sources "
        << read().dock.logs.sources.size();
    EXPECT_TRUE(asked("follow=true"));
    EXPECT_TRUE(asked("timestamps=true"));
    EXPECT_TRUE(asked("tailLines=500"));
    EXPECT_TRUE(w.has_text("All containers"));

    // One container of the menu: only its stream.
    w.click("kc-log-ctr");
    w.click("kc-ctr#1");
    ASSERT_TRUE(pump_until(w, [&] { return showing({"side ready"}); }));
    EXPECT_TRUE(asked("container=side"));
    EXPECT_EQ(w.text("kc-log-ctr"), "side");

    // The range chips restart it with their values, the menu staying open.
    w.click("kc-log-range");
    w.click("kc-since-5m");
    ASSERT_TRUE(pump_until(w, [&] { return asked("sinceSeconds=300"); }));
    w.click("kc-tail-1k");
    ASSERT_TRUE(pump_until(w, [&] { return asked("tailLines=1000"); }));
    EXPECT_TRUE(w.find("kc-range-menu"));
    EXPECT_EQ(w.text("kc-log-range"), "5m \u00b7 1k");
    w.click("kc-since-All");
    w.click("kc-log-range");

    // The previous instance of the container that restarted.
    EXPECT_FALSE(w.find("kc-log-prev")) << "side never restarted";
    w.click("kc-log-ctr");
    w.click("kc-ctr#0");
    ASSERT_TRUE(pump_until(w, [&] { return showing({"app booting", "app needle found"}); }));
    ASSERT_TRUE(w.find("kc-log-prev"));
    w.click("kc-log-prev");
    ASSERT_TRUE(pump_until(w, [&] { return showing({"app crashed before"}); }));
    EXPECT_TRUE(asked("previous=true"));
    EXPECT_FALSE(asked("follow=true")) << "the previous instance is read once";
    w.click("kc-log-prev");
    ASSERT_TRUE(pump_until(w, [&] { return showing({"app booting", "app needle found"}); }));
}

TEST_F(LogsPanelCluster, SearchClearAndWrapOverAFollowedStream) {
    auto w = open_logs();
    ASSERT_TRUE(pump_until(w, [&] { return texts().size() == 3; }));

    w.click("kc-log-search-btn");
    t->advance(milliseconds(250));
    w.type_text("NEEDLE");
    w.draw();
    EXPECT_EQ(read().logs_filter_text, "NEEDLE");
    EXPECT_TRUE(showing({"app needle found"})) << "Only matching, whatever the case";
    EXPECT_TRUE(w.has_text("1 match"));
    w.click("kc-log-only");
    w.draw();
    EXPECT_EQ(texts().size(), 3u);
    w.click("kc-log-search-close");
    w.draw();
    EXPECT_TRUE(read().logs_filter_text.empty());

    // Clear empties the view; the stream goes on into it and the pods stay known.
    w.click("kc-log-more");
    w.click("kc-log-clear");
    w.draw();
    EXPECT_TRUE(read().dock.logs.visible.empty());
    EXPECT_EQ(read().dock.logs.sources.size(), 1u);
    EXPECT_EQ(read().dock.logs.containers_seen.size(), 2u);
    api.append_log("shop", "web-0", "side", "after the clear\n");
    ASSERT_TRUE(pump_until(w, [&] { return showing({"after the clear"}); }));

    // Wrapping moves a list that was scrolled up to its last line, still off the end.
    for (int i = 0; i < 120; ++i) api.append_log("shop", "web-0", "app", "line " + std::to_string(i) + "\n");
    ASSERT_TRUE(pump_until(w, [&] { return texts().size() == 121; }));
    const auto list = w.bounds("kc-log-list");
    ASSERT_TRUE(list);
    w.scroll_wheel({list->origin.x + 40, list->origin.y + 40}, {0, 200});
    w.draw();
    ASSERT_TRUE(w.find("kc-logs-latest"));
    w.click("kc-log-wrap");
    w.draw();
    w.draw();
    EXPECT_TRUE(read().dock.logs.wrap);
    EXPECT_FALSE(read().dock.logs.at_end());
    EXPECT_TRUE(w.find("kc-logs-latest"));
    const auto last = w.bounds("kc-log-line#" + std::to_string(read().dock.logs.visible.back()));
    ASSERT_TRUE(last) << "the last line is laid out";
    EXPECT_GE(last->origin.y, list->origin.y);
    EXPECT_LE(last->origin.y + last->size.height, list->origin.y + list->size.height + 0.5f) << "and in view";
    w.click("kc-logs-latest");
    w.draw();
    EXPECT_TRUE(read().dock.logs.at_end());
    w.click("kc-log-wrap");
    w.draw();
    EXPECT_TRUE(read().dock.logs.at_end()) << "a following list keeps following";
}

// The Logs button of a card, the logs menu and the shell share one container choice.
TEST_F(LogsPanelCluster, ContainerCardsTheLogsMenuAndTheShellShareOneChoice) {
    // Tall enough that the Overview's container cards lie in view.
    auto w = open({1440, 1800});
    act([](Workspace& x, WorkspaceCx& cx) {
        x.snapshot = snapshot_with_pods("kelmo-test", {"web-0"});
        auto& pod = x.snapshot.lists[ResourceKind::Pods].front();
        pod.ns = "shop";
        pod.object = nlohmann::ordered_json::parse(R"({"metadata": {"name": "web-0", "namespace": "shop"},
            "spec": {"containers": [{"name": "app", "image": "shop/web:1"}, {"name": "side", "image": "shop/side:1"}]},
            "status": {"containerStatuses": [{"name": "app", "ready": true, "state": {"running": {}}},
                                             {"name": "side", "ready": true, "state": {"running": {}}}]}})");
        for (const char* name : {"app", "side"}) {
            kube::ContainerInfo c;
            c.name = name;
            c.state = "Running";
            pod.containers.push_back(c);
        }
        ++x.snapshot_counter;
        x.loading = false;
        x.set_view(cx, ResourceKind::Pods);
        x.select_resource(cx, pod.id);
    });
    t->advance(milliseconds(400));
    w.draw();
    ASSERT_TRUE(w.find("ka-ctr-logs#1")) << w.dump();

    // The second card's Logs: that container's stream, not the first one's nor all of them.
    w.click("ka-ctr-logs#1");
    EXPECT_EQ(read().inspector_tab, kTabLogs);
    ASSERT_TRUE(pump_until(w, [&] { return showing({"side ready"}); })) << last_query();
    EXPECT_TRUE(asked("container=side")) << last_query();

    // The menu's choice is the shell's container too.
    w.click("kc-log-ctr");
    w.click("kc-ctr#0");
    ASSERT_TRUE(pump_until(w, [&] { return showing({"app booting", "app needle found"}); }));
    EXPECT_EQ(read().inspector.selected_container, "app");
    const std::string exec_path = "/api/v1/namespaces/shop/pods/web-0/exec";
    w.click("tab-exec");
    ASSERT_TRUE(pump_until(w, [&] { return !api.requests_to("GET", exec_path).empty(); }));
    const auto target = api.requests_to("GET", exec_path).front().target;
    EXPECT_NE(target.find("container=app"), std::string::npos) << target;
    w.click("tab-overview");
}

// The follow button leaves the end and comes back to it, for a list that fits
// in view and for one that does not; the body starts right under the toolbar.
TEST_F(LogsPanelCluster, FollowButtonLeavesAndReturnsToTheEnd) {
    auto w = open_logs();
    ASSERT_TRUE(pump_until(w, [&] { return texts().size() == 3; }));
    const auto body = w.bounds("kc-log-body");
    auto follow = w.bounds("kc-log-follow");
    ASSERT_TRUE(body && follow);
    EXPECT_FLOAT_EQ(body->origin.y, follow->origin.y + follow->size.height);
    // Away from the pointer, whose hover fills a button that is off too.
    auto active = [&] {
        w.move_mouse({2, 2});
        w.draw();
        return w.find("kc-log-follow")->background.has_value();
    };
    EXPECT_TRUE(read().dock.logs.at_end());
    EXPECT_TRUE(active());

    // Three lines fit: there is nothing to scroll, and the click still stops the following.
    w.click("kc-log-follow");
    w.draw();
    EXPECT_FALSE(read().dock.logs.at_end());
    EXPECT_FALSE(active());
    EXPECT_TRUE(w.find("kc-logs-latest"));
    w.click("kc-log-follow");
    w.draw();
    EXPECT_TRUE(read().dock.logs.at_end());
    EXPECT_TRUE(active());
    EXPECT_FALSE(w.find("kc-logs-latest"));

    // Taller than the view: 1 px above the end, where new lines leave it.
    fill_past_the_view(w);
    const auto list = w.bounds("kc-log-list");
    ASSERT_TRUE(list);
    const float bottom = list->origin.y + list->size.height;
    auto last_bottom = [&] {
        const auto b = row_bounds(w, read().dock.logs.visible.size() - 1);
        return b ? b->origin.y + b->size.height : -1.0f;
    };
    EXPECT_NEAR(last_bottom(), bottom, 0.01f) << "following: the newest line sits on the bottom edge";
    w.click("kc-log-follow");
    w.draw();
    EXPECT_FALSE(read().dock.logs.at_end());
    EXPECT_TRUE(w.find("kc-logs-latest"));
    EXPECT_NEAR(last_bottom(), bottom + 1, 0.01f);
    api.append_log("shop", "web-0", "app", "while held\n");
    ASSERT_TRUE(pump_until(w, [&] { return texts().size() == 124; }));
    w.draw();
    EXPECT_FALSE(read().dock.logs.at_end());
    EXPECT_GT(last_bottom(), bottom + 17) << "the new line comes in below the view";

    w.click("kc-log-follow");
    w.draw();
    EXPECT_TRUE(read().dock.logs.at_end());
    api.append_log("shop", "web-0", "app", "followed again\n");
    ASSERT_TRUE(pump_until(w, [&] { return texts().size() == 125; }));
    w.draw();
    EXPECT_EQ(read().dock.logs.line(read().dock.logs.visible.back()).text, "followed again");
    EXPECT_NEAR(last_bottom(), bottom, 0.01f);
    EXPECT_FALSE(w.find("kc-logs-latest"));
}

// The timestamps switch draws and hides each line's local time.
TEST_F(LogsPanelCluster, TimestampsSwitchDrawsTheLineTimes) {
    api.append_log("shop", "web-0", "app", "stamped\n", *core::parse_rfc3339("2024-05-01T12:34:56.789Z"));
    auto w = open_logs();
    ASSERT_TRUE(pump_until(w, [&] { return texts().size() == 4; }));
    const auto& v = read().dock.logs;
    std::size_t stamped = v.visible.size();
    for (std::size_t p = 0; p < v.visible.size(); ++p)
        if (v.line(v.visible[p]).text == "stamped") stamped = p;
    ASSERT_LT(stamped, v.visible.size());
    // Only the seconds and the fraction: the hours and minutes are the machine's zone.
    auto time_drawn = [&] {
        const auto row = row_bounds(w, stamped);
        if (!row) return false;
        for (const auto& n : w.window().frame_nodes())
            if (n.text.size() == 12 && n.text.ends_with(":56.789") && n.bounds.origin.y >= row->origin.y &&
                n.bounds.origin.y < row->origin.y + row->size.height)
                return true;
        return false;
    };
    auto active = [&] {
        w.move_mouse({2, 2});
        w.draw();
        return w.find("kc-log-ts")->background.has_value();
    };
    ASSERT_TRUE(read().log_timestamps);
    EXPECT_TRUE(time_drawn());
    EXPECT_TRUE(active());
    w.click("kc-log-ts");
    w.draw();
    EXPECT_FALSE(read().log_timestamps);
    EXPECT_FALSE(time_drawn());
    EXPECT_FALSE(active());
    w.click("kc-log-ts");
    w.draw();
    EXPECT_TRUE(time_drawn());
}

// "Copy visible" copies the rows on screen: up to the newest one while the list
// follows, from the row at the scroll position once it is scrolled up.
TEST_F(LogsPanelCluster, CopyVisibleTakesTheRowsOnScreen) {
    auto w = open_logs();
    ASSERT_TRUE(pump_until(w, [&] { return texts().size() == 3; }));
    act([](Workspace& x, WorkspaceCx&) { x.log_timestamps = false; });
    fill_past_the_view(w);
    ASSERT_TRUE(read().dock.logs.at_end());

    w.click("kc-log-more");
    w.click("kc-log-copy-vis");
    EXPECT_FALSE(w.find("kc-more-menu"));
    auto copied = clipboard_lines();
    ASSERT_FALSE(copied.empty());
    EXPECT_LT(copied.size(), 123u);
    EXPECT_EQ(copied.back(), "[app] line 119");
    EXPECT_EQ(copied, rows_in_view(w));
    EXPECT_EQ(read().toasts.toasts().back().title, "Copied " + std::to_string(copied.size()) + " lines");

    // Scrolled up by a part of a row: the row at the scroll position, partly hidden, comes first.
    const auto list = w.bounds("kc-log-list");
    ASSERT_TRUE(list);
    w.scroll_wheel({list->origin.x + 40, list->origin.y + 40}, {0, 205});
    w.draw();
    ASSERT_FALSE(read().dock.logs.at_end());
    const auto& v = read().dock.logs;
    const std::size_t top = v.top();
    w.click("kc-log-more");
    w.click("kc-log-copy-vis");
    copied = clipboard_lines();
    ASSERT_FALSE(copied.empty());
    EXPECT_EQ(copied.front(), "[app] " + v.line(v.visible[top]).text);
    EXPECT_NE(copied.back(), "[app] line 119");
    EXPECT_EQ(copied, rows_in_view(w));
}

// "All containers" streams every container of the pod again, the previous
// instance switched off, and keeps the single choice for later.
TEST_F(LogsPanelCluster, AllContainersStreamsEveryContainerAndKeepsTheChoice) {
    auto w = open_logs();
    ASSERT_TRUE(pump_until(w, [&] { return texts().size() == 3; }));
    w.click("kc-log-ctr");
    w.click("kc-ctr#0");
    ASSERT_TRUE(pump_until(w, [&] { return showing({"app booting", "app needle found"}); }));
    w.click("kc-log-prev");
    ASSERT_TRUE(pump_until(w, [&] { return showing({"app crashed before"}); }));

    const auto before = api.requests_to("GET", kLogPath).size();
    w.click("kc-log-ctr");
    w.click("kc-ctr-all");
    ASSERT_TRUE(pump_until(w, [&] { return showing({"app booting", "app needle found", "side ready"}); }));
    EXPECT_FALSE(w.find("kc-ctr-menu"));
    EXPECT_TRUE(read().dock.logs.all_containers);
    EXPECT_FALSE(read().dock.log_previous);
    EXPECT_EQ(read().inspector.selected_container, "app") << "the single choice stays for later";
    EXPECT_EQ(w.text("kc-log-ctr"), "All containers");
    // The server takes one container per log request: one request for each, both current and followed.
    const auto sent = api.requests_to("GET", kLogPath);
    std::vector<std::string> containers;
    for (std::size_t i = before; i < sent.size(); ++i) {
        const auto& target = sent[i].target;
        EXPECT_NE(target.find("follow=true"), std::string::npos) << target;
        EXPECT_EQ(target.find("previous=true"), std::string::npos) << target;
        const auto at = target.find("container=");
        ASSERT_NE(at, std::string::npos) << target;
        containers.push_back(target.substr(at + 10, target.find('&', at) - at - 10));
    }
    std::sort(containers.begin(), containers.end());
    EXPECT_EQ(containers, (std::vector<std::string>{"app", "side"}));
}

// The "Regex" switch turns the search text into a regular expression.
TEST_F(LogsPanelCluster, RegexSwitchChangesHowTheSearchMatches) {
    auto w = open_logs();
    ASSERT_TRUE(pump_until(w, [&] { return texts().size() == 3; }));
    w.click("kc-log-search-btn");
    t->advance(milliseconds(250));
    w.type_text("n..dle");
    w.draw();
    EXPECT_TRUE(texts().empty()) << "plain text: the dots are dots";
    EXPECT_TRUE(w.has_text("No matching lines"));
    EXPECT_TRUE(w.has_text("0 matches"));
    w.click("kc-log-regex");
    w.draw();
    EXPECT_TRUE(read().dock.logs.regex);
    EXPECT_TRUE(showing({"app needle found"}));
    EXPECT_TRUE(w.has_text("1 match"));
    w.click("kc-log-regex");
    w.draw();
    EXPECT_FALSE(read().dock.logs.regex);
    EXPECT_TRUE(texts().empty());
}

// A sideways wheel over unwrapped lines moves their text, in lines of 20 px or
// in pixels, scaled by the rem size and stopped at the end of the longest line.
TEST_F(LogsPanelCluster, SidewaysWheelMovesUnwrappedText) {
    api.append_log("shop", "web-0", "app", "long " + std::string(195, 'x') + "\n");
    auto w = open_logs();
    act([](Workspace& x, WorkspaceCx&) { x.log_timestamps = false; });
    ASSERT_TRUE(pump_until(w, [&] { return texts().size() == 4; }));
    // One pod and one container: no tag columns before the text.
    w.click("kc-log-ctr");
    w.click("kc-ctr#0");
    ASSERT_TRUE(pump_until(w, [&] { return texts().size() == 3; }));
    ASSERT_EQ(read().dock.logs.longest_line, 200u);
    ASSERT_EQ(read().dock.logs.containers_seen.size(), 1u);
    // A list 600 px wide.
    auto list = w.bounds("kc-log-list");
    ASSERT_TRUE(list);
    act([&](Workspace& x, WorkspaceCx&) { x.inspector_width += 600 - list->size.width; });
    w.draw();
    w.draw();
    list = w.bounds("kc-log-list");
    ASSERT_TRUE(list);
    ASSERT_FLOAT_EQ(list->size.width, 600);

    const auto& v = read().dock.logs;
    const auto long_line = v.visible.back();
    ASSERT_EQ(v.line(long_line).text.size(), 200u);
    const std::string text_id = "kc-log-line#" + std::to_string(long_line) + " > kc-log-text";
    const auto x0 = w.bounds(text_id);
    ASSERT_TRUE(x0);
    auto wheel = [&](gui::Point delta, bool in_lines) {
        t->run_until_parked();
        (void)w.window().dispatch_mouse(
            gui::ScrollWheelEvent{{list->origin.x + 100, list->origin.y + 20}, delta, !in_lines, {}});
        t->run_until_parked();
        w.draw();
        return read().dock.logs.h_offset;
    };
    EXPECT_FLOAT_EQ(wheel({-10, 0}, true), 200) << "ten lines of 20 px";
    EXPECT_FLOAT_EQ(w.bounds(text_id)->origin.x, x0->origin.x - 200);
    EXPECT_FLOAT_EQ(wheel({-40, 100}, false), 200) << "mainly vertical";
    EXPECT_FLOAT_EQ(wheel({-40, 80}, false), 240) << "as much sideways as half the height";
    EXPECT_FLOAT_EQ(wheel({-5000, 0}, false), 24 + 200 * 6.9f + 12 - 600);
    EXPECT_FLOAT_EQ(wheel({5000, 0}, false), 0);
    EXPECT_FLOAT_EQ(wheel({30, 0}, false), 0) << "never below 0";

    w.click("kc-log-wrap");
    w.draw();
    EXPECT_FLOAT_EQ(wheel({-10, 0}, true), 0) << "wrapped lines do not move";
    w.click("kc-log-wrap");
    w.draw();

    // At a rem of 20 px a pixel of the wheel moves the text by 1/1.25 px.
    act([](Workspace& x, WorkspaceCx&) { x.zoom = 1.25f; });
    t->advance(milliseconds(300));
    w.draw();
    w.draw();
    list = w.bounds("kc-log-list");
    ASSERT_TRUE(list);
    EXPECT_FLOAT_EQ(wheel({-100, 0}, false), 80);
    EXPECT_NEAR(wheel({-5000, 0}, false), 24 + 200 * 6.9f + 12 - list->size.width / 1.25f, 0.01f);
}

}  // namespace
}  // namespace kelmo::app::test
