#pragma once
// The window mode of the desktop program: start-up options read at process
// start, the main window's options, the start-up step on the UI thread and
// the window opener that makes a `Workspace` the root view.
#include <map>
#include <optional>
#include <string_view>
#include <vector>

#include "app/workspace/popout_target.h"
#include "app/workspace/workspace.h"
#include "core/result.h"
#include "gui/window_options.h"

namespace kelmo::gui {
class App;
}

namespace kelmo::app {

struct StartupOptions {
    bool snapshot = false;           // KELMO_SNAPSHOT present, whatever its value
    std::optional<bool> dark;        // KELMO_MODE "dark" / "light", exactly
    std::optional<PopoutTarget> popout;

    static StartupOptions from_env();
};

// The open popout windows by window.
struct PopoutWindows {
    std::map<gui::WindowId, PopoutTarget> windows;
};

// KELMO_SIZE: pieces between lower-case "x" read as decimal numbers; pieces
// that do not read are skipped.
std::vector<double> parse_window_size(std::string_view text);
// Title, size (KELMO_SIZE when it gives exactly two finite, positive
// numbers), minimum size, focus and application id of the main window.
gui::WindowOptions main_window_options(const StartupOptions& options, std::string_view size_text);

// Opens a window whose root view is a new `Workspace`, then starts it.
Result<gui::WindowId> open_workspace_window(gui::App& app, gui::WindowOptions options,
                                            std::optional<PopoutTarget> target,
                                            std::optional<kube::ResourceRow> row, bool main,
                                            const StartupOptions& startup, WorkspaceDeps deps);

// Every window's close: the registry forgets the window; the last one quits.
void handle_window_closed(gui::App& app, gui::WindowId id);

// The application-wide handler of kelmo_workspace::Quit: it ends the application from any window.
void install_quit_handler(gui::App& app);

// The start-up step: toolkit, settings, globals, the quit handler and the main window.
void startup_step(gui::App& app, const StartupOptions& options, WorkspaceDeps deps);

// The whole window mode; returns when the event loop ends.
int run_window_mode(int argc, char** argv);

}  // namespace kelmo::app
