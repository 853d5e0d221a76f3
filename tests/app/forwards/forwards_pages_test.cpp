// The forward pages over the demo cluster: pod forwards from the
// workspace, .kelmo forwards with the rule faked, their rows, texts and
// buttons.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "../workspace/workspace_fixture.h"
#include "../../kube/forward/forward_peer.h"
#include "app/forwards/forward_widgets.h"
#include "gui/clipboard.h"
#include "app/records/kelmo_forwards.h"
#include "app/workspace/key_bindings.h"
#include "kube/forward/forward_spec.h"
#include "kube/forward/local_names.h"
#include "kube/forward/pod_forward.h"
#include "platform/name_rule.h"
#include "support/gate.h"
#include "ui/theme.h"
#include "../../ui/render_fn.h"

namespace kelmo::app::test {
namespace {

using namespace std::chrono_literals;
using kube::ResourceKind;

// The demo context lets forwards start without a cluster, yet their listeners are real sockets on
// the loopback that answer HTTP. Most tests start a forward, wait with run_until for it to appear
// or run, then draw and read the page by element id. A draw has to come before a click on
// something new, since clicks go to what was drawn last.
class ForwardPages : public WorkspaceTest {
protected:
    void SetUp() override {
        WorkspaceTest::SetUp();
        contexts = {kube::demo_context(true)};
    }
    // KELMO_TEST_CAPTURES=<dir> keeps a picture of the page for a look.
    static void capture(gui::TestWindow& w, const char* name) {
        if (const char* dir = std::getenv("KELMO_TEST_CAPTURES")) (void)w.save_png(std::string(dir) + "/" + name + ".png");
    }
    // The icon an icon button draws ("copy", "check", ...).
    static std::string icon_of(const gui::TestWindow& w, const std::string& id) {
        // Takes the first drawn descendant that has an image source and returns the file's name
        // without folder and extension, so ".../check.svg" gives "check". An empty string means
        // that no icon was drawn.
        for (const auto& n : ui::testing::descendants(w, id))
            if (n.source) return std::filesystem::path(*n.source).stem().string();
        return "";
    }
    std::string input_text(const ActionDialogState::Input& input) { return input.read().content(); }
    // The window at another zoom, once its easing has settled.
    void zoom_to(gui::TestWindow& w, float zoom) {
        // The draw before the clock moves lets the easing start from the old zoom; the one after
        // it lays the page out at the final size. Measuring after the first draw alone could catch
        // a size in between.
        act([zoom](Workspace& x, WorkspaceCx& cx) {
            x.zoom = zoom;
            cx.notify();
        });
        w.draw();
        t->advance(300ms);
        w.draw();
    }
    // Compares the whole title and looks at fading toasts too, so a toast counts as shown until it
    // has left the list.
    bool toast_shown(const std::string& title) {
        for (const auto& t : read().toasts.toasts())
            if (t.title == title) return true;
        return false;
    }
};

TEST(ForwardTexts, ByteCountsAndChips) {
    struct Case {
        std::uint64_t bytes;
        const char* text;
    };
    // The unit and the decimals are chosen before rounding. 10199 B is 9.96 KB, below 10, so it
    // keeps a decimal and reads "10.0 KB"; 1048535 B is 1023.95 KB, still below a megabyte, and
    // reads "1024 KB". Exact halves go to the even digit: 2304 B is 2.25 KB and gives "2.2 KB",
    // 10752 B is 10.5 KB and gives "10 KB".
    for (auto c : {Case{1023, "1023 B"}, Case{1024, "1.0 KB"}, Case{10240, "10 KB"}, Case{1048576, "1.0 MB"},
                   Case{3481, "3.4 KB"}, Case{12u << 20, "12 MB"},
                   Case{10199, "10.0 KB"}, Case{2304, "2.2 KB"}, Case{10752, "10 KB"}, Case{1048535, "1024 KB"}})
        EXPECT_EQ(forward_byte_count(c.bytes), c.text);
    // The chip keeps just the local port of the link and adds the remote one when they differ:
    // 8080 for 80 shows both, 5432 for 5432 shows one.
    EXPECT_EQ(forward_port_chip_text(80, "web.default.kelmo:8080"), ":8080 \u2192 80");
    EXPECT_EQ(forward_port_chip_text(5432, "web.default.kelmo:5432"), ":5432");
}

// The row filter: every word, lower-cased by the page, in name, namespace and ports.
TEST(ForwardTexts, RowFilterWords) {
    PodForward f;
    f.name = "web-1";
    f.ns = "shop";
    f.local_port = 8080;
    f.remote_port = 80;
    struct Case {
        const char* filter;
        bool matches;
    } cases[] = {{"", true},          {"web 8080", true},        {"shop\u00a0web", true} /* no-break space */,
                 {"web\u2003 80", true} /* em space */,        {"web 9999", false}, {"web-2", false}};
    // The words may match different fields, as "web" does the name and 8080 the local port, and in
    // another order than the row shows them. The no-break and em spaces take several bytes in
    // UTF-8, so splitting on ASCII blanks alone would leave them inside a word and these cases
    // would fail.
    for (const auto& c : cases) EXPECT_EQ(pod_forward_matches(c.filter, f), c.matches) << c.filter;
}

TEST(ForwardTexts, RowLinksAndUrls) {
    ServiceForward row;
    row.spec.name = "web";
    row.spec.ns = "default";
    row.address = "127.77.0.1";
    EXPECT_EQ(service_forward_title(row), "web.default.kelmo");
    // A row that is not running has no bound port yet, so there is nothing to open.
    EXPECT_FALSE(service_forward_open_url(row));
    auto live = std::make_shared<kube::ServiceForwardLive>();
    row.running.emplace(row.spec, nullptr,
                        std::vector<kube::BoundPort>{{5432, "127.77.0.1", 5432}, {443, "127.0.0.1", 8443}, {80, "127.77.0.1", 8080}},
                        live, nullptr);
    EXPECT_EQ(service_forward_port_links(row),
              (std::vector<PortLink>{{5432, "web.default.kelmo:5432"}, {443, "127.0.0.1:8443"}, {80, "web.default.kelmo:8080"}}));
    // The remote port decides both the choice and the scheme: 443 wins over 80, though 80 could be
    // opened too, and gives https with the local port 8443.
    EXPECT_EQ(service_forward_open_url(row), "https://127.0.0.1:8443");
    // With just 5432 left there is no web port and so no URL; Copy then falls back to the name and
    // port.
    row.running->bound = {{5432, "127.77.0.1", 5432}};
    EXPECT_FALSE(service_forward_open_url(row));
    EXPECT_EQ(service_forward_copy_text(row), "web.default.kelmo:5432");
    // On the shared loopback address no name leads to the forward, so the title loses its .kelmo
    // ending.
    row.address = "127.0.0.1";
    EXPECT_EQ(service_forward_title(row), "web.default");
    // The problem is set on the shared `live` object after the row took its pointer, the way a
    // running forward reports trouble, and the row must see it without being rebuilt.
    live->set_problem("no ready pods behind `web`");
    EXPECT_EQ(service_forward_problem(row), "no ready pods behind `web`");
}

// Follows one forward from the empty page to its stop: start, answer, copy mark, filter, zoom,
// then the same filter typed by keyboard. The forward is the first of this workspace, so its
// elements end in 0 throughout.
TEST_F(ForwardPages, APodForwardOfTheDemoClusterAnswersAndStops) {
    auto w = open();
    act([](Workspace& x, WorkspaceCx& cx) { x.set_view(cx, ResourceKind::PortForwards); });
    w.draw();
    EXPECT_TRUE(w.has_text("No port forwards"));
    EXPECT_TRUE(w.has_text("Start one from a pod, service or workload's menu."));
    act([](Workspace& x, WorkspaceCx& cx) { x.start_pod_forward(cx, ResourceKind::Deployments, "default", "web", 8080, std::nullopt); });
    ASSERT_TRUE(t->run_until([&] { return !read().action_dialogs.port_forwards->empty(); }));
    const auto& f = read().action_dialogs.port_forwards->front();
    const auto port = f.local_port;
    // The forward was asked for deployment web, and its state names the pod it was resolved to.
    // The row shows that pod, while the toast gives just the port.
    EXPECT_EQ(f.handle->state()->current_target(), kube::ForwardTarget("web-demo", 8080));
    EXPECT_TRUE(toast_shown("Forwarding 127.0.0.1:" + std::to_string(port) + " \u2192 8080"));
    EXPECT_EQ(kube::test_peer::http_get(port), kube::demo_forward_reply());
    w.draw();
    EXPECT_TRUE(w.has_text("1 active"));
    EXPECT_TRUE(w.find("ka-pf-scroll").has_value());
    EXPECT_TRUE(w.has_text("127.0.0.1:" + std::to_string(port) + " \u2192 web-demo:8080"));
    capture(w, "pod-forwards");
    w.click("ka-pf-copy-0");
    // The mark holds the forward's id, and 0 is a valid id, so it is compared as an optional and
    // not tested for zero.
    EXPECT_EQ(read().copied_forward, std::optional<std::uint64_t>(0));
    // Past the 1.4 s that the mark lasts.
    t->advance(1500ms);
    t->run_until_parked();
    EXPECT_FALSE(read().copied_forward);
    // the workspace filter narrows the rows
    act([](Workspace& x, WorkspaceCx&) { x.filter_text = "  WEB 9999 "; });
    // The page has to trim and lower-case the text, or "WEB" would not match for the wrong reason.
    // Here the word 9999 is what rules the row out, while the header still counts the hidden
    // forward as active.
    w.draw();
    EXPECT_TRUE(w.has_text("No forwards match"));
    EXPECT_TRUE(w.has_text("1 active"));
    act([](Workspace& x, WorkspaceCx&) { x.filter_text = "web 8080"; });
    w.draw();
    EXPECT_TRUE(w.find("ka-pf-0").has_value());
    // The list's spacing follows the zoom: 6 px above the rows at zoom 1 is 12 at zoom 2.
    zoom_to(w, 2);
    EXPECT_NEAR(w.bounds("ka-pf-0")->origin.y - w.bounds("ka-pf-scroll")->origin.y, 12, 0.5);
    zoom_to(w, 1);
    // typed into the workspace filter input of a table view, as a user does
    act([](Workspace& x, WorkspaceCx& cx) {
        x.filter_text.clear();
        x.set_view(cx, ResourceKind::Pods);
    });
    // The bindings have to be in the app before ctrl-f is pressed, or the key would reach nothing
    // and the ASSERT below would stop the test.
    rebuild_keymap(t->app(), {});
    w.draw();
    ASSERT_TRUE(w.press("ctrl-f"));
    w.type_text("zzz");
    act([](Workspace& x, WorkspaceCx& cx) { x.set_view(cx, ResourceKind::PortForwards); });
    w.draw();
    // The text was typed on the Pods view and is still in force here, because the filter belongs
    // to the workspace and not to a page.
    EXPECT_EQ(read().filter_text, "zzz");
    EXPECT_TRUE(w.has_text("No forwards match"));
    // The page draws that filter: its x clears it and the row comes back.
    ASSERT_TRUE(w.find("kb-clear-filter")) << w.dump();
    w.click("kb-clear-filter");
    w.draw();
    EXPECT_TRUE(read().filter_text.empty());
    EXPECT_TRUE(w.find("ka-pf-0").has_value());
    EXPECT_FALSE(w.find("kb-clear-filter"));
    // Ctrl+F on the page types into its own field.
    ASSERT_TRUE(w.press("ctrl-f"));
    w.type_text("9999");
    w.draw();
    EXPECT_EQ(read().filter_text, "9999");
    EXPECT_TRUE(w.has_text("No forwards match"));
    EXPECT_TRUE(w.find("kb-clear-filter"));
    // Set back to a filter that the row matches: the Stop button can be clicked only while its row
    // is drawn.
    act([](Workspace& x, WorkspaceCx&) { x.filter_text = "web 8080"; });
    w.draw();
    w.click("ka-pf-stop-0");
    t->run_until_parked();
    EXPECT_TRUE(read().action_dialogs.port_forwards->empty());
    EXPECT_FALSE(kube::test_peer::listens_here(port));
}

// Each redraw ticker runs while its forwards exist, ends at its next tick
// after the last one is stopped, and comes back with the next forward.
TEST_F(ForwardPages, TheTickersEndWithTheirLastForward) {
    auto w = open();
    const kube::Json service = kube::Json::parse(R"({"metadata": {"name": "web", "namespace": "default"},
        "spec": {"selector": {"app": "web"}, "ports": [{"port": 80}]}})");
    act([](Workspace& x, WorkspaceCx& cx) { x.set_view(cx, ResourceKind::PortForwards); });
    // The first round shows that the ticker ends, the second that a new forward starts it again
    // and that the ended one was not left in the way.
    for (int round = 0; round < 2; ++round) {
        act([](Workspace& x, WorkspaceCx& cx) { x.start_pod_forward(cx, ResourceKind::Deployments, "default", "web", 8080, std::nullopt); });
        ASSERT_TRUE(t->run_until([&] { return !read().action_dialogs.port_forwards->empty(); }));
        EXPECT_FALSE(read().pod_forward_ticker.is_finished()) << round;
        // One tick of the pod ticker. With a forward in the list the tick must renew itself, so
        // the task is still unfinished afterwards.
        t->advance(500ms);
        t->run_until_parked();
        EXPECT_FALSE(read().pod_forward_ticker.is_finished()) << "a forward is left";
        w.draw();
        // The id is read again in each round, since the second forward does not get the id of the
        // first.
        w.click("ka-pf-stop-" + std::to_string(read().action_dialogs.port_forwards->front().id));
        EXPECT_TRUE(read().action_dialogs.port_forwards->empty());
        // The stop empties the list at once but does not cancel the ticker; the next tick finds no
        // forward and ends it. Without this advance the check below would still see it running.
        t->advance(500ms);
        t->run_until_parked();
        EXPECT_TRUE(read().pod_forward_ticker.is_finished()) << round;
    }
    act([](Workspace& x, WorkspaceCx& cx) { x.set_view(cx, ResourceKind::KelmoForwards); });
    for (int round = 0; round < 2; ++round) {
        act([&](Workspace& x, WorkspaceCx& cx) { x.forward_resource(cx, ResourceKind::Services, service); });
        ASSERT_TRUE(t->run_until([&] { return !read().kelmo_forwards.rows().empty() && read().kelmo_forwards.rows()[0].running; }));
        EXPECT_FALSE(read().kelmo_forwards.ticker.is_finished()) << round;
        w.draw();
        w.click("fwd-stop#" + std::to_string(read().kelmo_forwards.rows()[0].id));
        EXPECT_TRUE(read().kelmo_forwards.rows().empty());
        // A full second, twice the step used for the pod forwards, is enough for this ticker to
        // reach its next tick.
        t->advance(1000ms);
        t->run_until_parked();
        EXPECT_TRUE(read().kelmo_forwards.ticker.is_finished()) << round;
    }
}

// Copy marks its button for 1.4 s, a second copy starts the time again;
// Benchmark opens the dialog with the last run's figures and shows a dot
// while a run goes on; a Retrying forward says why in orange.
TEST_F(ForwardPages, RowButtonsAndARetryingRow) {
    using namespace std::chrono_literals;
    auto w = open();
    act([](Workspace& x, WorkspaceCx& cx) {
        x.set_view(cx, ResourceKind::PortForwards);
        x.start_pod_forward(cx, ResourceKind::Deployments, "default", "web", 8080, std::nullopt);
    });
    ASSERT_TRUE(t->run_until([&] { return !read().action_dialogs.port_forwards->empty(); }));
    // The reference stays good for the whole test: this forward is neither stopped nor joined by
    // another, so the list does not move it.
    const auto& f = read().action_dialogs.port_forwards->front();
    const std::string id = std::to_string(f.id);
    w.draw();
    EXPECT_EQ(icon_of(w, "ka-pf-copy-" + id), "copy");
    EXPECT_EQ(icon_of(w, "ka-pf-bench-" + id), "gauge");
    const auto th = ui::KelmoTheme::global(t->app());
    // Both are the toolkit's small icon buttons: a 14 px icon in the secondary text colour.
    for (const std::string button : {"ka-pf-copy-", "ka-pf-bench-"})
        for (const auto& n : ui::testing::descendants(w, button + id))
            if (n.source) {
                EXPECT_EQ(n.bounds.size, (gui::Size{14, 14})) << button;
                EXPECT_EQ(n.text_color, th.color(6)) << button;
            }
    // The context is named only when it is not the current one.
    auto texts = [&] {
        std::vector<std::pair<std::string, gui::Hsla>> out;
        // Picks out just the namespace and the context part, which starts with a middle dot, so
        // the other texts of the row do not matter to the comparison.
        for (const auto& n : ui::testing::descendants(w, "ka-pf-" + id))
            if (n.text == "default" || n.text.starts_with("\u00b7")) out.emplace_back(n.text, n.text_color);
        return out;
    };
    using Texts = std::vector<std::pair<std::string, gui::Hsla>>;
    EXPECT_EQ(texts(), (Texts{{"default", th.color(7)}}));
    // The forward's context is switched to another one and back. Changing the record is enough, as
    // the row compares it with the current context while drawing.
    const std::string home = f.context;
    act([](Workspace& x, WorkspaceCx&) { x.action_dialogs.port_forwards->front().context = "staging"; });
    w.draw();
    EXPECT_EQ(texts(), (Texts{{"default", th.color(7)}, {"\u00b7 staging", th.color(7)}}));
    capture(w, "pod-forwards-context");
    act([&](Workspace& x, WorkspaceCx&) { x.action_dialogs.port_forwards->front().context = home; });
    w.draw();
    w.click("ka-pf-copy-" + id);
    EXPECT_EQ(read_clipboard_text(t->app()), "http://127.0.0.1:" + std::to_string(f.local_port));
    w.draw();
    EXPECT_EQ(icon_of(w, "ka-pf-copy-" + id), "check");
    t->advance(1000ms);
    // The second copy comes 1 s after the first. Had it not restarted the time, the mark would go
    // at 1.4 s; it must still be there at 2 s and 2.3 s, and go at 2.4 s. The last look is at 2.5
    // s.
    w.click("ka-pf-copy-" + id);
    t->advance(1000ms);  // 2 s after the first copy, 1 s after the second
    w.draw();
    EXPECT_EQ(icon_of(w, "ka-pf-copy-" + id), "check");
    t->advance(300ms);
    w.draw();
    EXPECT_EQ(icon_of(w, "ka-pf-copy-" + id), "check") << "1.3 s after the second copy";
    t->advance(200ms);
    t->run_until_parked();
    w.draw();
    EXPECT_EQ(icon_of(w, "ka-pf-copy-" + id), "copy");

    w.click("ka-pf-bench-" + id);
    ASSERT_TRUE(read().action_dialogs.action_modal);
    EXPECT_TRUE(std::holds_alternative<dialog::Benchmark>(read().action_dialogs.action_modal->dialog));
    EXPECT_EQ(input_text(read().action_dialogs.bench_requests_input), "");
    act([&](Workspace& x, WorkspaceCx& cx) {
        x.close_action_modal(w.window(), cx);
        // A run is written straight into the record, marked as running but with no traffic behind
        // it, so it stays in that state for as long as the test needs it.
        auto& run = x.action_dialogs.port_forwards->front().benchmark.emplace();
        run.requests = 40;
        run.concurrency = 4;
        run.path = "/health";
        run.running = true;
    });
    // Gives the closed dialog time to fade before the row below it is drawn and clicked.
    t->advance(400ms);
    w.draw();
    EXPECT_TRUE(w.find("ka-pf-bench-dot-" + id));
    EXPECT_EQ(w.find("ka-pf-bench-dot-" + id)->background, gui::Fill(gui::Hsla{0.13046758f, 0.91701245f, 0.527451f, 1.0f}));
    // The opener takes the figures from the record even while that run is still going on.
    w.click("ka-pf-bench-" + id);
    EXPECT_EQ(input_text(read().action_dialogs.bench_requests_input), "40");
    EXPECT_EQ(input_text(read().action_dialogs.bench_concurrency_input), "4");
    EXPECT_EQ(input_text(read().action_dialogs.bench_path_input), "/health");
    act([&](Workspace& x, WorkspaceCx& cx) {
        x.close_action_modal(w.window(), cx);
        x.action_dialogs.port_forwards->front().benchmark->running = false;
        // a failed re-resolution
        auto& state = *x.action_dialogs.port_forwards->front().handle->state();
        // With no current target the row has no pod to name and falls back to the port alone, "→
        // 8080". The status carries the reason, which the row prints as it is.
        state.set_current_target(std::nullopt);
        state.set_status({kube::PodForwardStatus::Kind::Retrying, "no running pod behind deployment web"});
    });
    t->advance(400ms);
    w.draw();
    EXPECT_FALSE(w.find("ka-pf-bench-dot-" + id));
    EXPECT_TRUE(w.has_text("127.0.0.1:" + std::to_string(f.local_port) + " \u2192 8080"));
    // Starts as false, so the check fails both when the text is missing and when it has another
    // colour.
    bool orange = false;
    for (const auto& n : ui::testing::descendants(w, "ka-pf-" + id))
        if (n.text == "no running pod behind deployment web")
            orange = n.text_color == gui::Hsla{0.09868421f, 0.7102804f, 0.41960784f, 1.0f};
    EXPECT_TRUE(orange);
    EXPECT_FALSE(w.has_text("1 active")) << "the count is of active forwards";
    capture(w, "pod-forwards-retrying");
}

// The Benchmark dialog belongs to its forward: stopping that forward closes
// it, stopping another leaves it; while it is open over any view the page's
// ticker keeps redrawing (its progress moves), and not while it is closed.
TEST_F(ForwardPages, TheBenchmarkDialogFollowsItsForward) {
    auto w = open();
    // Both forwards lead to the same deployment; as neither asks for a local port, they can run
    // side by side.
    for (int i = 0; i < 2; ++i)
        act([](Workspace& x, WorkspaceCx& cx) {
            x.start_pod_forward(cx, ResourceKind::Deployments, "default", "web", 8080, std::nullopt);
        });
    ASSERT_TRUE(t->run_until([&] { return read().action_dialogs.port_forwards->size() == 2; }));
    const auto first = read().action_dialogs.port_forwards->at(0).id;
    const auto second = read().action_dialogs.port_forwards->at(1).id;
    // On the Pods view the forwards page does not ask for redraws itself, so what is counted below
    // is due to the dialog.
    act([](Workspace& x, WorkspaceCx& cx) { x.set_view(cx, ResourceKind::Pods); });

    std::size_t redraws = 0;
    // The subscription is kept in a variable so that the counting goes on to the end of the test.
    // `redraws` is declared before it and so outlives the callback that refers to it.
    auto counting = t->app().observe_entity(ws.id(), [&] { ++redraws; });
    t->advance(2000ms);
    // The redraws of 2 s without the dialog serve as the base. 2 s with it hold four ticks of 0.5
    // s, and asking for three more than the base leaves room for one at the edge.
    const std::size_t idle = redraws;
    act([&](Workspace& x, WorkspaceCx& cx) { x.open_action_modal(w.window(), cx, dialog::Benchmark{first}); });
    // Reset after the dialog was opened, so that the redraw caused by opening it is not counted as
    // a tick.
    redraws = 0;
    t->advance(2000ms);
    EXPECT_GE(redraws, idle + 3) << "a tick every 0.5 s while the dialog is shown";

    // The other forward goes first: the dialog has to compare ids, since closing on just any stop
    // would fail here.
    act([&](Workspace& x, WorkspaceCx& cx) { x.stop_pod_forward(w.window(), cx, second); });
    ASSERT_TRUE(read().action_dialogs.action_modal) << "another forward's stop leaves it";
    act([&](Workspace& x, WorkspaceCx& cx) { x.stop_pod_forward(w.window(), cx, first); });
    EXPECT_FALSE(read().action_dialogs.action_modal);
    EXPECT_TRUE(read().action_dialogs.port_forwards->empty());
    t->advance(1000ms);
    EXPECT_TRUE(read().pod_forward_ticker.is_finished()) << "no forward left, no ticker";
}

TEST_F(ForwardPages, AnInUsePortIsRefused) {
    open();
    // The first forward picks a free port, which is then known to be taken when the second one
    // asks for it by number.
    act([](Workspace& x, WorkspaceCx& cx) { x.start_pod_forward(cx, ResourceKind::Pods, "default", "web", 8080, std::nullopt); });
    ASSERT_TRUE(t->run_until([&] { return !read().action_dialogs.port_forwards->empty(); }));
    const auto port = read().action_dialogs.port_forwards->front().local_port;
    act([&](Workspace& x, WorkspaceCx& cx) { x.start_pod_forward(cx, ResourceKind::Pods, "default", "web", 8080, port); });
    ASSERT_TRUE(t->run_until([&] { return toast_shown("port " + std::to_string(port) + " is already in use"); }));
    // The refused start leaves no row behind; the one that was there is still the only one.
    EXPECT_EQ(read().action_dialogs.port_forwards->size(), 1u);
}

// Goes through the page's life with the rule in place: empty, one Service, a duplicate, one that
// cannot be forwarded, a whole namespace, and the stops. The rows pile up from step to step, so
// the counts below depend on the order.
TEST_F(ForwardPages, KelmoForwardsOfTheDemoCluster) {
    auto w = open();
    auto rule = std::make_shared<platform::FakeNameRule>();
    rule->installed = true;
    act([&](Workspace& x, WorkspaceCx& cx) {
        x.kelmo_forwards.rule = rule;
        x.set_view(cx, ResourceKind::KelmoForwards);
    });
    w.draw();
    EXPECT_TRUE(w.has_text("No forwards"));
    EXPECT_TRUE(w.text("fwd-page")->starts_with(".kelmo Forwards"));
    // The text of the page is its texts joined in order, so the title is directly followed by the
    // count, here 0.
    EXPECT_TRUE(w.text("fwd-page")->starts_with(".kelmo Forwards0")) << "the count beside the title, 0 too";
    ASSERT_TRUE(w.find("fwd-helper").has_value());  // the rule is only read when a forward starts
    EXPECT_EQ(w.find("fwd-helper")->background, gui::Fill(ui::KelmoTheme::global(t->app()).fill));
    const kube::Json service = kube::Json::parse(R"({"metadata": {"name": "web", "namespace": "default"},
        "spec": {"selector": {"app": "web"}, "ports": [{"port": 80}]}})");
    bool started = false;
    act([&](Workspace& x, WorkspaceCx& cx) { started = x.forward_resource(cx, ResourceKind::Services, service); });
    EXPECT_TRUE(started);
    ASSERT_TRUE(t->run_until([&] { return !read().kelmo_forwards.rows().empty() && read().kelmo_forwards.rows()[0].running; }));
    const auto& row = read().kelmo_forwards.rows()[0];
    // The first lease, unless a test in another process holds its port 8080 right now: then the next.
    ASSERT_EQ(row.address.rfind("127.77.0.", 0), 0u) << row.address;
    const auto last = static_cast<std::uint8_t>(std::stoi(row.address.substr(9)));
    EXPECT_TRUE(toast_shown("Forwarding web.default.kelmo:8080"));
    // The name must lead to the very address that the row was given, or a browser would reach
    // another forward.
    EXPECT_EQ(kube::process_name_table()->lookup("web.default.kelmo"), (kube::Ipv4{127, 77, 0, last}));
    EXPECT_NE(kube::test_peer::http_get(8080, row.address.c_str()).find("<h1>web.default.kelmo</h1>"), std::string::npos);
    w.draw();
    // Starting the forward made the workspace ask the rule, and the answer was yes, so the setup
    // button is no longer offered.
    EXPECT_FALSE(w.find("fwd-helper").has_value());
    const std::string row_id = "fwd-row#" + std::to_string(row.id);
    ASSERT_TRUE(w.find(row_id));
    EXPECT_TRUE(w.text(row_id)->starts_with("web.default.kelmo")) << *w.text(row_id);
    EXPECT_TRUE(w.text("fwd-page")->starts_with(".kelmo Forwards1"));
    EXPECT_TRUE(w.has_text(":8080 \u2192 80"));
    w.click("fwd-copy#" + std::to_string(row.id));
    EXPECT_TRUE(toast_shown("Copied"));
    EXPECT_EQ(read_clipboard_text(t->app()), "http://web.default.kelmo:8080") << "the open URL";
    capture(w, "kelmo-forwards");
    // The same Service again: it is recognised by its name and namespace, the call returns false
    // and no second row is added.
    act([&](Workspace& x, WorkspaceCx& cx) { started = x.forward_resource(cx, ResourceKind::Services, service); });
    EXPECT_FALSE(started);
    EXPECT_TRUE(toast_shown("Already forwarding web.default.kelmo"));
    // An ExternalName service is only a DNS alias without pods, so it is refused with a toast and
    // gets no row.
    const kube::Json external = kube::Json::parse(R"({"metadata": {"name": "x"}, "spec": {"type": "ExternalName"}})");
    act([&](Workspace& x, WorkspaceCx& cx) { started = x.forward_resource(cx, ResourceKind::Services, external); });
    EXPECT_TRUE(toast_shown("`x` is an ExternalName service, with no pods to forward to"));
    act([&](Workspace& x, WorkspaceCx& cx) { x.forward_namespace(cx, "nowhere"); });
    EXPECT_TRUE(toast_shown("No services to forward in nowhere"));
    // the demo's data-platform namespace holds two services
    act([&](Workspace& x, WorkspaceCx& cx) { x.forward_namespace(cx, "data-platform"); });
    EXPECT_TRUE(toast_shown("Forwarding 2 services in data-platform"));
    // The web forward from before and the two Services of data-platform make three rows; the batch
    // adds them at once and they come up afterwards.
    ASSERT_EQ(read().kelmo_forwards.rows().size(), 3u);
    ASSERT_TRUE(t->run_until([&] {
        const auto& rows = read().kelmo_forwards.rows();
        return std::all_of(rows.begin(), rows.end(), [](const auto& r) { return r.running.has_value(); });
    }));
    w.draw();
    EXPECT_TRUE(w.text("fwd-page")->starts_with(".kelmo Forwards3"));
    // The page's inner space follows the zoom: 14 px at zoom 1 is 28 at zoom 2.
    zoom_to(w, 2);
    EXPECT_NEAR(w.bounds("fwd-list")->origin.x - w.bounds("fwd-page")->origin.x, 28, 0.5);
    zoom_to(w, 1);
    // Services that already have a forward are left out of the batch. With both left out nothing
    // remains, and the notice is the one of an empty namespace.
    act([&](Workspace& x, WorkspaceCx& cx) { x.forward_namespace(cx, "data-platform"); });
    EXPECT_TRUE(toast_shown("No services to forward in data-platform")) << "both already forwarded";
    capture(w, "kelmo-forwards-three");
    // Both ids are read into the list before the first stop, so the removal of a row does not
    // shift what is stopped next. The web forward, with id 0, goes last.
    for (auto id : {read().kelmo_forwards.rows()[2].id, read().kelmo_forwards.rows()[1].id})
        act([&](Workspace& x, WorkspaceCx& cx) { x.stop_service_forward(cx, id); });
    act([&](Workspace& x, WorkspaceCx& cx) { x.stop_service_forward(cx, 0); });
    EXPECT_TRUE(read().kelmo_forwards.rows().empty());
    // The name has to go with its forward, or it would still lead to an address where nobody
    // listens.
    EXPECT_FALSE(kube::process_name_table()->lookup("web.default.kelmo"));
}

