// Opening logs for the selection and the batched feed into the log view.
#include <gtest/gtest.h>

#include "app/records/log_feed.h"
#include "app/workspace/workspace_fixture.h"

namespace kelmo::app {
namespace {

using std::chrono::milliseconds;
using kube::LogEvent;
using kube::ResourceKind;
using test::WorkspaceTest;

kube::ResourceRow row_of(ResourceKind kind, std::string name, std::vector<std::string> containers,
                         std::optional<std::string> ns = "shop", std::optional<std::string> owner = std::nullopt) {
    kube::ResourceRow r;
    r.kind = kind;
    // Must come before the move below, which empties `name`. A row named "web-1" gets the id
    // "uid-web-1", the form the tests pass to select().
    r.id = "uid-" + name;
    r.name = std::move(name);
    r.ns = std::move(ns);
    r.owner = std::move(owner);
    for (auto& c : containers) {
        kube::ContainerInfo info;
        info.name = std::move(c);
        r.containers.push_back(std::move(info));
    }
    return r;
}

class WorkspaceLogs : public WorkspaceTest {
protected:
    void SetUp() override {
        // The base set-up runs first, then the context list is replaced; its name "prod" is what a
        // recorded request must carry.
        WorkspaceTest::SetUp();
        contexts = {test::context_named("prod", true)};
    }
    WorkspaceDeps deps() {
        auto d = WorkspaceTest::deps();
        // Requests and senders are appended together, so `senders[i]` feeds the stream that
        // `requests[i]` asked for.
        d.start_log_stream = [this](kube::LogRequest r) {
            requests.push_back(r);
            auto [tx, rx] = core::channel<LogEvent>();
            // The stored copy keeps the channel open after this lambda's own `tx` is gone. A
            // stream therefore ends from the sending side only when the test drops its senders.
            senders.push_back(tx);
            // `rx` is a structured binding, which a return statement does not move implicitly, so
            // the move is spelled out.
            return std::move(rx);
        };
        return d;
    }
    void open_with(std::vector<kube::ResourceRow> rows) {
        t = std::make_unique<gui::TestApp>();
        ui::init_ui(t->app(), true);
        WorkspaceInit init{std::nullopt, std::nullopt, true, deps()};
        window_ = std::make_unique<gui::TestWindow>(t->open_window({1440, 900}, [&](gui::Window& window, gui::App& app) {
            ws = app.new_entity<Workspace>(
                [&](gui::Context<Workspace>& cx) { return Workspace::create(window, cx, std::move(init)); });
            return gui::AnyView(ws);
        }));
        act([&](Workspace& w, WorkspaceCx&) {
            // Rows are written directly into the snapshot and the loading flag is cleared by hand,
            // so nothing has to be fetched. Rows of one kind keep the order they were passed in,
            // which lets a test pick the last one with `back()`.
            w.loading = false;
            for (auto& r : rows) w.snapshot.lists[r.kind].push_back(r);
        });
    }
    void select(ResourceKind kind, const std::string& id) {
        act([&](Workspace& w, WorkspaceCx& cx) {
            w.view = kind;
            // The Logs tab is set before the row is selected, because selecting a row while that
            // tab shows is what opens its logs.
            w.inspector_tab = kTabLogs;
            w.select_resource(cx, id);
        });
    }
    // `second` offsets the timestamp from a fixed base, so lines can be given increasing times.
    // Pod and container match the "web-1" and "app" used when a stream is announced.
    static LogEvent line(std::string text, int second = 0) {
        kube::LogLine l;
        l.text = std::move(text);
        l.pod = kube::shared_text("web-1");
        l.container = kube::shared_text("app");
        l.at = *core::parse_rfc3339("2026-03-01T10:00:00Z") + std::chrono::seconds(second);
        return LogEvent{LogEvent::Line{std::move(l)}};
    }
    const LogView& view() { return read().dock.logs; }

    std::vector<kube::LogRequest> requests;
    std::vector<core::Sender<LogEvent>> senders;
    std::unique_ptr<gui::TestWindow> window_;
};

TEST_F(WorkspaceLogs, OpenBuildsTheRequest) {
    open_with({row_of(ResourceKind::Pods, "web-1", {"app", "side"}, std::nullopt),
               row_of(ResourceKind::Pods, "one", {"app"}), row_of(ResourceKind::Deployments, "web", {"app"}),
               row_of(ResourceKind::CronJobs, "nightly", {"job"})});
    select(ResourceKind::Pods, "uid-web-1");
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].context, "prod");
    EXPECT_EQ(requests[0].target.scope, kube::LogTarget::Scope::Pod);
    // The row was built without a namespace, and the request falls back to "default".
    EXPECT_EQ(requests[0].target.ns, "default");
    EXPECT_FALSE(requests[0].target.container);  // two containers: all of them
    EXPECT_EQ(requests[0].tail_lines, 500);
    EXPECT_FALSE(requests[0].since_seconds);
    EXPECT_TRUE(requests[0].follow);
    EXPECT_TRUE(read().dock.logs_loading);
    EXPECT_EQ(view().request_id, 1u);

