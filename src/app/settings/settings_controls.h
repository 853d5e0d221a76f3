#pragma once
// The controls of settings rows (button, switch, dropdown, key caps) and the
// row and group card views. Clicks reach the workspace through its weak handle.
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/records/settings_row.h"
#include "gui/div.h"

namespace kelmo::gui {
class Window;
class App;
template <class T>
class Context;
}  // namespace kelmo::gui
namespace kelmo::ui {
struct KelmoTheme;
}

namespace kelmo::app {

class Workspace;
using SettingsCx = gui::Context<Workspace>;

using SettingsButtonHandler = std::function<void(Workspace&, gui::Window&, SettingsCx&)>;
using SettingsSwitchHandler = std::function<void(Workspace&, bool, gui::Window&, SettingsCx&)>;

// "set-btn-" + id, the secondary text button.
gui::AnyElement settings_button(const std::string& id, std::string label, std::string_view icon,
                                SettingsButtonHandler handler, SettingsCx& cx);
// "set-sw-" + id; a click sends the opposite of `on`, the value it was drawn with.
gui::AnyElement settings_switch(const std::string& id, bool on, SettingsSwitchHandler handler, gui::Window& window,
                                SettingsCx& cx);

// One option of a dropdown: its label and what choosing it does.
struct SettingsOption {
    std::string label;
    bool selected = false;
    std::function<void(Workspace&, gui::Window&, SettingsCx&)> choose;
};
// One row of a dropdown's menu: no icon or shortcut, the check mark when selected.
gui::Div settings_menu_row(gui::ElementId id, std::string label, bool selected, const ui::KelmoTheme& theme);
// The trigger "set-dd-" + id showing `current`, and while open the menu
// "set-menu-" + id with rows "set-" + id + "-" + index, drawn above the window.
gui::AnyElement settings_dropdown(Workspace& ws, const std::string& id, std::string current,
                                  std::vector<SettingsOption> options, gui::Window& window, SettingsCx& cx);
// A typed dropdown: options, their labels and the setter.
template <class T, class Label, class Set>
gui::AnyElement settings_dropdown_of(Workspace& ws, const std::string& id, const T& current,
                                     const std::vector<T>& values, Label label, Set set, gui::Window& window,
                                     SettingsCx& cx) {
    std::vector<SettingsOption> options;
    for (const T& v : values)
        options.push_back(SettingsOption{std::string(label(v)), v == current,
                                         [v, set](Workspace& w, gui::Window& win, SettingsCx& c) { set(w, v, win, c); }});
    return settings_dropdown(ws, id, std::string(label(current)), std::move(options), window, cx);
}

// A paint-only child that, for at most 1.2 s after the window's latest press
// inside its parent's bounds and until the window forgets that press, paints
// them in `color` with corners of `radius_px` (scaled with the rem size).
// Its parent must be relatively positioned.
gui::AnyElement press_flash(gui::Hsla color, float radius_px);

// One key of a shortcut as a small cap ("Ctrl", "K").
gui::Div key_cap(std::string text, const ui::KelmoTheme& theme);

// One group of a page as a card under its heading.
gui::AnyElement settings_group_card(SettingsGroup group, bool narrow, const ui::KelmoTheme& theme);

}  // namespace kelmo::app
