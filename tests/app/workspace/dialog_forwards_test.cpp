// The port-forward and benchmark dialogs on the demo cluster: bad input
// starts nothing and keeps the text, a forward closes its dialog with a
// toast, a failure writes into that dialog only, and a benchmark run keeps
// its results on the forward.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "app/workspace/workspace.h"
#include "workspace_fixture.h"

namespace kelmo::app::test {
namespace {

using kube::ResourceKind;
using namespace std::chrono_literals;

class DialogForwards : public WorkspaceTest {
protected:
    gui::TestWindow open_demo() {
        contexts = {kube::demo_context(true)};
        return open();
    }
    void set(const ActionDialogState::Input& input, std::string_view text) {
        input.update([&](ui::input::KelmoInput& in, ui::input::KelmoInput::Cx& icx) { in.set_text(text, icx); });
    }
    dialog::PortForward pod_dialog() { return dialog::PortForward{ResourceKind::Pods, 0, "default", "web", {}}; }
    bool until(const std::function<bool()>& done) {
        for (int i = 0; i < 500 && !done(); ++i) {
            t->advance(20ms);
            std::this_thread::sleep_for(2ms);
            t->run_until_parked();
        }
        return done();
    }
    const auto& d() { return read().action_dialogs; }
};

TEST_F(DialogForwards, ForwardFromTheDialog) {
    auto w = open_demo();
    act([&](Workspace& x, WorkspaceCx& cx) {
        x.open_action_modal(w.window(), cx, pod_dialog());
        set(x.action_dialogs.remote_port_input, "70000");
        x.submit_action_modal(w.window(), cx);
    });
    EXPECT_TRUE(d().action_modal) << "bad input starts nothing";
    EXPECT_FALSE(d().dialog_busy);
    EXPECT_EQ(d().remote_port_input.read().content(), "70000") << "the typed text stays";
    EXPECT_TRUE(d().port_forwards->empty());

    act([&](Workspace& x, WorkspaceCx& cx) {
        set(x.action_dialogs.remote_port_input, "8080");
        x.submit_action_modal(w.window(), cx);
        EXPECT_TRUE(x.action_dialogs.dialog_busy);
        x.submit_action_modal(w.window(), cx);  // a second press while busy does nothing
    });
    ASSERT_TRUE(until([&] { return !d().port_forwards->empty(); }));
    EXPECT_EQ(d().port_forwards->size(), 1u);
    EXPECT_FALSE(d().action_modal) << "success closes the dialog";
    EXPECT_FALSE(d().dialog_busy);
    const auto port = d().port_forwards->front().local_port;
    ASSERT_FALSE(read().toasts.toasts().empty());
    EXPECT_EQ(read().toasts.toasts().back().title, "Forwarding 127.0.0.1:" + std::to_string(port) + " \u2192 8080");

    // The same local port again: the dialog says why and stays open.
    const auto toasts = read().toasts.toasts().size();
    act([&](Workspace& x, WorkspaceCx& cx) {
        x.open_action_modal(w.window(), cx, pod_dialog());
        set(x.action_dialogs.local_port_input, std::to_string(port));
        set(x.action_dialogs.remote_port_input, "8080");
        x.submit_action_modal(w.window(), cx);
    });
    ASSERT_TRUE(until([&] { return d().dialog_error.has_value(); }));
    EXPECT_EQ(*d().dialog_error, "port " + std::to_string(port) + " is already in use");
    EXPECT_FALSE(d().dialog_busy);
    EXPECT_TRUE(d().action_modal);
    EXPECT_EQ(read().toasts.toasts().size(), toasts) << "no toast for a dialog's failure";

    // A failure that arrives for a dialog closed meanwhile writes nowhere.
    act([&](Workspace& x, WorkspaceCx& cx) {
        x.open_action_modal(w.window(), cx, pod_dialog());
        set(x.action_dialogs.local_port_input, std::to_string(port));
        set(x.action_dialogs.remote_port_input, "8080");
        x.submit_action_modal(w.window(), cx);
        x.close_action_modal(w.window(), cx);
        x.open_action_modal(w.window(), cx, dialog::Cordon{"node-a"});
    });
    // The refusal comes back at once on loopback; give it a few passes.
    for (int i = 0; i < 50; ++i) {
        t->advance(20ms);
        std::this_thread::sleep_for(5ms);
        t->run_until_parked();
    }
    EXPECT_FALSE(d().dialog_error) << "the newer dialog keeps its own line";
}

TEST_F(DialogForwards, BenchmarkThroughAForward) {
    auto w = open_demo();
    act([&](Workspace& x, WorkspaceCx& cx) {
        x.open_action_modal(w.window(), cx, pod_dialog());
        set(x.action_dialogs.remote_port_input, "8080");
        x.submit_action_modal(w.window(), cx);
    });
    ASSERT_TRUE(until([&] { return !d().port_forwards->empty(); }));
    const auto id = d().port_forwards->front().id;
    act([&](Workspace& x, WorkspaceCx& cx) { x.open_action_modal(w.window(), cx, dialog::Benchmark{id}); });
    // Tab goes from field to field in the order drawn and stays inside the dialog.
    {
        w.draw();
        const auto focused = [&](const ActionDialogState::Input& in) { return in.read().focus_handle().is_focused(w.window()); };
        const ActionDialogState::Input* order[] = {&d().bench_requests_input, &d().bench_concurrency_input,
                                                   &d().bench_path_input, &d().bench_requests_input};
        for (std::size_t i = 0; i < std::size(order); ++i) {
            EXPECT_TRUE(focused(*order[i])) << "stop " << i;
            if (i + 1 < std::size(order)) {
                ASSERT_TRUE(w.press("tab"));
            }
            w.draw();
        }
    }
    act([&](Workspace& x, WorkspaceCx& cx) {
        set(x.action_dialogs.bench_requests_input, "100001");
        x.submit_action_modal(w.window(), cx);
    });
    EXPECT_FALSE(d().port_forwards->front().benchmark) << "bad input starts nothing";
    act([&](Workspace& x, WorkspaceCx& cx) {
        x.action_dialogs.all_read_only = true;  // a load run changes nothing on the cluster
        set(x.action_dialogs.bench_requests_input, "40");
        set(x.action_dialogs.bench_concurrency_input, "4");
        set(x.action_dialogs.bench_path_input, "\u00a0 health\u3000");  // trimmed as Unicode has white space
        x.submit_action_modal(w.window(), cx);
    });
    ASSERT_TRUE(d().port_forwards->front().benchmark);
    EXPECT_EQ(d().port_forwards->front().benchmark->path, "health");
    EXPECT_TRUE(d().action_modal) << "the dialog stays and shows the run";
    ASSERT_TRUE(until([&] { return !d().port_forwards->front().benchmark->running; }));
    const auto& run = *d().port_forwards->front().benchmark;
    ASSERT_TRUE(run.results) << run.error.value_or("");
    EXPECT_EQ(run.results->total, 40u);
    EXPECT_EQ(run.results->status_counts.at(200), 40u);
    EXPECT_EQ(run.progress->load(), 40u);
}

}  // namespace
}  // namespace kelmo::app::test
