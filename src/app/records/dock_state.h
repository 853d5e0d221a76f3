#pragma once
// The bottom dock's record in the workspace, with the logs panel's state:
// the log view, the open logs menu and the panel's log fields.
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "app/records/log_view.h"
#include "core/task.h"

namespace kelmo::app {

struct DockTabs;          // app/dock/dock_tabs.h
struct DockConfirmState;  // app/dock/dock_confirm.h
struct PluginState;       // app/plugins/plugin_watch.h

// The popup of the logs panel that is open.
enum class LogsMenu : std::uint8_t { None, Containers, Since, More };

struct DockState {
    LogView logs;
    LogsMenu open_logs_menu = LogsMenu::None;
    // Feeds the current request's batches; replacing it stops the old feed.
    core::JoinHandle<> log_task;
    bool logs_loading = false;
    bool log_previous = false;
    // The search row is asked to show (its animation follows).
    bool log_search_open = false;
    std::chrono::steady_clock::time_point started_at;
    // The terminal and output tabs with their strip motion; made on first use
    // (dock_tabs.h), so this header stays free of the terminal machinery.
    std::shared_ptr<DockTabs> tabs;
    // The pending confirmation card (dock_confirm.h).
    std::shared_ptr<DockConfirmState> confirm;
    // The k9s plugins and hotkeys with their file watch (plugins/plugin_watch.h);
    // read on first use, so opening a window never waits on the k9s folder.
    std::shared_ptr<PluginState> plugins;

    // The dock as a window starts.
    static DockState create();
};

}  // namespace kelmo::app