// Each forward of a namespace announces itself once up, after the batch's count: with five of them the
// stack of four holds the newest announcements, the count having gone first as the oldest.
TEST_F(ForwardPages, TheNamespaceCountMakesWayForItsForwards) {
    auto w = open();
    auto rule = std::make_shared<platform::FakeNameRule>();
    act([&](Workspace& x, WorkspaceCx&) {
        x.kelmo_forwards.rule = rule;
        auto& services = x.snapshot.lists[ResourceKind::Services];
        for (int i = 0; i < 5; ++i) {
            kube::ResourceRow row;
            row.kind = ResourceKind::Services;
            row.name = fmt::format("svc-{}", i);
            row.ns = "batch";
            row.id = "uid-batch-" + row.name;
            // The forward is built from this object and not from the row's own fields, so the
            // selector and the port have to be in it. The ports run from 9310 to 9314, one for
            // each service.
            row.object = kube::Json{{"metadata", {{"name", row.name}, {"namespace", "batch"}}},
                                    {"spec", {{"selector", {{"app", row.name}}}, {"ports", {{{"port", 9310 + i}}}}}}};
            services.push_back(std::move(row));
        }
        // The list was changed by hand, so the counter is raised to mark the snapshot as new.
        ++x.snapshot_counter;
    });
    act([](Workspace& x, WorkspaceCx& cx) { x.forward_namespace(cx, "batch"); });
    ASSERT_EQ(read().kelmo_forwards.rows().size(), 5u);
    ASSERT_TRUE(t->run_until([&] {
        const auto& rows = read().kelmo_forwards.rows();
        return std::all_of(rows.begin(), rows.end(), [](const auto& r) { return r.running.has_value(); });
    }));
    std::vector<std::uint64_t> announced;
    std::string newest;
    const Toast* count = nullptr;
    // Announcements are told from the count by their title, and their ids are taken in the order
    // of the list. `count` stays null if the toast has already left the list, which the check
    // below accepts as well as one that is fading.
    for (const auto& toast : read().toasts.toasts()) {
        if (toast.title.starts_with("Forwarding 127.0.0.1:")) announced.push_back(toast.id), newest = toast.title;
        if (toast.title == "Forwarding 5 services in batch") count = &toast;
    }
    ASSERT_EQ(announced.size(), 5u) << "each forward told once";
    EXPECT_TRUE(!count || count->dismissing) << "the oldest goes";
    // One count and five announcements make six toasts for four places. The two oldest go, which
    // are the count and the first announcement, so the live ones are the announcements from the
    // second on.
    EXPECT_EQ(read().toasts.live_ids(), std::vector<std::uint64_t>(announced.begin() + 1, announced.end()));
    EXPECT_EQ(drawn_toast_mark(w, newest), "check") << "its card is drawn";
    // Fanned out under the pointer, the oldest live announcement is the top card.
    ASSERT_TRUE(w.bounds("kelmo-toasts"));
    w.move_mouse(w.bounds("kelmo-toasts")->center());
    t->advance(300ms);
    w.draw();
    capture(w, "namespace-count-toast");
    std::optional<float> top;
    for (const auto id : read().toasts.live_ids()) {
        const auto b = w.bounds("kelmo-toast-" + std::to_string(id));
        ASSERT_TRUE(b);
        // The smallest y is the highest card. Comparing it with announced[1] ties the order on
        // screen to the order of arrival.
        if (!top || b->origin.y < *top) top = b->origin.y;
    }
    EXPECT_EQ(w.bounds("kelmo-toast-" + std::to_string(announced[1]))->origin.y, *top);
    // Goes from the back because each stop shortens the list; the id is copied before the row it
    // comes from is erased.
    for (std::size_t i = read().kelmo_forwards.rows().size(); i-- > 0;) {
        const auto id = read().kelmo_forwards.rows()[i].id;
        act([&](Workspace& x, WorkspaceCx& cx) { x.stop_service_forward(cx, id); });
    }
}

