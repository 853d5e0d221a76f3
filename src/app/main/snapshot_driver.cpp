#include "app/main/snapshot_driver.h"

#include <QImage>
#include <QImageWriter>
#include <QString>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>

#include "app/main/dock_overrides.h"
#include "app/records/env_overrides.h"
#include "app/ssh/ssh_workspace.h"
#include "app/workspace/workspace.h"
#include "core/sleep.h"
#include "gui/async_app.h"
#include "gui/context.h"
#include "gui/window.h"

namespace kelmo::app {

using std::chrono::milliseconds;

SnapshotDriverConfig snapshot_driver_config(std::string path) {
    SnapshotDriverConfig c;
    c.path = std::move(path);
    if (auto d = env_value("KELMO_SNAPSHOT_DELAY_MS"))
        if (auto ms = parse_decimal_u64(*d)) c.delay_ms = *ms;
    c.loading = env_present("KELMO_SNAPSHOT_LOADING");
    if (auto i = env_value("KELMO_INSPECT")) c.inspect = parse_decimal_u64(*i);
    if (auto t = env_value("KELMO_TAB")) c.tab = inspector_tab_from_name(*t);
    if (c.tab == 4) c.tab = 0;  // instances are not offered to KELMO_TAB
    c.palette = env_is("KELMO_PALETTE", "1");
    return c;
}

bool snapshot_capture_due(const SnapshotDriverConfig& config, bool ready, std::uint64_t elapsed_ms) {
    if (ready || config.loading) return elapsed_ms >= config.delay_ms;
    return elapsed_ms >= std::max(config.delay_ms, SnapshotDriverConfig::kLongestWaitMs);
}

Status capture_window_image(gui::Window& window, const std::string& path, MissingFolders folders) {
    QImage frame = window.capture();
    if (frame.width() <= 0 || frame.height() <= 0) return Error("window has no area");
    QImage image = frame.convertToFormat(QImage::Format_RGBX8888);
    std::error_code ignored;
    const auto parent = std::filesystem::path(path).parent_path();
    if (folders == MissingFolders::Create && !parent.empty()) std::filesystem::create_directories(parent, ignored);
    QImageWriter writer(QString::fromStdString(path));
    if (!writer.write(image)) return Error(writer.errorString().toStdString());
    return {};
}

std::string snapshot_report_line(const std::string& path, const Status& outcome) {
    if (outcome) return "KELMO_SNAPSHOT saved: " + path + "\n";
    return "KELMO_SNAPSHOT error: " + outcome.error().chain() + "\n";
}

bool snapshot_readiness(Workspace& w, gui::Context<Workspace>& cx) {
    // The .kelmo forwards page shows something: forwards of the first four Services.
    if (!w.loading && w.view == kube::ResourceKind::KelmoForwards && w.kelmo_forwards.rows().empty()) {
        const auto services = w.snapshot.rows(kube::ResourceKind::Services);
        for (std::size_t i = 0; i < services.size() && i < 4; ++i)
            w.forward_resource(cx, kube::ResourceKind::Services, services[i].object);
    }
    if (w.ssh_mode) return w.ssh_workspace.read().ready;
    // A mesh is ready once every cluster has answered: the row KELMO_INSPECT
    // names is counted in the whole table.
    const bool mesh_landed =
        w.mesh_contexts.size() < 2 || w.mesh.snapshots.size() + w.mesh.errors.size() >= w.mesh_contexts.size();
    return !w.loading && mesh_landed;
}

core::JoinHandle<> start_snapshot_driver(gui::Window& window, gui::Context<Workspace>& cx, std::string path) {
    const gui::WindowId window_id = window.id();
    return cx.spawn([config = snapshot_driver_config(std::move(path)), window_id](
                        gui::WeakEntity<Workspace> self, gui::AsyncApp async) -> core::Task<> {
        gui::App* app = async.get();
        if (!app) co_return;
        const auto start = app->now();
        for (;;) {
            co_await core::sleep_for(milliseconds(SnapshotDriverConfig::kPollMs));
            // A workspace that is gone counts as ready.
            const bool ready = self.update([](Workspace& w, gui::Context<Workspace>& c) {
                                       return snapshot_readiness(w, c);
                                   }).value_or(true);
            app = async.get();
            if (!app) co_return;
            const auto elapsed =
                std::chrono::duration_cast<milliseconds>(app->now() - start).count();
            if (snapshot_capture_due(config, ready, static_cast<std::uint64_t>(std::max<std::int64_t>(elapsed, 0))))
                break;
        }
        app = async.get();
        if (!app) co_return;
        (void)app->update_window(window_id, [&](gui::Window& win, gui::App&) {
            (void)self.update([&](Workspace& w, gui::Context<Workspace>& c) {
                apply_snapshot_overrides(w, SnapshotStart{config.inspect, config.tab, config.palette}, win, c);
            });
        });
        co_await core::sleep_for(milliseconds(SnapshotDriverConfig::kSettleMs));
        app = async.get();
        if (!app) co_return;
        // A frame drawn afresh, then time for it to reach the window, so the
        // picture is never of a frame half built.
        (void)app->update_window(window_id, [](gui::Window& w, gui::App&) { w.refresh(); });
        co_await core::sleep_for(milliseconds(SnapshotDriverConfig::kRedrawSettleMs));
        gui::App* a = async.get();
        if (!a) co_return;
        // A window closed before the capture still gets the error line and the
        // quit: the run serves scripts, and one that never ends is worse.
        Status outcome = Error("the window is gone");
        (void)a->update_window(window_id, [&](gui::Window& w, gui::App&) { outcome = capture_window_image(w, config.path); });
        const std::string line = snapshot_report_line(config.path, outcome);
        std::fwrite(line.data(), 1, line.size(), stderr);
        std::fflush(stderr);
        a->quit();
    });
}

}  // namespace kelmo::app
