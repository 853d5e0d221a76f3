#pragma once
// Which data columns a table of a given width shows, and how wide. Columns
// share the room by what they hold: a column whose cells on the page are
// narrower than its width gives the difference to NAME, one whose cells are
// wider grows into what NAME does not need, and none is cut while another
// has room to spare. The order in which they give way when the room runs
// short is written in docs/gui.md ("Resource table columns").
#include <string_view>
#include <vector>

#include "app/views/table/resource_table_view.h"

namespace kelmo::app {

// NAME's width before the other columns give way (at most; a page of short
// names asks for less): a typical pod name whole.
inline constexpr float kNameComfortWidth = 210;
// NAME's minimum at most (a dozen characters of a name) and at least.
inline constexpr float kNameMinWidth = 120;
inline constexpr float kNameFloorWidth = 48;
// What a table spends beside NAME and its columns: the table's padding (14
// each side) and the rows' insets (8 + 14 each side).
inline constexpr float kTableChromeWidth = 72;
// Between NAME and the strip and between cells.
inline constexpr float kColumnGap = 10;

bool is_state_column(std::string_view title);

// What NAME asks for on the shown page, px.
struct NameNeed {
    float desire = kNameComfortWidth;  // the longest name (and namespace) whole
    float minimum = kNameMinWidth;     // the widest name as short as the identifier rule makes it
};

// The columns of `columns` (in their order) that fit `room` px beside NAME,
// with the widths they get.
std::vector<TableViewColumn> fit_columns(std::vector<TableViewColumn> columns, float room, NameNeed name = {});
// The same with NAME asking for `name_comfort` px and the old minimum.
std::vector<TableViewColumn> fit_columns(std::vector<TableViewColumn> columns, float room, float name_comfort);

}  // namespace kelmo::app