// A responder that cannot bind is told in one toast, however many named
// forwards start; the forwards still run on their own addresses.
TEST_F(ForwardPages, AResponderThatCannotBindIsToldOnce) {
    open();
    const std::string failure = "couldn't answer .kelmo names on 127.77.1.53:15353: Address already in use";
    int starts = 0;
    act([&](Workspace& x, WorkspaceCx&) {
        auto rule = std::make_shared<platform::FakeNameRule>();
        rule->installed = true;
        x.kelmo_forwards.rule = rule;
        // Takes the place of the real responder, so that no socket is needed to make it fail, and
        // counts how often it is asked for.
        x.kelmo_forwards.start_responder = [&starts, failure]() -> Result<std::uint16_t> {
            ++starts;
            return Error(failure);
        };
    });
    const kube::Json service = kube::Json::parse(R"({"metadata": {"name": "web", "namespace": "default"},
        "spec": {"selector": {"app": "web"}, "ports": [{"port": 80}]}})");
    act([&](Workspace& x, WorkspaceCx& cx) {
        x.forward_resource(cx, ResourceKind::Services, service);
        x.forward_namespace(cx, "data-platform");
    });
    ASSERT_EQ(read().kelmo_forwards.rows().size(), 3u);
    ASSERT_TRUE(t->run_until([&] {
        const auto& rows = read().kelmo_forwards.rows();
        return std::all_of(rows.begin(), rows.end(), [](const auto& r) { return r.running.has_value(); });
    }));
    // One forward from the Service and two from the namespace. The failure is not remembered: each
    // start tries again, so a responder that can bind later would still be picked up.
    EXPECT_EQ(starts, 3) << "each named forward asks for the responder";
    // A toast shown again keeps its place and takes a newer generation.
    int told = 0;
    for (const auto& toast : read().toasts.toasts())
        if (toast.title == failure) {
            ++told;
            EXPECT_TRUE(toast.error);
            EXPECT_EQ(toast.generation, toast.id) << "shown again";
        }
    // Three failures with the same text end in one toast, since a title that is already shown is
    // not added again.
    EXPECT_EQ(told, 1);
    // The rule is there, so the forwards still get addresses of their own; what failed is the
    // answering of names, not the binding.
    for (const auto& row : read().kelmo_forwards.rows()) EXPECT_EQ(row.address.rfind("127.77.0.", 0), 0u) << row.address;
    for (std::size_t i = read().kelmo_forwards.rows().size(); i-- > 0;) {
        const auto id = read().kelmo_forwards.rows()[i].id;
        act([&](Workspace& x, WorkspaceCx& cx) { x.stop_service_forward(cx, id); });
    }
}

