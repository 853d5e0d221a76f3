/*
 * Keeps the dock's tab list, its active index and the geometry of the strip consistent while tabs
 * close or are dragged. Positions are not stored per open tab but summed from title widths, so
 * they follow the order of the list. Drags and lookups go by tab id, because indexes shift
 * whenever a tab is removed or moved.
 */
#include "app/dock/dock_tabs.h"

#include <algorithm>

namespace kelmo::app {

std::optional<std::size_t> DockTabs::active_index() const {
    if (tabs.empty()) return std::nullopt;
    // Clamps a stale index: 5 with 3 tabs gives 2.
    return std::min(active, tabs.size() - 1);
}

DockTab* DockTabs::find(std::uint64_t id) {
    for (auto& t : tabs)
        if (t.id == id) return &t;
    return nullptr;
}

float dock_tab_width(std::string_view title) {
    std::size_t points = 0;
    // Skips UTF-8 continuation bytes, so an accented letter counts once. Ten code points give 6.6
    // * 10 + 74 = 140; five give 107, raised to 112.
    for (char c : title)
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++points;
    return std::clamp(6.6f * static_cast<float>(points) + 74.0f, 112.0f, 240.0f);
}

float dock_tab_left(const DockTabs& d, std::size_t index) {
    float left = 0;
    for (std::size_t i = 0; i < index && i < d.tabs.size(); ++i) left += dock_tab_width(d.tabs[i].title) + kDockTabGap;
    return left;
}

float dock_strip_total(const DockTabs& d) { return dock_tab_left(d, d.tabs.size()); }

std::optional<DockTab> take_dock_tab(DockTabs& d, std::uint64_t id) {
    const auto it = std::find_if(d.tabs.begin(), d.tabs.end(), [&](const DockTab& t) { return t.id == id; });
    if (it == d.tabs.end()) return std::nullopt;
    const auto i = static_cast<std::size_t>(it - d.tabs.begin());
    // Measured before the erase, while the tab still has its place, so the closing animation
    // starts where the tab stood.
    const float left = dock_tab_left(d, i);
    DockTab tab = std::move(*it);
    d.tabs.erase(it);
    d.closing.push_back({tab.title, tab.id, dock_tab_width(tab.title), left, tab.terminal()});
    if (d.drag && d.drag->tab == id) d.drag.reset();
    // `n` is the count after removal. With tabs A, B, C and B active, closing A moves the index
    // from 1 to 0, still B; closing B leaves 1, now C.
    const std::size_t m = d.active, n = d.tabs.size();
    if (m >= n) d.active = n == 0 ? 0 : n - 1;
    else if (i < m) d.active = m - 1;
    return tab;
}

bool begin_dock_drag(DockTabs& d, std::uint64_t id, float grab) {
    for (std::size_t i = 0; i < d.tabs.size(); ++i)
        if (d.tabs[i].id == id) {
            d.drag = DockDrag{id, grab, dock_tab_left(d, i)};
            return true;
        }
    return false;
}

bool drag_dock_tab(DockTabs& d, float x) {
    if (!d.drag) return false;
    const auto it = std::find_if(d.tabs.begin(), d.tabs.end(), [&](const DockTab& t) { return t.id == d.drag->tab; });
    if (it == d.tabs.end()) {
        d.drag.reset();
        return false;
    }
    // Remembered by id, since taking the tab out and putting it back can shift the active index.
    std::optional<std::uint64_t> active_id;
    if (d.active < d.tabs.size()) active_id = d.tabs[d.active].id;
    const float c = dock_tab_width(it->title);
    const float total = dock_strip_total(d);
    DockTab dragged = std::move(*it);
    d.tabs.erase(it);
    // The last slot's gap is left out of the limit. Three tabs of 112 total 342, so the left edge
    // stops at 342 - 2 - 112 = 228.
    const float left = std::min(std::max(x, 0.0f), std::max(total - kDockTabGap - c, 0.0f));
    const float centre = left + c / 2;
    // Counts the other tabs whose middle lies left of the dragged centre. In that strip x = 100
    // puts the centre at 156, past 56 but not 170, so the tab lands at index 1.
    std::size_t k = 0;
    float s = 0;
    for (const auto& t : d.tabs) {
        const float f = dock_tab_width(t.title);
        if (centre > s + f / 2) ++k;
        s += f + kDockTabGap;
    }
    d.tabs.insert(d.tabs.begin() + static_cast<std::ptrdiff_t>(k), std::move(dragged));
    if (active_id)
        for (std::size_t i = 0; i < d.tabs.size(); ++i)
            if (d.tabs[i].id == *active_id) d.active = i;
    d.drag->left = left;
    return true;
}

}  // namespace kelmo::app
