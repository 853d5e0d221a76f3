#pragma once
// How the permissions page shares its width between the list and the detail
// pane's tables. The list keeps 18.125 rem while the detail's widest table
// fits beside it in one line, and grows to its widest row into the room that
// table leaves; a table short of room first takes the list's
// slack (down to the list's widest row, never below 12.5 rem), then the rows
// stack (VIA leaves the row for a line of its own beneath it, the rules'
// cells wrap between words) and the list takes back what they leave, up to
// its widest row; short of that the rows' names shorten, down to their
// floors (a word of a wrapped cell is never cut), and only rows that still
// do not fit make the list's names shorten, down to 12.5 rem.
namespace kelmo::app {

inline constexpr float kPermissionListWidth = 290;  // px at zoom 1 (18.125 rem)
inline constexpr float kPermissionListFloor = 200;  // 12.5 rem
// The page beside the sidebar: the list's floor, the chrome and about 290 px of cells.
inline constexpr float kPermissionPageMinWidth = 600;

// What the detail's widest table asks for the cells of one row, px at zoom 1 with the gaps between them.
struct PermissionNeed {
    float cells = 0;
    float without_via = 0;  // with VIA beneath the rows; 0: no table has a VIA to move
    float title = 0;        // the detail's title row whole, px at zoom 1; the list grows only into what it leaves
    // The least stacked rows take: the names at their floors, the other cells as far as they give way;
    // 0: what `without_via` asks.
    float floor = 0;
    float title_floor = 0;  // the title row at its least (the chip and the title at theirs), px at zoom 1
};

struct PermissionRoom {
    float list_width = kPermissionListWidth;
    bool via_below = false;  // the rows stack (VIA beneath, cells wrapped)
};

// The width a table row has for its cells beside a list `list_width` wide, in a page `main_width` wide.
float permission_cells_room(float main_width, float list_width);
// The page width at which the list keeps its widest row (up to its width) and the rows, stacked
// if they must, read whole with the title row.
float permission_page_whole_width(float list_content, PermissionNeed need);
// `main_width` 0 (not known yet): the list keeps its width and VIA its column.
PermissionRoom share_permission_room(float main_width, float list_content, PermissionNeed need);

// What the detail pane is told of the page's width, and what it leaves the list.
struct DetailRoom {
    float main_width = 0;
    float list_content = 0;  // the list's widest row
    PermissionRoom taken{};  // set by the detail as it measures its tables
};

}  // namespace kelmo::app