// The system's resolver may stall: the rule is asked off the UI thread, once
// for the forwards started together, and they start when it answers.
TEST_F(ForwardPages, TheNameRuleIsAskedOnceOffTheWindow) {
    // A rule whose answer the test holds back. present() counts the question, notes the thread it
    // came on and then blocks until the gate opens or `gone` is set. The fields are atomic because
    // the question is asked on another thread than the one that reads them here.
    struct StalledRule : platform::NameRule {
        kelmo::test::Gate answer;
        std::atomic<bool> gone{false};  // a failed test lets the blocked question go
        std::atomic<int> asked{0};
        std::atomic<bool> on_window_thread{false};
        // Filled when the rule is created, which happens on the test's own thread, the one that
        // also drives the window.
        std::thread::id window_thread = std::this_thread::get_id();
        bool present() override {
            ++asked;
            if (std::this_thread::get_id() == window_thread) on_window_thread = true;
            // If this ran on the window's thread, the test would hang here, as the gate is opened
            // by that same thread further down.
            return answer.wait([this] { return gone.load(); });
        }
        Status enable(const std::string&, std::uint16_t) override { return Error("no"); }
    };
    open();
    auto rule = std::make_shared<StalledRule>();
    // An ASSERT that fails returns from the test at once, with the gate still closed. This
    // destructor then releases the blocked question; being declared after `rule`, it runs while
    // the rule is still held.
    struct Leave {
        StalledRule& r;
        ~Leave() { r.gone = true; }
    } leave{*rule};
    const kube::Json service = kube::Json::parse(R"({"metadata": {"name": "web", "namespace": "default"},
        "spec": {"selector": {"app": "web"}, "ports": [{"port": 80}]}})");
    act([&](Workspace& x, WorkspaceCx& cx) {
        x.kelmo_forwards.rule = rule;
        x.forward_resource(cx, ResourceKind::Services, service);
        x.forward_namespace(cx, "data-platform");  // two more
    });
    ASSERT_EQ(read().kelmo_forwards.rows().size(), 3u) << "the rows show while the rule is asked";
    // Waits until the question is really pending. The 200 ms after it then show that the rows stay
    // as they are because of the missing answer, and not because nothing has begun.
    ASSERT_TRUE(t->run_until([&] { return rule->asked > 0; }));
    t->advance(200ms);
    for (const auto& row : read().kelmo_forwards.rows()) EXPECT_FALSE(row.running) << "they wait for its answer";
    rule->answer.open();
    ASSERT_TRUE(t->run_until([&] {
        const auto& rows = read().kelmo_forwards.rows();
        return std::all_of(rows.begin(), rows.end(), [](const auto& r) { return r.running.has_value(); });
    }));
    // The forwards were started in one go, while the first question was open, so they share its
    // answer.
    EXPECT_EQ(rule->asked, 1) << "one question for the three";
    EXPECT_FALSE(rule->on_window_thread);
    EXPECT_TRUE(read().kelmo_forwards.names_ready);
    for (const auto& row : read().kelmo_forwards.rows()) EXPECT_EQ(row.address.rfind("127.77.0.", 0), 0u) << row.address;
    for (std::size_t i = read().kelmo_forwards.rows().size(); i-- > 0;) {
        const auto id = read().kelmo_forwards.rows()[i].id;
        act([&](Workspace& x, WorkspaceCx& cx) { x.stop_service_forward(cx, id); });
    }
}

