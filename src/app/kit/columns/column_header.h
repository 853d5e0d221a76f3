#pragma once
// The header cell of a resizable column: a grip over its left edge that
// drags the column's user width (ColumnWidths) and, after every layout, the
// report of the width the cell was laid out at (the start of a drag for a
// column without a user width). Every table with resizable columns builds
// its header cells with it.
#include <string_view>

#include "gui/div.h"

namespace kelmo::gui {
class App;
}
namespace kelmo::ui {
struct KelmoTheme;
}

namespace kelmo::app {

// Adds the width report and the grip of column `column` of table `table` to
// `cell`, which must be positioned relative (the caller sets its width and
// content); returns the cell.
gui::Div resizable_column_header(gui::Div cell, std::string_view table, std::string_view column,
                                 const ui::KelmoTheme& theme, gui::App& app);

}  // namespace kelmo::app
