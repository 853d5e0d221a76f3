#include "app/views/table/column_fit.h"

#include <algorithm>
#include <array>

namespace kelmo::app {

namespace {

float columns_need(const std::vector<TableViewColumn>& columns, const std::vector<bool>& kept) {
    float need = 0;
    for (std::size_t i = 0; i < columns.size(); ++i)
        if (kept[i]) need += columns[i].width + kColumnGap;
    return need;
}

}  // namespace

bool is_state_column(std::string_view title) {
    static constexpr std::array<std::string_view, 9> kState{"Status", "Ready", "Age",    "Ports",  "Type",
                                                           "Count",  "Sync",  "Health", "Updated"};
    return std::find(kState.begin(), kState.end(), title) != kState.end();
}

std::vector<TableViewColumn> fit_columns(std::vector<TableViewColumn> columns, float room, float name_comfort) {
    if (room <= 0 || columns.empty()) return columns;
    const float comfort = std::clamp(name_comfort, kNameMinWidth, kNameComfortWidth);
    std::vector<bool> kept(columns.size(), true);
    std::vector<std::size_t> others, state;
    for (std::size_t i = 0; i < columns.size(); ++i) (is_state_column(columns[i].title) ? state : others).push_back(i);
    // The widest descriptive column goes first; of two alike, the later one.
    std::stable_sort(others.begin(), others.end(), [&](std::size_t a, std::size_t b) {
        if (columns[a].width != columns[b].width) return columns[a].width > columns[b].width;
        return a > b;
    });
    // State columns go from the right, STATUS last of all.
    std::reverse(state.begin(), state.end());
    std::stable_partition(state.begin(), state.end(), [&](std::size_t i) { return columns[i].title != "Status"; });

    std::vector<std::size_t> dropped;
    for (std::size_t i : others) {
        if (columns_need(columns, kept) + comfort <= room) break;
        kept[i] = false;
        dropped.push_back(i);
    }
    // A narrower column passed over on the way may fit again.
    for (auto it = dropped.rbegin(); it != dropped.rend(); ++it) {
        kept[*it] = true;
        if (columns_need(columns, kept) + comfort > room) kept[*it] = false;
    }
    // NAME gives up its comfort first; below its minimum the state columns
    // give way too, all but the last, which is clipped when it alone is too wide.
    for (std::size_t n = 0; n + 1 < state.size(); ++n) {
        if (columns_need(columns, kept) + kNameMinWidth <= room) break;
        kept[state[n]] = false;
    }
    std::vector<TableViewColumn> out;
    for (std::size_t i = 0; i < columns.size(); ++i)
        if (kept[i]) out.push_back(std::move(columns[i]));
    return out;
}

}  // namespace kelmo::app
