#pragma once
// The settings window's part of the workspace: which page is shown, the
// search, the open dropdown, the look editor and the window's two inputs.
// Opening and closing the window reuse the same record.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/records/app_settings.h"
#include "gui/entity.h"
#include "gui/focus.h"
#include "gui/subscription.h"
#include "ui/input/kelmo_input.h"

namespace kelmo::app {

// The last closing of the look editor: a click on the same row right after
// it must not open the editor again.
struct ClosedLook {
    std::string context;
    std::chrono::nanoseconds at{};  // the app's clock
};

struct SettingsState {
    bool settings_open = false;
    bool settings_page_open = false;
    std::string settings_query;
    std::uint8_t settings_section = 0;  // 0 General ... 8 About
    std::optional<std::string> open_settings_dropdown;
    std::uint64_t dropdown_toggles = 0;  // every trigger click; each opening fades in anew
    // The dropdown last closed by a press outside its menu, and when (the app's clock).
    std::optional<std::pair<std::string, std::chrono::nanoseconds>> dropdown_dismissed;
    // The key binding row recording a keystroke, and its interceptor.
    std::optional<std::string> recording_keybinding;
    gui::Subscription recording_interceptor;
    std::optional<std::string> editing_look;  // the context whose look editor is open
    std::optional<ClosedLook> last_closed_look;
    std::uint64_t settings_generation = 0;
    gui::Entity<ui::input::KelmoInput> settings_search_input;  // "Search"
    gui::Entity<ui::input::KelmoInput> look_name_input;        // "Name"
    gui::FocusHandle settings_focus;
    std::vector<gui::Subscription> subscriptions;
};

}  // namespace kelmo::app