// A starting row, a row that failed to start and a running one: their dot,
// texts and buttons.
TEST_F(ForwardPages, KelmoRowsShowTheirState) {
    // The first row is a real forward; the other two are written into the list in the state they
    // should show. No start belongs to them, so nothing changes them while the page is drawn.
    auto w = open();
    const kube::Json service = kube::Json::parse(R"({"metadata": {"name": "web", "namespace": "default"},
        "spec": {"selector": {"app": "web"}, "ports": [{"port": 80}]}})");
    act([&](Workspace& x, WorkspaceCx& cx) {
        x.kelmo_forwards.rule = std::make_shared<platform::FakeNameRule>();
        x.set_view(cx, ResourceKind::KelmoForwards);
        x.forward_resource(cx, ResourceKind::Services, service);
        // The ids are far from 0, the id of the real forward, so the three rows have distinct
        // element ids.
        for (std::uint64_t id : {100, 101}) {
            ServiceForward row;
            row.id = id;
            row.spec = *kube::forward_spec_from_object(ResourceKind::Services, service);
            row.spec.name = id == 100 ? "starting" : "failed";
            // Neither row has `running` set. The error is the one thing that tells a failed start
            // from one that is still going on.
            if (id == 101) row.start_error = "port 80 is already in use";
            x.kelmo_forwards.rows().push_back(std::move(row));
        }
    });
    ASSERT_TRUE(t->run_until([&] { return read().kelmo_forwards.rows()[0].running.has_value(); }));
    w.draw();
    const auto th = ui::KelmoTheme::global(t->app());
    // The dot has no id of its own, so it is found by its shape: the first square with a
    // background that is less than 8 px wide. A row without one gives a default colour and the
    // comparison fails.
    auto dot = [&](const std::string& row) {
        for (const auto& n : ui::testing::descendants(w, row))
            if (n.background && n.bounds.size.width == n.bounds.size.height && n.bounds.size.width < 8) return ui::testing::solid(n.background);
        return gui::Hsla{};
    };
    struct Case {
        std::uint64_t id;
        gui::Hsla dot;
        bool starting, copy;
        const char* problem;
    };
    // Copy and Open need a bound port, so they appear just for the running row; Stop is there in
    // all three states, as a failed or starting row must be removable too.
    for (const auto& c : {Case{0, th.success, false, true, nullptr}, Case{100, th.caution, true, false, nullptr},
                          Case{101, th.danger, false, false, "port 80 is already in use"}}) {
        const std::string row = "fwd-row#" + std::to_string(c.id);
        ASSERT_TRUE(w.find(row)) << row;
        EXPECT_EQ(dot(row), c.dot) << row;
        const std::string text = *w.text(row);
        EXPECT_EQ(text.find("Starting\u2026") != std::string::npos, c.starting) << text;
        EXPECT_EQ(w.find("fwd-copy#" + std::to_string(c.id)).has_value(), c.copy) << row;
        EXPECT_EQ(w.find("fwd-open#" + std::to_string(c.id)).has_value(), c.copy) << row;
        if (c.copy) {
            EXPECT_EQ(w.find("fwd-open#" + std::to_string(c.id))->background, gui::Fill(th.fill)) << row;
        }
        EXPECT_TRUE(w.find("fwd-stop#" + std::to_string(c.id))) << row;
        // Starts as false, so a missing text fails in the same way as one in the wrong colour.
        if (c.problem) {
            bool red = false;
            for (const auto& n : ui::testing::descendants(w, row))
                if (n.text == c.problem) red = n.text_color == th.danger;
            EXPECT_TRUE(red) << row;
        }
    }
    EXPECT_TRUE(w.text("fwd-page")->starts_with(".kelmo Forwards3"));
    // The port chip sits on the surface; the hovered row takes the hover tint, its icon button the subtle fill.
    auto chip = [&] {
        // Children follow their parent in this list, so the chip is a filled node with a text
        // starting with ":" right after it. The loop stops one short of the end because it looks
        // at the next node.
        const auto nodes = ui::testing::descendants(w, "fwd-row#0");
        for (std::size_t i = 0; i + 1 < nodes.size(); ++i)
            if (nodes[i].background && nodes[i + 1].kind == "text" && nodes[i + 1].text.starts_with(":"))
                return ui::testing::solid(nodes[i].background);
        return gui::Hsla{};
    };
    EXPECT_EQ(chip(), th.color(3));
    // Without the pointer the button has no background at all. Hovering it also hovers its row, so
    // a single move shows both tints, each in its own colour.
    EXPECT_FALSE(w.find("fwd-copy#0")->background);
    w.move_mouse(w.bounds("fwd-copy#0")->center());
    w.draw();
    EXPECT_EQ(w.find("fwd-copy#0")->background, gui::Fill(th.color(11)));
    EXPECT_EQ(w.find("fwd-row#0")->background, gui::Fill(th.color(10)));
    capture(w, "kelmo-forwards-states");
}

