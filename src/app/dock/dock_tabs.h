#pragma once
// The bottom dock's tabs: local shells, plugin runs in a terminal and
// background plugin runs with their captured output, plus the strip's drag
// and the tabs animating out. The workspace holds one (DockState::tabs).
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "gui/entity.h"
#include "gui/focus.h"
#include "gui/subscription.h"
#include "platform/pty.h"
#include "ui/terminal/ghostty_terminal.h"

namespace kelmo::app {

struct DockCommand {
    std::string key;  // a plugin's name, or kShellTabKey
    std::string title;
    std::string command_line;
    std::string program;
    std::vector<std::string> args;
    std::vector<std::pair<std::string, std::string>> env;
    bool background = false;
    bool replace_existing = false;
};

inline constexpr std::string_view kShellTabKey = "kelmo:shell";

struct DockTabStatus {
    enum class Kind : std::uint8_t { Running, Failed, Exited };
    Kind kind = Kind::Running;
    std::string message;              // Failed
    std::optional<std::uint32_t> code;  // Exited; none: ended by a signal
    static DockTabStatus running() { return {}; }
    static DockTabStatus failed(std::string m) { return {Kind::Failed, std::move(m), std::nullopt}; }
    static DockTabStatus exited(std::optional<std::uint32_t> c) { return {Kind::Exited, {}, c}; }
};

struct DockTerminalBody {
    gui::Entity<ui::terminal::GhosttyTerminal> view;
    std::optional<platform::PluginPty> pty;  // none when the start failed
    gui::Subscription events;
};

struct DockOutputBody {
    std::string output;  // received lines, each with "\n"
};

struct DockTab {
    std::string key, title, command_line;
    DockTabStatus status;
    std::uint64_t id = 0;
    std::variant<DockTerminalBody, DockOutputBody> body;

    bool terminal() const { return std::holds_alternative<DockTerminalBody>(body); }
};

struct DockDrag {
    std::uint64_t tab = 0;
    float grab = 0;  // px from the tab's left edge when the drag started
    float left = 0;  // the dragged tab's left edge now, px
};

struct ClosingDockTab {
    std::string title;
    std::uint64_t id = 0;
    float width = 0;
    float left = 0;
    bool terminal = false;
};

struct DockTabs {
    std::vector<DockTab> tabs;
    std::uint64_t last_id = 0;
    std::size_t active = 0;  // may be past the end: readers clamp it
    bool collapsed = false;
    std::optional<DockDrag> drag;
    std::vector<ClosingDockTab> closing;
    // A new terminal tab's view, focused at the next render.
    std::optional<gui::FocusHandle> focus_pending;

    // The index the dock shows as active; none without tabs.
    std::optional<std::size_t> active_index() const;
    DockTab* find(std::uint64_t id);
};

// Strip geometry, px at the 16 px rem.
inline constexpr float kDockTabGap = 2;
// clamp(6.6 × code points + 74, 112, 240).
float dock_tab_width(std::string_view title);
// The left edge of the tab at `index` (the slots before it).
float dock_tab_left(const DockTabs& d, std::size_t index);
// The sum of all slots.
float dock_strip_total(const DockTabs& d);

// Removes the tab (recording it as closing), ends a drag of it and keeps the
// active tab where it was; false when no tab has the id. The caller drops
// the returned tab, which ends its process.
std::optional<DockTab> take_dock_tab(DockTabs& d, std::uint64_t id);
bool begin_dock_drag(DockTabs& d, std::uint64_t id, float grab);
// The drag's new left edge x: clamped into the strip, the tab moved to the
// place its centre passed; the active tab stays the same tab. False when no
// drag ran (a drag whose tab is gone ends here).
bool drag_dock_tab(DockTabs& d, float x);

}  // namespace kelmo::app