    // Picking a container narrows the request; later opens of the same pod keep it.
    act([](Workspace& w, WorkspaceCx& cx) { w.pick_container(cx, "side", true); });
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[1].target.container, "side");
    act([](Workspace& w, WorkspaceCx& cx) { w.set_log_tail(cx, LogTail::All); });
    act([](Workspace& w, WorkspaceCx& cx) { w.set_log_since(cx, LogSince::Min15); });
    // Each setter reopens the stream at once: two requests so far, plus one for the tail and one
    // for the time range, make four.
    ASSERT_EQ(requests.size(), 4u);
    EXPECT_EQ(requests[3].target.container, "side");
    EXPECT_FALSE(requests[3].tail_lines);
    // 15 minutes × 60 seconds.
    EXPECT_EQ(requests[3].since_seconds, 900);

    // The previous instance is never followed; a workload carries its kind.
    act([](Workspace& w, WorkspaceCx& cx) {
        w.dock.log_previous = true;
        w.open_logs_for_selection(cx);
    });
    EXPECT_TRUE(requests.back().previous);
    EXPECT_FALSE(requests.back().follow);
    select(ResourceKind::Deployments, "uid-web");
    EXPECT_EQ(requests.back().target.scope, kube::LogTarget::Scope::Workload);
    EXPECT_EQ(requests.back().target.kind, ResourceKind::Deployments);
    // With a single container the request names it, unlike the two-container pod above, which
    // leaves it unset.
    EXPECT_EQ(requests.back().target.container, "app");
    EXPECT_FALSE(requests.back().previous);  // a new selection resets it

    // A CronJob opens nothing and keeps the view as it was.
    const auto count = requests.size();
    const auto id = view().request_id;
    // Sets the selection fields directly rather than through select(), so the only open attempted
    // is the explicit call.
    act([](Workspace& w, WorkspaceCx& cx) {
        w.view = ResourceKind::CronJobs;
        w.selected_key = "uid-nightly";
        w.open_logs_for_selection(cx);
    });
    EXPECT_EQ(requests.size(), count);
    EXPECT_EQ(view().request_id, id);
}

