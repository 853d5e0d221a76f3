#pragma once
// The bottom dock's record in the workspace, with its logs panel: the log
// list, the logs options, the log target and the open logs menu.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "gui/list.h"
#include "kube/resource_kind.h"

namespace kelmo::app {

// The popup of the logs panel that is open.
enum class LogsMenu : std::uint8_t { None, Containers, Since, More };

// The object whose logs the panel shows.
struct LogTarget {
    kube::ResourceKind kind = kube::ResourceKind::Pods;
    std::string name;
    bool several_containers = false;
};

struct DockState {
    // Anchored at the bottom, so the newest line stays in view.
    gui::ListState log_list{0, gui::ListAlignment::Bottom, 600};
    std::uint8_t lines_per_container = 1;     // index into "100", "500", "1k", "5k", all
    std::optional<std::uint8_t> since_range;  // index into "1m", "5m", "15m", "1h", "6h"; none is no limit
    bool wrap = false;
    bool regex = false;
    bool only_matching = true;
    LogTarget log_target;
    LogsMenu open_logs_menu = LogsMenu::None;
    // Asked once when the dock is made; the forwards refresh it later.
    bool kelmo_names_ready = false;
    std::chrono::steady_clock::time_point started_at;

    // The dock as a window starts.
    static DockState create();
};

}  // namespace kelmo::app