// Leaves the forward running on purpose and quits the app, which has to clean up what no Stop
// button was clicked for: the row, the listener and the name.
TEST_F(ForwardPages, QuitClosesTheKelmoForwards) {
    open();
    auto rule = std::make_shared<platform::FakeNameRule>();
    rule->installed = true;
    act([&](Workspace& x, WorkspaceCx&) { x.kelmo_forwards.rule = rule; });
    const kube::Json service = kube::Json::parse(R"({"metadata": {"name": "quit", "namespace": "default"},
        "spec": {"selector": {"app": "quit"}, "ports": [{"port": 9300}]}})");
    act([&](Workspace& x, WorkspaceCx& cx) { x.forward_resource(cx, ResourceKind::Services, service); });
    ASSERT_TRUE(t->run_until([&] { return !read().kelmo_forwards.rows().empty() && read().kelmo_forwards.rows()[0].running; }));
    const auto& row = read().kelmo_forwards.rows()[0];
    // The quit empties the list and `row` with it, so the address and the port are copied first.
    const std::string address = row.address;
    const std::uint16_t port = row.running->bound.at(0).local_port;
    // The forward must be seen answering before the quit, or a port that never listened would pass
    // for one that was closed.
    ASSERT_NE(kube::test_peer::http_get(port, address.c_str()).find("quit.default.kelmo"), std::string::npos);
    ASSERT_TRUE(kube::process_name_table()->lookup("quit.default.kelmo"));

    t->app().quit();
    EXPECT_TRUE(read().kelmo_forwards.rows().empty());
    // The rows are gone when quit() returns, but the listener may take longer to close. Real time
    // is used here because the socket does not follow the test clock; a quick close ends the loop
    // early.
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (kube::test_peer::listens_here(port, address.c_str()) && std::chrono::steady_clock::now() < deadline)
        t->run_until_parked();
    EXPECT_FALSE(kube::test_peer::listens_here(port, address.c_str())) << "the listener still accepts after the quit";
    EXPECT_FALSE(kube::process_name_table()->lookup("quit.default.kelmo")) << "the name outlives its forward";
}

