#pragma once
// One row of the settings window (a setting or an action with its control),
// the nine sections the rows belong to, and the search over them.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "gui/element.h"

namespace kelmo::app {

using SettingsSection = std::uint8_t;

namespace settings_section {
inline constexpr SettingsSection General = 0, Appearance = 1, Keybindings = 2, Clusters = 3, Logs = 4,
                                 Terminal = 5, Connections = 6, Account = 7, About = 8;
inline constexpr std::size_t kCount = 9;
}  // namespace settings_section

// "General" ... "About"; an unknown value gives "".
std::string_view settings_section_name(SettingsSection section);
// The section list's icon of a section.
std::string_view settings_section_icon(SettingsSection section);
// A section by its name as shown ("Appearance"); case matters.
std::optional<SettingsSection> settings_section_by_name(std::string_view name);
// A page named by its label or short name ("Ssh"), ASCII case ignored.
std::optional<SettingsSection> settings_page_from_name(std::string_view value);

struct SettingsRow {
    SettingsSection section = 0;
    std::string group;
    std::string title;
    std::optional<std::string> description;
    std::optional<std::string> error;  // a red line under the description; never searched
    gui::AnyElement control;
    bool stacked = false;  // the control under the texts at full width
    std::optional<gui::AnyElement> leading;
    bool truncate = false;  // title and description on one line each, ellipsis
};

SettingsRow settings_row(SettingsSection section, std::string group, std::string title,
                         std::optional<std::string> description, gui::AnyElement control);

// The search as typed, trimmed of Unicode white space; empty when not searching.
struct SettingsQuery {
    std::string text;                // trimmed, as typed
    std::vector<std::string> words;  // lower-cased, no empty words
    bool searching() const { return !words.empty(); }
};
SettingsQuery settings_query(std::string_view typed);

// Title, description, group and section name, joined by spaces, lower-cased.
std::string settings_row_haystack(const SettingsRow& row);
bool settings_row_matches(const SettingsRow& row, const std::vector<std::string>& words);

// While searching the rows matching every word, else the rows of `section`; in list order.
std::vector<SettingsRow> filter_settings_rows(std::vector<SettingsRow> rows, bool searching,
                                              const std::vector<std::string>& words, SettingsSection section);

struct SettingsGroup {
    std::string label;
    std::vector<SettingsRow> rows;
};
// Rows under their labels in order of first appearance. While searching the
// label is the section name ("Keybindings · " + group for key rows), else the group.
std::vector<SettingsGroup> group_settings_rows(std::vector<SettingsRow> rows, bool searching);

}  // namespace kelmo::app
