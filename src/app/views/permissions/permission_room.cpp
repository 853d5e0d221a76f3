#include "app/views/permissions/permission_room.h"

#include <algorithm>

namespace kelmo::app {

namespace {

// The card's padding (14 px a side), the divider, the detail's padding (1 rem
// a side) and a row's (0.75 rem a side).
constexpr float kRowPadding = 2 * 12;
constexpr float kPageChrome = 2 * 14 + 1 + 2 * 16 + kRowPadding;

// The list's width that leaves `cells` px to a row, no narrower than the list's content allows.
float list_width_leaving(float main_width, float list_floor, float cells) {
    const float short_by = cells - permission_cells_room(main_width, kPermissionListWidth);
    return std::max(list_floor, kPermissionListWidth - std::max(short_by, 0.f));
}

}  // namespace

float permission_cells_room(float main_width, float list_width) { return main_width - kPageChrome - list_width; }

float permission_page_whole_width(float list_content, PermissionNeed need) {
    const float list = std::clamp(list_content, kPermissionListFloor, kPermissionListWidth);
    const float rows = need.without_via > 0 ? need.without_via : need.cells;
    return list - permission_cells_room(0, 0) + std::max(rows, need.title - kRowPadding);
}

PermissionRoom share_permission_room(float main_width, float list_content, PermissionNeed need) {
    if (main_width <= 0) return {};
    const float room = permission_cells_room(main_width, kPermissionListWidth);
    if (need.cells <= room) {
        // With room to spare the list takes what its names ask, up to the slack the
        // detail's table and title row (which has no row padding) leave.
        const float slack = std::max(std::min(room - need.cells, room + kRowPadding - need.title), 0.f);
        return {kPermissionListWidth + std::clamp(list_content - kPermissionListWidth, 0.f, slack), false};
    }
    const float list_floor = std::clamp(list_content, kPermissionListFloor, kPermissionListWidth);
    const float width = list_width_leaving(main_width, list_floor, need.cells);
    if (need.cells <= permission_cells_room(main_width, width)) return {width, false};
    // The rows stack before the list's names shorten: the list takes back what the
    // stacked rows leave, up to its widest row; short of that it gives up its slack
    // as before, the rows' names shorten down to their floors, and only then the
    // list's names shorten, down to its floor.
    const float stacked = need.without_via > 0 ? need.without_via : need.cells;
    if (stacked <= room) {
        const float slack = std::min(room - stacked, room + kRowPadding - need.title);
        return {kPermissionListWidth + std::clamp(list_content - kPermissionListWidth, 0.f, std::max(slack, 0.f)),
                true};
    }
    const float stacked_width = list_width_leaving(main_width, list_floor, stacked);
    const float least = std::max(need.floor > 0 ? std::min(need.floor, stacked) : stacked, need.title_floor - kRowPadding);
    if (least <= permission_cells_room(main_width, stacked_width)) return {stacked_width, true};
    return {list_width_leaving(main_width, kPermissionListFloor, least), true};
}

}  // namespace kelmo::app