// With no forward to restart, a setup that succeeds still asks the system again: the page learns the names work
// and the button goes, as the toast says.
TEST_F(ForwardPages, ASucceededSetupWithNoForwardsTakesTheButtonAway) {
    auto w = open();
    auto rule = std::make_shared<platform::FakeNameRule>();
    act([&](Workspace& x, WorkspaceCx& cx) {
        x.kelmo_forwards.rule = rule;
        x.set_view(cx, ResourceKind::KelmoForwards);
    });
    w.draw();
    ASSERT_TRUE(w.find("fwd-helper"));
    // The button starts the setup, and the fake rule counts it in `enables`. Its default outcome
    // is a success that also puts the rule in place.
    w.click("fwd-helper");
    ASSERT_TRUE(t->run_until([&] { return toast_shown("Forwards now have .kelmo names"); }));
    EXPECT_EQ(rule->enables, 1);
    // The setup's own success is not enough for this: the flag follows a new question to the rule,
    // which now says that it is there.
    EXPECT_TRUE(read().kelmo_forwards.names_ready);
    w.draw();
    EXPECT_FALSE(w.find("fwd-helper"));
}

// An install that ends well but leaves the system without the rule (no resolver running) is no success:
// the toast says the names still do not work, the forward keeps its row and the button stays.
TEST_F(ForwardPages, ASetupThatLeavesNoRuleSaysSoAndRestartsNothing) {
    auto w = open();
    auto rule = std::make_shared<platform::FakeNameRule>();
    // The install reports success, but the rule is still not there when it is asked again
    // afterwards.
    rule->takes = false;
    act([&](Workspace& x, WorkspaceCx& cx) {
        x.kelmo_forwards.rule = rule;
        x.set_view(cx, ResourceKind::KelmoForwards);
    });
    const kube::Json service = kube::Json::parse(R"({"metadata": {"name": "plain", "namespace": "default"},
        "spec": {"selector": {"app": "plain"}, "ports": [{"port": 9102}]}})");
    act([&](Workspace& x, WorkspaceCx& cx) { x.forward_resource(cx, ResourceKind::Services, service); });
    ASSERT_TRUE(t->run_until([&] { return read().kelmo_forwards.rows().size() == 1 && read().kelmo_forwards.rows()[0].running; }));
    // Kept to tell a row that was left alone from one that was restarted, since a restart gives a
    // new id.
    const std::uint64_t id = read().kelmo_forwards.rows()[0].id;
    w.draw();
    w.click("fwd-helper");
    ASSERT_TRUE(t->run_until([&] { return toast_shown("Setup ran, but .kelmo names still do not resolve"); }));
    EXPECT_FALSE(toast_shown("Forwards now have .kelmo names"));
    EXPECT_EQ(rule->enables, 1);
    EXPECT_FALSE(read().kelmo_forwards.names_ready);
    ASSERT_EQ(read().kelmo_forwards.rows().size(), 1u);
    EXPECT_EQ(read().kelmo_forwards.rows()[0].id, id) << "the forward was cut and started again for nothing";
    EXPECT_EQ(read().kelmo_forwards.rows()[0].address, "127.0.0.1");
    w.draw();
    EXPECT_TRUE(w.find("fwd-helper")) << "the names do not work yet";
    act([&](Workspace& x, WorkspaceCx& cx) { x.stop_service_forward(cx, id); });
}

