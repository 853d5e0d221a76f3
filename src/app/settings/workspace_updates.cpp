/*
 * Drives updates through one status value on the workspace, which also decides whether a new check
 * may start. A timer or a manual request starts the check on the background executor, and its
 * events return through a channel to a task that updates the status. A ready update leaves its
 * folder in the updater, where a click or the quit hook picks it up to install. A relaunch is only
 * noted then; relaunch_if_requested must run after the event loop to carry it out.
 */
#include "app/settings/workspace_updates.h"

#include <cstdio>
#include <mutex>
#include <optional>

#include "app/updates/update_install.h"
#include "app/updates/update_version.h"
#include "app/workspace/workspace.h"
#include "core/executor.h"
#include "core/sleep.h"
#include "gui/async_app.h"
#include "gui/context.h"

namespace kelmo::app {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

constexpr auto kFirstCheck = 8s;
constexpr auto kCheckEvery = 4h;

void stderr_line(const std::string& text) { std::fprintf(stderr, "kelmo update: %s\n", text.c_str()); }

// The one relaunch a "Restart to update" asks for, carried out after the
// event loop has ended.
struct RelaunchRequest {
    std::mutex mutex;
    std::optional<fs::path> root;
};
RelaunchRequest& relaunch_request() {
    static RelaunchRequest r;
    return r;
}

core::Task<> follow_update_check(gui::WeakEntity<Workspace> self, core::Receiver<UpdateEvent> rx, bool manual) {
    while (auto event = co_await rx.recv()) {
        // Only Downloading is followed by another event, so any other kind ends the loop, as does
        // a closed channel or a workspace that is gone.
        const bool more = std::holds_alternative<UpdateEvent::Downloading>(event->value);
        const bool alive =
            self.update([&](Workspace& w, WorkspaceCx& c) { handle_update_event(w, c, *event, manual); });
        if (!alive || !more) co_return;
    }
}

}  // namespace

// A background check (manual false) gives up silently where a manual one explains itself in a
// toast. Once an update is ready, no further check starts while that status stands.
void check_for_updates(Workspace& ws, WorkspaceCx& cx, bool manual) {
    auto& u = ws.updater;
    if (u.status.busy()) {
        if (manual) ws.show_toast(cx, "Already checking for updates");
        return;
    }
    if (const auto* ready = std::get_if<UpdateStatus::Ready>(&u.status.value)) {
        if (manual) ws.show_toast(cx, "Kelmo " + ready->version + " is ready. Restart to update.");
        return;
    }
    auto dir = update_install_dir(u.program);
    if (!dir) {
        if (manual) ws.show_error_toast(cx, dir.error().message());
        return;
    }
    u.status.value = UpdateStatus::Checking{};
    if (manual) ws.show_toast(cx, "Checking for updates\u2026");
    cx.notify();
    UpdateCheckOptions o{u.feed_url, dir->parent_path(), u.cache_dir, u.public_key, u.ca_pem};
    auto [tx, rx] = core::channel<UpdateEvent>();
    // Runs to its end even when the window goes; its last event is dropped then.
    core::spawn(core::background_executor(), run_update_check(std::move(o), std::move(tx))).detach();
    cx.spawn([rx = std::move(rx), manual](gui::WeakEntity<Workspace> self, gui::AsyncApp) mutable {
          return follow_update_check(std::move(self), std::move(rx), manual);
      }).detach();
}

