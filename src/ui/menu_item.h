#pragma once
// One row of a floating menu or popover, drawn from a MenuItem record the
// caller builds each frame; the caller attaches the click handler to the
// returned row (it carries the item's id) and closes the menu.
#include <optional>
#include <string>

#include "gui/color.h"
#include "gui/div.h"
#include "gui/element.h"
#include "gui/element_id.h"

namespace kelmo::ui {

struct KelmoTheme;

// What a row shows at its right end, before `trailing_element` and the check.
struct MenuTrailing {
    enum class Kind { None, Hint, Detail, Submenu, External };
    Kind kind = Kind::None;
    std::string text;  // Hint and Detail

    // A short text such as a key binding; never cut.
    static MenuTrailing hint(std::string text) { return {Kind::Hint, std::move(text)}; }
    // A detail cut to one line at 9.375 rem.
    static MenuTrailing detail(std::string text) { return {Kind::Detail, std::move(text)}; }
    static MenuTrailing submenu() { return {Kind::Submenu, {}}; }
    // An arrow marking a link that leaves the program.
    static MenuTrailing external() { return {Kind::External, {}}; }
};

struct MenuItem {
    MenuTrailing trailing;
    gui::ElementId id;
    std::string label;
    std::optional<std::string> icon;  // for icon_or_logo, so "logo:" names work
    gui::AnyElement leading;           // empty: none; drawn in a 15 px box
    gui::AnyElement trailing_element;  // empty: none
    std::optional<gui::Hsla> icon_color;  // none: the row's ink
    std::optional<gui::Hsla> label_color;  // none: the row's ink
    bool check_mark = false;
    bool destructive = false;  // a red row
    bool disabled = false;     // faded, no hover feedback
    bool selected = false;     // the current choice: hover background kept on
};

// Row colours derived from the theme; exposed for the tests and the hover
// fill of callers that draw their own rows.
struct MenuItemColors {
    gui::Hsla ink, faint, chevron, hover, pressed;
    std::optional<gui::Hsla> background;
    int label_weight = 400;
};
MenuItemColors menu_item_colors(bool destructive, const KelmoTheme& theme);

gui::Div menu_item(MenuItem item, const KelmoTheme& theme);
// The larger, always dark row of the profile menu.
gui::Div profile_menu_item(MenuItem item);
// The thin line between groups of rows.
gui::Div menu_separator(const KelmoTheme& theme);

}  // namespace kelmo::ui