// The rule goes through four setups or states in one test, so the order matters: one forward with
// a name, one without, a cancelled setup, a refused one, and at last one that works and restarts
// just the nameless forward.
TEST_F(ForwardPages, TheNameSetupRestartsTheRowsWithoutAName) {
    auto w = open();
    auto rule = std::make_shared<platform::FakeNameRule>();
    act([&](Workspace& x, WorkspaceCx& cx) {
        x.kelmo_forwards.rule = rule;
        x.set_view(cx, ResourceKind::KelmoForwards);
    });
    const auto service = [](const char* name, int port) {
        return kube::Json{{"metadata", {{"name", name}, {"namespace", "default"}}},
                          {"spec", {{"selector", {{"app", name}}}, {"ports", {{{"port", port}}}}}}};
    };
    // One forward started while the rule was there (named), one after it went (127.0.0.1 only).
    rule->installed = true;
    act([&](Workspace& x, WorkspaceCx& cx) { x.forward_resource(cx, ResourceKind::Services, service("web", 9101)); });
    ASSERT_TRUE(t->run_until([&] { return read().kelmo_forwards.rows().size() == 1 && read().kelmo_forwards.rows()[0].running; }));
    // A copy, as the row's address is compared with this one after the setup has changed the list.
    const std::string named_address = read().kelmo_forwards.rows()[0].address;
    ASSERT_EQ(named_address.rfind("127.77.0.", 0), 0u);
    // The rule is asked again for the second forward. If the first answer were kept, this one
    // would get a named address as well.
    rule->installed = false;
    act([&](Workspace& x, WorkspaceCx& cx) { x.forward_resource(cx, ResourceKind::Services, service("api", 9100)); });
    ASSERT_TRUE(t->run_until([&] { return read().kelmo_forwards.rows().size() == 2 && read().kelmo_forwards.rows()[1].running; }));
    EXPECT_EQ(read().kelmo_forwards.rows()[1].address, "127.0.0.1");
    // A setup that the user cancelled is no failure to report, so it ends without a toast, unlike
    // the refusal that follows.
    rule->outcome = Error("cancelled");
    act([](Workspace& x, WorkspaceCx& cx) { x.enable_kelmo_names(cx); });
    ASSERT_TRUE(t->run_until([&] { return !read().kelmo_forwards.setup_running; }));
    EXPECT_FALSE(toast_shown("Setup failed: cancelled"));
    rule->outcome = Error("not authorized");
    act([](Workspace& x, WorkspaceCx& cx) {
        x.enable_kelmo_names(cx);
        x.enable_kelmo_names(cx);  // a second click while it runs does nothing
    });
    ASSERT_TRUE(t->run_until([&] { return !read().kelmo_forwards.setup_running; }));
    EXPECT_TRUE(toast_shown("Setup failed: not authorized"));
    // Three calls but two installs: the cancelled one and the refused one. The call made while the
    // setup was running was dropped.
    EXPECT_EQ(rule->enables, 2);
    rule->outcome = Status{};
    w.draw();
    w.click("fwd-helper");
    ASSERT_TRUE(t->run_until([&] { return toast_shown("Forwards now have .kelmo names"); }));
    // The toast comes before the restarted forward is up, so the rows are waited for separately.
    ASSERT_TRUE(t->run_until([&] {
        const auto& rows = read().kelmo_forwards.rows();
        return rows.size() == 2 && rows[0].running && rows[1].running;
    }));
    const auto& rows = read().kelmo_forwards.rows();
    // The named forward keeps its row and address; the other starts again with a name of its own.
    EXPECT_EQ(rows[0].id, 0u);
    EXPECT_EQ(rows[0].address, named_address);
    // web had id 0 and api id 1. The restart gives api the next id, 2, in the same place of the
    // list, while web keeps its id because it was never stopped.
    EXPECT_EQ(rows[1].id, 2u);
    EXPECT_EQ(rows[1].address.rfind("127.77.0.", 0), 0u) << rows[1].address;
    EXPECT_NE(rows[1].address, named_address);
    w.draw();
    EXPECT_FALSE(w.find("fwd-helper")) << "the rule is there now";
    // Takes the first row until none is left, which works because each stop removes its row before
    // it returns.
    act([&](Workspace& x, WorkspaceCx& cx) {
        while (!x.kelmo_forwards.rows().empty()) x.stop_service_forward(cx, x.kelmo_forwards.rows().front().id);
    });
}

}  // namespace
}  // namespace kelmo::app::test
