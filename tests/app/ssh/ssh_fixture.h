#pragma once
// An SSH workspace in a headless window over a fresh data folder. `draw`
// renders whatever the test asks of the workspace (the whole workspace by
// default), so single frames and pieces can be laid out alone.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/prefs_fixture.h"
#include "app/ssh/ssh_workspace.h"
#include "app/ssh/tasks/standing_tasks.h"
#include "app/workspace/key_bindings.h"
#include "ssh/sshd_fixture.h"
#include "gui/context.h"
#include "gui/gui.h"
#include "gui/test_app.h"
#include "ui/embedded_assets.h"
#include "ui/init_ui.h"
#include "ui/theme.h"

namespace kelmo::app::test {

using SshPiece = std::function<gui::AnyElement(SshWorkspace&, gui::Window&, gui::Context<SshWorkspace>&)>;

struct SshHarness {
    gui::Entity<SshWorkspace> ws;
    std::shared_ptr<SshPiece> piece;
    // Stands in for the main window's root view: the demo's steps each frame, then the piece asked for.
    gui::AnyElement render(gui::Window& window, gui::Context<SshHarness>&) {
        ws.update([&](SshWorkspace& s, gui::Context<SshWorkspace>& c) { s.apply_demo_state(window, c); });
        if (!*piece) return gui::AnyElement(ws);
        return ws.update([&](SshWorkspace& s, gui::Context<SshWorkspace>& c) { return (*piece)(s, window, c); });
    }
};

// A press on a control that is not drawn yet waits for the next frame, 16 ms on, as on screen: a sheet opened by
// the last click shows from that frame.
class SshTestWindow : public gui::TestWindow {
public:
    SshTestWindow(gui::TestWindow w, gui::TestApp& app) : gui::TestWindow(w), app_(&app) {}
    void click(std::string_view id_path, int click_count = 1) {
        app_->run_until_parked();
        if (!bounds(id_path)) {
            app_->advance(std::chrono::milliseconds(16));
            window().refresh();
            draw();
        }
        gui::TestWindow::click(id_path, click_count);
    }

private:
    gui::TestApp* app_;
};

class SshWorkspaceTest : public PrefsDirTest {
protected:
    void TearDown() override {
        w.reset();
        ws = {};
        t.reset();
        PrefsDirTest::TearDown();
    }

    void open(gui::Size size = {1000, 700}, SshPiece p = {}) {
        t = std::make_unique<gui::TestApp>(std::make_shared<ui::EmbeddedAssets>());
        ui::init_ui(t->app(), true);
        install_key_bindings(t->app(), {});
        if (before_window) before_window(t->app());
        *piece = std::move(p);
        w.emplace(t->open_window(size, [&](gui::Window& window, gui::App& app) {
            ws = app.new_entity<SshWorkspace>(
                [&](gui::Context<SshWorkspace>& cx) { return SshWorkspace::create(window, cx); });
            ws.update([](SshWorkspace& s, gui::Context<SshWorkspace>& cx) { s.apply_startup_view(cx); });
            return gui::AnyView(app.new_entity<SshHarness>(SshHarness{ws, piece}));
        }), *t);
        t->run_until_parked();
        w->draw();
    }
    template <class F>
    auto act(F f) {
        auto r = ws.update([&](SshWorkspace& s, gui::Context<SshWorkspace>& cx) { return f(s, w->window(), cx); });
        t->run_until_parked();
        return r;
    }
    void redraw() {
        w->window().refresh();
        w->draw();
    }
    // One frame 16 ms after the last.
    void frame() {
        t->advance(std::chrono::milliseconds(16));
        redraw();
    }
    // Lets every running tween finish.
    void settle() {
        t->advance(std::chrono::milliseconds(400));
        redraw();
    }
    // Saves an item into the vault the workspace saves to and reloads the lists.
    vault::Uuid save(vault::VaultItem item) {
        return act([&](SshWorkspace& s, gui::Window&, gui::Context<SshWorkspace>&) {
            auto id = s.vault->save_item_blocking(std::nullopt, *s.target_vault(), std::move(item));
            EXPECT_TRUE(id);
            s.reload_from_vault();
            return id ? *id : vault::Uuid{};
        });
    }
    // A host in the vault for this sshd on 127.0.0.1, signing in with its authorised key, the server's key
    // trusted.
    vault::Uuid host_on_sshd(const ssh::test::Sshd& sshd, std::string label = "loop") {
        vault::SshKey k;
        k.label = "test key";
        k.private_key = sshd.private_key("ed25519");
        const vault::Uuid key = save(k);
        auto kh = sshd.known_host();
        save(vault::KnownHost{ssh::target_label("127.0.0.1", sshd.port()), kh.key_type, kh.public_key, "", std::nullopt});
        vault::Host h;
        h.label = std::move(label);
        h.address = "127.0.0.1";
        h.port = sshd.port();
        h.username = sshd.user();
        h.key = key;
        return save(h);
    }
    // Restarts the standing tasks over the workspace's current vault handle (a test's swapped-in one trusting
    // the test service), so the vault watcher follows it as it follows the vault the workspace opened.
    void watch_current_vault() {
        act([](SshWorkspace& s, gui::Window&, gui::Context<SshWorkspace>& cx) {
            s.standing_tasks.abort_all();
            s.standing_started = false;
            start_standing_tasks(s, cx);
            return 0;
        });
    }
    // The workspace's notices land in `into` while the returned subscription lives.
    auto collect_notices(std::vector<std::string>& into) {
        return t->app().subscribe_raw(ws.id(), typeid(SshNotice),
                                      [&into](const void* e) { into.push_back(static_cast<const SshNotice*>(e)->text); });
    }
    const SshWorkspace& read() { return ws.read(); }
    const ui::KelmoTheme& theme() { return ui::KelmoTheme::global(t->app()); }

    std::unique_ptr<gui::TestApp> t;
    gui::Entity<SshWorkspace> ws;
    std::shared_ptr<SshPiece> piece = std::make_shared<SshPiece>();
    // Runs on the fresh app before the window opens (the app's start-up steps).
    std::function<void(gui::App&)> before_window;
    std::optional<SshTestWindow> w;
};

}  // namespace kelmo::app::test
