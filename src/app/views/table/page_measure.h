#pragma once
// What the rows of the shown page ask of the table's columns: each column's
// widest cell or header, NAME's longest name whole and its widest name as
// short as the identifier rule makes it, and where sibling names part.
// Measured once per page (the workspace keeps the last one), not per frame.
#include <memory>
#include <vector>

#include "app/views/table/column_fit.h"
#include "app/workspace/table_rows.h"
#include "ui/identifier.h"

namespace kelmo::gui {
class TextSystem;
}

namespace kelmo::app {

struct PageMeasure {
    std::vector<float> content;    // per column given, px
    std::vector<float> essential;  // per column given: what a state column keeps to the last
    // Per column given: the cells' sibling names for a column of names, else none.
    std::vector<std::shared_ptr<const ui::SiblingNames>> column_names;
    NameNeed name;
    std::shared_ptr<const ui::SiblingNames> siblings;
};

// `sorted_title`: the title of the column sorted by, whose header shows the arrow.
PageMeasure measure_page(std::shared_ptr<const TableItems> entries, const std::vector<TableViewColumn>& columns,
                         bool show_namespace, std::string_view sorted_title, gui::TextSystem& text);

// The shortest form of `name` among its siblings, as NAME's minimum counts it.
inline std::string shortest_name(std::string_view name, std::size_t keep_from, std::size_t keep_to = gui::kNoKeptEnd) {
    return ui::shortest_identifier(name, keep_from, keep_to);
}

}  // namespace kelmo::app
