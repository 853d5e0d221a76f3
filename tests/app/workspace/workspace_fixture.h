/*
 * Lets a test drive a real workspace with neither a cluster nor a visible window. A test first
 * sets contexts, main_window or adjust_deps; open() then builds the app, the window and the
 * workspace from deps() and starts it. Loads the workspace asks for are recorded in FakeLoads, and
 * nothing arrives from them until the test sends a result. From there act() changes the workspace
 * and read() inspects it, so both need open() first. TearDown lets go of the workspace, then the
 * app, then the environment switches.
 */
#pragma once
// A workspace in a headless window over fake contexts and a fake loader
// whose channels the test feeds by hand.
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/workspace/workspace.h"
#include "gui/test_app.h"
#include "kube/demo/demo_snapshot.h"
#include "app/prefs_fixture.h"
#include "ui/init_ui.h"
#include "ui/render_fn.h"

namespace kelmo::app::test {

struct FakeLoads {
    struct Load {
        std::string context;
        // Empty once close() has run; send() dereferences it unchecked, so a closed load must not
        // be sent to.
        std::optional<kube::SnapshotSender> sender;
        kube::PreviousRows previous;
    };
    std::vector<Load> loads;

    // Index i follows the order in which loads were started, so 0 is the first; at() throws for a
    // load that was never started.
    void send(std::size_t i, kube::SnapshotResult r) { loads.at(i).sender->send(std::move(r)); }
    // Drops the sender but keeps the entry, so the indexes of the other loads don't shift.
    void close(std::size_t i) { loads.at(i).sender.reset(); }
};

inline kube::ContextInfo context_named(std::string name, bool current = false) {
    kube::ContextInfo c;
    c.name = std::move(name);
    // Taken from c.name because name itself has just been moved from.
    c.cluster = c.name;
    c.current = current;
    return c;
}

// A snapshot of `context` with one pod per name.
inline kube::ClusterSnapshot snapshot_with_pods(const std::string& context, const std::vector<std::string>& pods) {
    kube::ClusterSnapshot s;
    s.summary.context = context;
    auto& rows = s.lists[kube::ResourceKind::Pods];
    for (const auto& name : pods) {
        kube::ResourceRow row;
        // Pod "web-1" in "prod" gets the id "prod/web-1", the key tests hand to select_resource().
        row.id = context + "/" + name;
        row.name = name;
        row.kind = kube::ResourceKind::Pods;
        rows.push_back(std::move(row));
    }
    s.summary.pods = pods.size();
    return s;
}

class WorkspaceTest : public PrefsDirTest {
protected:
    void SetUp() override {
        PrefsDirTest::SetUp();
        // Every switch a workspace reads starts absent.
        for (const char* name :
             {"KELMO_CONTEXT", "KELMO_VIEW", "KELMO_KUBE_ONLY", "KELMO_APP_MODE", "KELMO_SSH_VIEW", "KELMO_GROUP_BY",
              "KELMO_MESH", "KELMO_FILTER", "KELMO_PALETTE", "KELMO_PALETTE_QUERY", "KELMO_INSPECT", "KELMO_TAB",
              "KELMO_MODE", "KELMO_TINT", "KELMO_POPOUT", "KELMO_SNAPSHOT_DELAY_MS", "KELMO_SNAPSHOT_LOADING"})
            cleared_.push_back(std::make_unique<ScopedEnv>(name, nullptr));
        contexts = {context_named("prod", true), context_named("staging"), kube::demo_context(false)};
    }
    void TearDown() override {
        // The handle goes before the app it came from, and the switches stay cleared until no
        // workspace is left to read them.
        ws = {};
        t.reset();
        cleared_.clear();
        PrefsDirTest::TearDown();
    }

    WorkspaceDeps deps() {
        WorkspaceDeps d;
        d.list_contexts = [this] { return contexts; };
        d.demo_snapshot = kube::demo::demo_snapshot;
        // Captures its own share of loads instead of this, so the record stays valid for as long
        // as the callback does.
        d.start_load = [loads = loads](std::string context, bool, kube::SnapshotSender sender,
                                       kube::PreviousRows previous) {
            loads->loads.push_back({std::move(context), std::move(sender), std::move(previous)});
        };
        // Runs last, so a test can replace any dependency set above.
        if (adjust_deps) adjust_deps(d);
        return d;
    }

    gui::TestWindow open(gui::Size size = {1440, 900}, std::optional<PopoutTarget> popout = std::nullopt,
                         bool start = true) {
        t = std::make_unique<gui::TestApp>();
        ui::init_ui(t->app(), true);
        // init is moved into the workspace below, so the window's builder can run only once.
        WorkspaceInit init{std::move(popout), std::nullopt, main_window, deps()};
        auto w = t->open_window(size, [&](gui::Window& window, gui::App& app) {
            ws = app.new_entity<Workspace>(
                [&](gui::Context<Workspace>& cx) { return Workspace::create(window, cx, std::move(init)); });
            return gui::AnyView(ws);
        });
        if (start) ws.update([&](Workspace& x, gui::Context<Workspace>& cx) { x.start(w.window(), cx); });
        t->run_until_parked();
        return w;
    }

    const Workspace& read() { return ws.read(); }
    // The glyph drawn on the card of the live toast titled `title` ("check", "alert-triangle"), after a
    // frame; empty when no such card is drawn.
    std::string drawn_toast_mark(gui::TestWindow& w, std::string_view title) {
        w.draw();
        for (const auto& toast : read().toasts.toasts()) {
            // Toasts on their way out are passed over, so of two with one title the live one is
            // found.
            if (toast.dismissing || toast.title != title) continue;
            for (const auto& n : ui::testing::descendants(w, "kelmo-toast-" + std::to_string(toast.id)))
                if (n.source) return std::filesystem::path(*n.source).stem().string();
        }
        return {};
    }
    template <class F>
    void act(F f) {
        // Pending work is run before returning, so a test may check the results on its next line.
        ws.update([&](Workspace& x, gui::Context<Workspace>& cx) { f(x, cx); });
        t->run_until_parked();
    }

    std::vector<kube::ContextInfo> contexts;
    // False: the window is a popout opened later (not the one opened at start-up).
    bool main_window = true;
    // Extra dependencies (a peer server's calls) set before open().
    std::function<void(WorkspaceDeps&)> adjust_deps;
    std::shared_ptr<FakeLoads> loads = std::make_shared<FakeLoads>();
    std::unique_ptr<gui::TestApp> t;
    gui::Entity<Workspace> ws;

private:
    std::vector<std::unique_ptr<ScopedEnv>> cleared_;
};

}  // namespace kelmo::app::test
