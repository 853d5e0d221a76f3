#include "app/views/table/column_fit.h"

#include <algorithm>
#include <array>

namespace kelmo::app {

namespace {

// How far a column grows into NAME's spare room: two and a half times its width.
constexpr float kGrowth = 2.5f;

bool measured(const TableViewColumn& c) { return !c.fixed && c.content > 0; }
float grown(const TableViewColumn& c) { return measured(c) ? std::clamp(c.content, c.width, kGrowth * c.width) : c.width; }
// What it keeps while NAME still has its minimum: its content when narrower
// than its width; a state column its content in any case.
float shrunk(const TableViewColumn& c) {
    if (!measured(c)) return c.width;
    return is_state_column(c.title) ? std::min(c.content, kGrowth * c.width) : std::min(c.width, c.content);
}
// What it keeps before it goes: a state column gives up a split pill's tail
// only for NAME's minimum; its state is never cut while it stays.
float essential(const TableViewColumn& c) {
    if (!measured(c) || !is_state_column(c.title) || c.essential <= 0) return shrunk(c);
    return std::min(c.essential, shrunk(c));
}

template <class Width = float (*)(const TableViewColumn&)>
float columns_need(const std::vector<TableViewColumn>& columns, const std::vector<bool>& kept, Width width = shrunk) {
    float need = 0;
    for (std::size_t i = 0; i < columns.size(); ++i)
        if (kept[i]) need += width(columns[i]) + kColumnGap;
    return need;
}

// Takes up to `deficit` px from the columns, each giving the same share of what
// it can give between `from` (its width now) and `to`; returns what is still missing.
template <class To>
float give_back(std::vector<float>& widths, const std::vector<TableViewColumn>& columns,
                const std::vector<bool>& kept, float deficit, To to) {
    if (deficit <= 0) return deficit;
    float pool = 0;
    for (std::size_t i = 0; i < columns.size(); ++i)
        if (kept[i]) pool += std::max(0.f, widths[i] - to(columns[i]));
    if (pool <= 0) return deficit;
    const float share = std::min(1.f, deficit / pool);
    for (std::size_t i = 0; i < columns.size(); ++i)
        if (kept[i]) widths[i] -= share * std::max(0.f, widths[i] - to(columns[i]));
    return deficit - share * pool;
}

}  // namespace

bool is_state_column(std::string_view title) {
    static constexpr std::array<std::string_view, 9> kState{"Status", "Ready", "Age",    "Ports",  "Type",
                                                           "Count",  "Sync",  "Health", "Updated"};
    return std::find(kState.begin(), kState.end(), title) != kState.end();
}

std::vector<TableViewColumn> fit_columns(std::vector<TableViewColumn> columns, float room, float name_comfort) {
    return fit_columns(std::move(columns), room, NameNeed{name_comfort, kNameMinWidth});
}

std::vector<TableViewColumn> fit_columns(std::vector<TableViewColumn> columns, float room, NameNeed name) {
    if (room <= 0 || columns.empty()) return columns;
    const float minimum = std::clamp(name.minimum, kNameFloorWidth, kNameMinWidth);
    const float comfort = std::clamp(name.desire, minimum, kNameComfortWidth);
    std::vector<bool> kept(columns.size(), true);
    std::vector<std::size_t> others, state;
    for (std::size_t i = 0; i < columns.size(); ++i) (is_state_column(columns[i].title) ? state : others).push_back(i);
    // The widest descriptive column goes first; of two alike, the later one.
    // A width the user set goes after all the others: dragging a column wide
    // must not be what makes it disappear.
    std::stable_sort(others.begin(), others.end(), [&](std::size_t a, std::size_t b) {
        if (columns[a].fixed != columns[b].fixed) return columns[b].fixed;
        if (shrunk(columns[a]) != shrunk(columns[b])) return shrunk(columns[a]) > shrunk(columns[b]);
        return a > b;
    });
    // State columns go from the right, a user's width after the others, STATUS last of all.
    std::reverse(state.begin(), state.end());
    std::stable_partition(state.begin(), state.end(), [&](std::size_t i) { return !columns[i].fixed; });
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
    // NAME shortens its names first; below that the state columns give way
    // too, all but the last, which is clipped when it alone is too wide.
    for (std::size_t n = 0; n + 1 < state.size(); ++n) {
        if (columns_need(columns, kept, essential) + minimum <= room) break;
        kept[state[n]] = false;
    }

    // Widths: grown into NAME's spare room, then given back in order while
    // NAME has less than its longest name asks.
    std::vector<float> widths(columns.size());
    float used = 0;
    for (std::size_t i = 0; i < columns.size(); ++i)
        if (kept[i]) used += (widths[i] = grown(columns[i])) + kColumnGap;
    float deficit = name.desire - (room - used);
    // First what cuts nothing (a column down to its content), then the growth past the widths.
    deficit = give_back(widths, columns, kept, deficit, [](const TableViewColumn& c) {
        return measured(c) && c.content < c.width ? c.content : grown(c);
    });
    deficit = give_back(widths, columns, kept, deficit, shrunk);
    // Last, for NAME's minimum only: split pills give up their tails.
    (void)give_back(widths, columns, kept, deficit - (name.desire - minimum), essential);

    std::vector<TableViewColumn> out;
    for (std::size_t i = 0; i < columns.size(); ++i) {
        if (!kept[i]) continue;
        columns[i].width = widths[i];
        out.push_back(std::move(columns[i]));
    }
    return out;
}

}  // namespace kelmo::app
