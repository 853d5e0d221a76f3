/*
 * Builds the rows of the settings window, and filters and groups them for display. Typed text
 * becomes a query of lower-cased words; filtering keeps the rows that match it, or those of one
 * section when no search is on, and grouping then puts the kept rows under labels. The same
 * `searching` flag should go to both steps, since it selects both the rows and their labels. Rows
 * are moved from step to step, because each owns its control.
 */
#include "app/records/settings_row.h"

#include <algorithm>

#include "core/whitespace.h"
#include "ssh/sftp/sftp_entry.h"

namespace kelmo::app {

namespace {

// Indexed by the section's number, as is kIcons, so both must follow the order of the
// settings_section constants.
constexpr std::array<std::string_view, settings_section::kCount> kNames = {
    "General", "Appearance", "Keybindings", "Clusters", "Logs", "Terminal", "Connections", "Account", "About"};
constexpr std::array<std::string_view, settings_section::kCount> kIcons = {
    "settings", "sun", "command", "brand-kubernetes", "file-text", "terminal", "server", "user", "info-circle"};

}  // namespace

std::string_view settings_section_name(SettingsSection section) {
    // A section is a plain byte, so values from 9 to 255 can arrive here and must not index the
    // array.
    return section < kNames.size() ? kNames[section] : std::string_view();
}

std::string_view settings_section_icon(SettingsSection section) {
    return section < kIcons.size() ? kIcons[section] : std::string_view();
}

std::optional<SettingsSection> settings_section_by_name(std::string_view name) {
    for (std::size_t i = 0; i < kNames.size(); ++i)
        if (kNames[i] == name) return static_cast<SettingsSection>(i);
    return std::nullopt;
}

SettingsRow settings_row(SettingsSection section, std::string group, std::string title,
                         std::optional<std::string> description, gui::AnyElement control) {
    // The error, leading element, stacked and truncate fields keep their defaults; a caller that
    // needs them sets them on the returned row.
    SettingsRow row;
    row.section = section;
    row.group = std::move(group);
    row.title = std::move(title);
    row.description = std::move(description);
    row.control = std::move(control);
    return row;
}

SettingsQuery settings_query(std::string_view typed) {
    SettingsQuery q;
    q.text = std::string(core::trim_whitespace(typed));
    const std::string lower = ssh::unicode_lower(q.text);
    // The pieces come from the local `lower`, so they are stored as strings of their own.
    for (std::string_view w : core::split_whitespace(lower)) q.words.emplace_back(w);
    return q;
}

std::string settings_row_haystack(const SettingsRow& row) {
    std::string text = row.title;
    // The spaces keep a word from matching across two fields: title "Font" and description "size"
    // do not match "fontsize".
    text += ' ';
    text += row.description.value_or("");
    text += ' ';
    text += row.group;
    text += ' ';
    // With the section name in the text, typing "logs" finds the rows of the Logs section even if
    // their titles lack the word.
    text += settings_section_name(row.section);
    return ssh::unicode_lower(text);
}

bool settings_row_matches(const SettingsRow& row, const std::vector<std::string>& words) {
    const std::string hay = settings_row_haystack(row);
    // Words match as substrings in any order, so "key" finds "Keybindings". An empty list matches
    // every row.
    return std::all_of(words.begin(), words.end(),
                       [&](const std::string& w) { return hay.find(w) != std::string::npos; });
}

std::vector<SettingsRow> filter_settings_rows(std::vector<SettingsRow> rows, bool searching,
                                              const std::vector<std::string>& words, SettingsSection section) {
    std::vector<SettingsRow> kept;
    for (auto& row : rows)
        if (searching ? settings_row_matches(row, words) : row.section == section) kept.push_back(std::move(row));
    return kept;
}

std::vector<SettingsGroup> group_settings_rows(std::vector<SettingsRow> rows, bool searching) {
    std::vector<SettingsGroup> groups;
    for (auto& row : rows) {
        std::string label;
        if (!searching) label = row.group;
        else if (row.section == settings_section::Keybindings) label = "Keybindings · " + row.group;
        else label = std::string(settings_section_name(row.section));
        // Looks through all groups, not just the last, so rows with the same label join even when
        // others stand between them.
        auto it = std::find_if(groups.begin(), groups.end(), [&](const SettingsGroup& g) { return g.label == label; });
        if (it == groups.end()) {
            groups.push_back(SettingsGroup{std::move(label), {}});
            // Taken afresh, since push_back may have moved the groups and left the old iterator
            // invalid.
            it = std::prev(groups.end());
        }
        it->rows.push_back(std::move(row));
    }
    return groups;
}

}  // namespace kelmo::app
