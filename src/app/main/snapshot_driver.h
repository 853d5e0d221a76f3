#pragma once
// Snapshot mode: once the workspace has its data (or the wait ran out), the
// staged overrides are applied, the window is redrawn and saved to the path of
// KELMO_SNAPSHOT, one line reports the outcome on standard error, and the
// application quits.
#include <cstdint>
#include <optional>
#include <string>

#include "app/workspace/popout_target.h"
#include "core/result.h"
#include "core/task.h"

namespace kelmo::gui {
class Window;
template <class T>
class Context;
}  // namespace kelmo::gui

namespace kelmo::app {

class Workspace;

struct SnapshotDriverConfig {
    std::string path;
    std::uint64_t delay_ms = 1400;
    bool loading = false;  // KELMO_SNAPSHOT_LOADING: wait for the delay only
    std::optional<std::uint64_t> inspect;
    InspectorTab tab = 0;
    bool palette = false;

    static constexpr std::uint64_t kPollMs = 120;
    static constexpr std::uint64_t kLongestWaitMs = 9000;
    static constexpr std::uint64_t kSettleMs = 650;        // after the overrides
    static constexpr std::uint64_t kRedrawSettleMs = 180;  // after the forced redraw
};
// KELMO_SNAPSHOT_DELAY_MS, KELMO_SNAPSHOT_LOADING, KELMO_INSPECT, KELMO_TAB, KELMO_PALETTE.
SnapshotDriverConfig snapshot_driver_config(std::string path);

// The driver's readiness test, every poll: on the .kelmo forwards page with no
// forward yet it first forwards the first four Services; then ready is the
// SSH side's start-up load done in SSH mode, else no snapshot loading.
bool snapshot_readiness(Workspace& w, gui::Context<Workspace>& cx);

// Whether the capture may happen `elapsed_ms` after the start.
bool snapshot_capture_due(const SnapshotDriverConfig& config, bool ready, std::uint64_t elapsed_ms);

// The window's current frame at physical pixels, opaque, in the format the
// extension names. The snapshot's capture creates missing parent folders
// first; a script's "shot" does not (a missing folder is its failure line).
enum class MissingFolders { Create, Fail };
Status capture_window_image(gui::Window& window, const std::string& path, MissingFolders folders = MissingFolders::Create);
// "KELMO_SNAPSHOT saved: <path>" or "KELMO_SNAPSHOT error: <message: causes>".
std::string snapshot_report_line(const std::string& path, const Status& outcome);

core::JoinHandle<> start_snapshot_driver(gui::Window& window, gui::Context<Workspace>& cx, std::string path);

}  // namespace kelmo::app
