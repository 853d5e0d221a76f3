#pragma once
// One item of the rows list, 40 px tall: a resource row (status dot, name
// cell, data cells) or a group header (chevron, mark, label, hint, count).
#include <cstddef>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/views/table/resource_table_view.h"
#include "gui/element.h"
#include "ui/identifier.h"
#include "ui/theme.h"

namespace kelmo::gui {
class Window;
}

namespace kelmo::app {

// What the rows list hands every item of one frame.
struct RowsListState {
    GroupBy group_by;
    std::string group_title;  // storage for group_by.title
    std::vector<TableViewColumn> columns;
    std::optional<std::string> selected_key;
    std::optional<std::string> toggled_group;
    float group_open_progress = 1;
    std::shared_ptr<const TableItems> entries;
    // Where each name parts from its siblings: what the name cell keeps when it shortens a name.
    std::shared_ptr<const ui::SiblingNames> siblings;
    std::set<std::string> selection;
    float reorg_progress = 1;
    bool show_namespace = true;
    std::function<gui::AnyElement(std::string_view row_key)> cluster_icon;
    ResourceTableCallbacks callbacks;
    ui::KelmoTheme theme;
};

// The reorganisation ripple of item `index` at progress t: opacity, downward
// offset in px and the glow of the ghost copies.
struct Ripple {
    float opacity = 1, offset = 0, glow = 0;
};
Ripple ripple_at(std::size_t index, float t);

// The lift of the n-th row of an opening group at progress p: opacity factor and offset in px.
struct Lift {
    float factor = 1, offset = 0;
};
Lift group_opening_at(std::uint64_t place_in_group, float p);

gui::AnyElement render_table_item(const RowsListState& state, std::size_t index, gui::Window& window);

}  // namespace kelmo::app
