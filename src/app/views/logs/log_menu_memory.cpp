/*
 * Decides which logs menu is open after a trigger click or an outside press. The press goes
 * through dismiss_log_menu, which notes the menu and the time; a click on a trigger then reaches
 * toggle_log_menu, which uses up that note. The notes live in an app global keyed by workspace
 * entity.
 */
#include "app/views/logs/log_menu_memory.h"

#include "app/workspace/workspace.h"
#include "gui/app.h"
#include "gui/context.h"

namespace kelmo::app {

LogsMenu toggled_log_menu(LogsMenu open, LogsMenu menu, LogMenuMemory& memory, std::chrono::nanoseconds now) {
    // Taken out on every toggle, so one outside press can hold back one click at most.
    auto record = std::exchange(memory.closed, std::nullopt);
    LogsMenu next = open == menu ? LogsMenu::None : menu;
    if (record && record->first == menu && open != menu) {
        // A clock reading before the record counts as no time passed. Closed at 1000 ms, a click
        // at 1249 stays shut and one at 1250 opens.
        const auto since = now > record->second ? now - record->second : std::chrono::nanoseconds(0);
        // The press that just closed this menu does not reopen it (any other menu closes too).
        if (std::chrono::duration_cast<std::chrono::milliseconds>(since) < kLogMenuReopenGuard) next = LogsMenu::None;
    }
    if (next != LogsMenu::None) ++memory.generation;
    return next;
}

LogMenuMemory& log_menu_memory(gui::App& app, gui::EntityId workspace) {
    if (!app.has_global<LogMenuMemories>()) app.set_global(LogMenuMemories{});
    auto& all = app.global<LogMenuMemories>().by_workspace;
    auto [it, made] = all.try_emplace(workspace);
    // Registered only when the entry is new, which keeps it to one observer per entry.
    if (made) {
        // The record goes with its window's workspace.
        app.observe_release(workspace, [&app, workspace] {
            if (auto* memories = app.try_global<LogMenuMemories>()) memories->by_workspace.erase(workspace);
        }).detach();
    }
    return it->second;
}

// Only looks: a workspace without a record reads 0 and gets none.
std::uint64_t log_menu_generation(gui::App& app, gui::EntityId workspace) {
    const auto* all = app.try_global<LogMenuMemories>();
    if (!all) return 0;
    auto it = all->by_workspace.find(workspace);
    return it == all->by_workspace.end() ? 0 : it->second.generation;
}

void toggle_log_menu(Workspace& ws, LogsMenu menu, WorkspaceCx& cx) {
    ws.dock.open_logs_menu = toggled_log_menu(ws.dock.open_logs_menu, menu, log_menu_memory(cx.app(), cx.entity_id()), cx.app().now());
    cx.notify();
}

void dismiss_log_menu(Workspace& ws, WorkspaceCx& cx) {
    const LogsMenu was = std::exchange(ws.dock.open_logs_menu, LogsMenu::None);
    if (was != LogsMenu::None) log_menu_memory(cx.app(), cx.entity_id()).closed = std::pair{was, cx.app().now()};
    cx.notify();
}

}  // namespace kelmo::app
