#pragma once
// Which data columns a table of a given width shows. The columns keep their
// widths; NAME takes what they leave. A column that says a row's state
// (STATUS, READY, AGE, PORTS, TYPE and the like) stays while NAME can still
// give up width; the others give way first, least needed (widest) first, so
// no column is drawn over another and the state never scrolls out of sight.
#include <string_view>
#include <vector>

#include "app/views/table/resource_table_view.h"

namespace kelmo::app {

// NAME's width before the other columns give way (at most; a page of short
// names asks for less), and before the state columns do: a typical pod name
// whole, and a dozen characters of it.
inline constexpr float kNameComfortWidth = 210;
inline constexpr float kNameMinWidth = 120;
// What a table spends beside NAME and its columns: the table's padding (14
// each side) and the rows' insets (8 + 14 each side).
inline constexpr float kTableChromeWidth = 72;
// Between NAME and the strip and between cells.
inline constexpr float kColumnGap = 10;

bool is_state_column(std::string_view title);

// The columns of `columns` (in their order) that fit `room` px beside NAME,
// which asks for `name_comfort` px (clamped to the two widths above).
std::vector<TableViewColumn> fit_columns(std::vector<TableViewColumn> columns, float room,
                                         float name_comfort = kNameComfortWidth);

}  // namespace kelmo::app
