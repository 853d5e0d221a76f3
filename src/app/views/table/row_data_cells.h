#pragma once
// The data cells of a table row: muted text, status pills for "Status" and
// "Type" columns, and three usage meters for "Usage" columns.
#include <string>
#include <string_view>

#include "app/views/table/resource_table_view.h"
#include "gui/color.h"
#include "gui/div.h"
#include "kube/resource_row.h"

namespace kelmo::ui {
struct KelmoTheme;
}

namespace kelmo::gui {
class TextSystem;
}

namespace kelmo::app {

// At this figure or above a meter and its label turn red.
inline constexpr float kUsageAlert = 88.0f;

// Columns whose cells hold names (a node, a claim, a role): shortened as identifiers.
bool is_name_column(std::string_view title);

gui::Div row_data_cell(const TableViewColumn& column, const kube::ResourceRow& row, const ui::KelmoTheme& theme);
// The width the cell's content takes whole, as row_data_cell draws it (0 for
// cells that fill whatever width they get: usage meters), and what a split
// pill keeps with its tail cut.
struct CellWidth {
    float whole = 0, essential = 0;
};
CellWidth row_data_cell_width(const TableViewColumn& column, const kube::ResourceRow& row, gui::TextSystem& text);
// The same for a column's header label, with the sort arrow when sorted.
float column_header_width(std::string_view title, bool sorted, gui::TextSystem& text);
// The header's hide button and the gap before it, after the label and arrow.
inline constexpr float kHeaderHideRoom = 15 + 4;

// The fill of a meter for a percentage: 0, else p/100 kept within 0.05..1.
float usage_fill_fraction(float percent);
gui::Div usage_meter(const ui::KelmoTheme& theme, float percent, gui::Hsla color);
// "0%", "<1%", "0.5%", "42%".
std::string usage_percent_text(float percent);
// The label's colour for a percentage whose alert colour is `alert`.
gui::Hsla usage_percent_color(const ui::KelmoTheme& theme, float percent, gui::Hsla alert);
gui::Div usage_percent_label(const ui::KelmoTheme& theme, float percent, gui::Hsla& color);

}  // namespace kelmo::app