TEST_F(WorkspaceLogs, FeedsInBoundedBatches) {
    open_with({row_of(ResourceKind::Pods, "web-1", {"app"})});
    select(ResourceKind::Pods, "uid-web-1");
    ASSERT_EQ(senders.size(), 1u);
    // Everything is queued before the clock moves, so batch sizes depend on the per-pass cap
    // alone: 60,000 lines drain as 25,000, 25,000 and the remaining 10,000.
    for (int i = 0; i < 60'000; ++i) senders[0].send(line("l", i));
    std::vector<std::size_t> sizes;
    auto count = [&] { return view().lines.size(); };
    for (int pass = 0; pass < 3; ++pass) {
        const auto before = count();
        // 59 ms and then 1 ms add up to one full period, so every pass starts right after a flush.
        t->advance(milliseconds(59));
        EXPECT_EQ(count(), before) << "nothing before 60 ms";
        t->advance(milliseconds(1));
        sizes.push_back(count() - before);
    }
    EXPECT_EQ(sizes, (std::vector<std::size_t>{25'000, 25'000, 10'000}));
    // The queue is empty, but a live sender means more lines may come, so the view still counts as
    // loading.
    EXPECT_TRUE(read().dock.logs_loading);

    // Closing the channel delivers the flag even without lines.
    senders.clear();
    t->advance(milliseconds(60));
    EXPECT_FALSE(read().dock.logs_loading);
}

TEST_F(WorkspaceLogs, AppliesEventsInOrder) {
    open_with({row_of(ResourceKind::Pods, "web-1", {"app"})});
    select(ResourceKind::Pods, "uid-web-1");
    // A copy, because reopening appends to `senders` and the test still needs the first stream's
    // sender afterwards.
    auto tx = senders[0];
    tx.send(LogEvent{LogEvent::StreamOpened{"web-1", "app"}});
    tx.send(line("before", 1));
    tx.send(LogEvent{LogEvent::Terminated{"web-1"}});
    tx.send(LogEvent{LogEvent::Error{"boom: cause"}});
    t->advance(milliseconds(60));
    // Four events give two lines: opening a stream only registers a source, and an error goes to
    // its own field, while a termination adds a notice line.
    ASSERT_EQ(view().lines.size(), 2u);
    EXPECT_EQ(view().lines[0].text, "before");
    EXPECT_EQ(view().lines[1].text, "web-1 terminated");
    EXPECT_TRUE(view().lines[1].is_notice());
    ASSERT_EQ(view().sources.size(), 1u);
    EXPECT_TRUE(view().sources[0].ended);
    EXPECT_EQ(view().sources[0].streams, 1u);
    EXPECT_EQ(view().error, "boom: cause");
    EXPECT_TRUE(read().dock.logs_loading);  // the channel is still open

    // Another open supersedes the request: its late events change nothing.
    act([](Workspace& w, WorkspaceCx& cx) { w.open_logs_for_selection(cx); });
    tx.send(line("stale", 2));
    // Two full periods, so a stale line would have had time to show up.
    t->advance(milliseconds(120));
    EXPECT_TRUE(view().lines.empty());
    EXPECT_FALSE(tx.send(line("after", 3))) << "the old receiver is gone";
}

// Editing the YAML shows the YAML tab, and the Logs tab's stream ends with it,
// also when the edit selects the row first (the new selection opened its logs).
TEST_F(WorkspaceLogs, EditingTheYamlEndsTheLogStream) {
    open_with({row_of(ResourceKind::Pods, "web-1", {"app"}), row_of(ResourceKind::Pods, "web-2", {"app"})});
    select(ResourceKind::Pods, "uid-web-1");
    ASSERT_EQ(senders.size(), 1u);
    act([&](Workspace& w, WorkspaceCx& cx) { w.begin_yaml_edit(*w.selected_resource(), window_->window(), cx); });
    EXPECT_EQ(read().inspector_tab, kTabYaml);
    EXPECT_TRUE(senders[0].is_closed()) << "the feed and its receiver are gone";
    EXPECT_FALSE(read().dock.logs_loading);

    select(ResourceKind::Pods, "uid-web-1");
    act([](Workspace& w, WorkspaceCx& cx) { w.select_inspector_tab(cx, kTabLogs); });
    const auto opened = senders.size();
    act([&](Workspace& w, WorkspaceCx& cx) {
        // Taken by value, so the row stays intact while the edit changes the selection.
        const kube::ResourceRow other = w.snapshot.rows(ResourceKind::Pods).back();
        w.begin_yaml_edit(other, window_->window(), cx);
    });
    EXPECT_EQ(read().selected_key, "uid-web-2");
    EXPECT_EQ(read().inspector_tab, kTabYaml);
    // The bound is read after the edit, so streams opened during it are checked too. In a failure
    // message, an index equal to or above `opened` points to one of those.
    for (std::size_t i = 0; i < senders.size(); ++i) EXPECT_TRUE(senders[i].is_closed()) << i << " of " << opened;
}

TEST_F(WorkspaceLogs, DemoClusterShowsEveryPodOfAWorkload) {
    contexts = {kube::demo_context(true)};
    [[maybe_unused]] auto w = open();
    act([](Workspace& x, WorkspaceCx& cx) { x.set_view(cx, ResourceKind::Deployments); });
    std::string id;
    act([&](Workspace& x, WorkspaceCx&) {
        for (const auto& d : x.snapshot.rows(ResourceKind::Deployments)) {
            std::size_t pods = 0;
            // Adds the match result as 0 or 1, which counts the pods; the first deployment with
            // two or more wins.
            for (const auto& p : x.snapshot.rows(ResourceKind::Pods)) pods += pod_belongs_to_workload(p, d);
            if (pods >= 2) {
                id = d.id;
                return;
            }
        }
    });
    ASSERT_FALSE(id.empty());
    act([&](Workspace& x, WorkspaceCx& cx) {
        x.inspector_tab = kTabLogs;
        x.select_resource(cx, id);
    });
    const auto& v = view();
    ASSERT_GE(v.sources.size(), 2u);
    EXPECT_FALSE(read().dock.logs_loading);
    std::size_t expected = 0;
    // The demo cluster yields 13 lines per stream, so two sources with one stream each would give
    // 26.
    for (const auto& s : v.sources) expected += 13 * s.streams;
    EXPECT_EQ(v.lines.size(), expected);
    // Lines from different pods must be merged by time; equal timestamps are allowed.
    for (std::size_t i = 1; i < v.lines.size(); ++i) EXPECT_LE(*v.lines[i - 1].at, *v.lines[i].at);
}

}  // namespace
}  // namespace kelmo::app