// A background check shows a toast only for Ready; being up to date passes quietly, and a failure
// reaches just the status and stderr.
void handle_update_event(Workspace& ws, WorkspaceCx& cx, const UpdateEvent& event, bool manual) {
    auto& u = ws.updater;
    std::visit(
        [&](const auto& e) {
            using E = std::decay_t<decltype(e)>;
            if constexpr (std::is_same_v<E, UpdateEvent::Downloading>) {
                u.status.value = UpdateStatus::Downloading{e.version};
            } else if constexpr (std::is_same_v<E, UpdateEvent::UpToDate>) {
                u.status.value = UpdateStatus::UpToDate{};
                if (manual) ws.show_toast(cx, "Kelmo " + current_version() + " is up to date");
            } else if constexpr (std::is_same_v<E, UpdateEvent::Ready>) {
                u.status.value = UpdateStatus::Ready{e.version};
                stderr_line(e.version + " staged at " + e.folder.string());
                u.staged = e.folder;
                ws.show_toast(cx, "Kelmo " + e.version + " is ready. Restart to update.");
            } else {
                u.status.value = UpdateStatus::Failed{e.message};
                stderr_line(e.message);
                if (manual) ws.show_error_toast(cx, "Couldn't update: " + e.message);
            }
        },
        event.value);
    cx.notify();
}

// Checks start about 8 s, 4 h 8 s and 8 h 8 s after this call, without waiting for the previous
// one to finish. The task is stored rather than detached so that set_auto_update can replace it.
void start_update_checks(Workspace& ws, WorkspaceCx& cx) {
    ws.update_checks = cx.spawn([](gui::WeakEntity<Workspace> self, gui::AsyncApp) -> core::Task<> {
        co_await core::sleep_for(kFirstCheck);
        for (;;) {
            if (!self.update([](Workspace& w, WorkspaceCx& c) { check_for_updates(w, c, false); })) co_return;
            co_await core::sleep_for(kCheckEvery);
        }
    });
}

void set_auto_update(Workspace& ws, WorkspaceCx& cx, bool on) {
    ws.settings.auto_update = on;
    ws.settings_state.open_settings_dropdown.reset();
    ws.settings.save();
    if (!on) ws.update_checks = {};
    else if (ws.updater.enabled && ws.update_checks.is_finished()) start_update_checks(ws, cx);
    cx.notify();
}

// On Linux the install is one atomic link swap, so it runs here in the click
// instead of in a separate installer that waits for this process to end; the
// relaunch follows once the event loop is over.
Status apply_update(Workspace& ws, gui::App&, bool relaunch) {
    // Taking the path out means a staged folder is used once: after a click has installed it, the
    // quit hook still sees Ready, but gets an error here and discards it.
    auto staged = std::exchange(ws.updater.staged, std::nullopt);
    if (!staged) return Error("No update is ready");
    auto dir = update_install_dir(ws.updater.program);
    if (!dir) return Error(dir.error().message());
    const fs::path root = dir->parent_path();
    if (!staged->has_parent_path()) return Error("The staged update has no folder");
    // A staged folder named 1.4.0 logs to 1.4.0/install.log under the cache directory.
    const fs::path log = ws.updater.cache_dir / staged->filename() / "install.log";
    if (auto done = install_update(root, *staged, log); !done) return done;
    if (relaunch) {
        auto& r = relaunch_request();
        std::lock_guard lock(r.mutex);
        r.root = root;
    }
    return {};
}

// The hook holds the workspace weakly, so it does nothing if the workspace is already gone. It
// installs without asking for a relaunch.
void install_update_on_quit(Workspace&, WorkspaceCx& cx) {
    cx.app()
        .on_quit([weak = cx.weak_entity()](gui::App& app) {
            weak.update([&](Workspace& w, WorkspaceCx&) {
                if (std::holds_alternative<UpdateStatus::Ready>(w.updater.status.value))
                    (void)apply_update(w, app, false);
            });
        })
        .detach();
}

void relaunch_if_requested() {
    std::optional<fs::path> root;
    {
        auto& r = relaunch_request();
        std::lock_guard lock(r.mutex);
        // Emptying the request makes a second call do nothing, and the inner block frees the lock
        // before the relaunch begins.
        root = std::exchange(r.root, std::nullopt);
    }
    if (!root) return;
    if (auto failed = relaunch_current(*root); !failed) stderr_line(failed.error().chain());
}

}  // namespace kelmo::app
