#pragma once
// The open and close protocol of the logs panel's menus: each opening
// counts (its fade starts afresh), and a menu closed by a press outside it
// is remembered so the click that follows on its own trigger within 250 ms
// does not open it again.
#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <utility>

#include "app/records/dock_state.h"
#include "gui/entity.h"

namespace kelmo::gui {
class App;
template <class T>
class Context;
}

namespace kelmo::app {

class Workspace;

inline constexpr std::chrono::milliseconds kLogMenuReopenGuard{250};

struct LogMenuMemory {
    std::optional<std::pair<LogsMenu, std::chrono::nanoseconds>> closed;  // by a press outside, and when
    std::uint64_t generation = 0;                                          // openings so far
};

// One per workspace window, by its entity.
struct LogMenuMemories {
    std::map<gui::EntityId, LogMenuMemory> by_workspace;
};

// The menu open after a click on the trigger of `menu`.
LogsMenu toggled_log_menu(LogsMenu open, LogsMenu menu, LogMenuMemory& memory, std::chrono::nanoseconds now);
LogMenuMemory& log_menu_memory(gui::App& app, gui::EntityId workspace);
std::uint64_t log_menu_generation(gui::App& app, gui::EntityId workspace);
void toggle_log_menu(Workspace& ws, LogsMenu menu, gui::Context<Workspace>& cx);
// A press outside the open menu's panel.
void dismiss_log_menu(Workspace& ws, gui::Context<Workspace>& cx);

}  // namespace kelmo::app
