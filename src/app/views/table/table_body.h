#pragma once
// The middle of the table card: the rows list, the loading skeleton or the
// empty state, whichever the view's state calls for.
#include <cstddef>
#include <memory>
#include <string_view>
#include <vector>

#include "app/views/table/resource_table_view.h"
#include "app/views/table/table_row_renderer.h"
#include "gui/color.h"
#include "gui/div.h"
#include "gui/element.h"

namespace kelmo::gui {
class App;
class Window;
}  // namespace kelmo::gui

namespace kelmo::app {

enum class TableBody : std::uint8_t { Rows, Skeleton, Empty };
TableBody choose_table_body(kube::ResourceKind kind, std::uint64_t row_count, const TableLoadState& load);

// The icon of a view kind ("cube" for pods, "logo:argocd" for Argo CD).
std::string_view view_icon(kube::ResourceKind kind);

// The bar lengths of the placeholder rows, as fractions of their space.
float skeleton_name_fraction(std::size_t row);
float skeleton_cell_fraction(std::size_t position, std::size_t row);
gui::Div skeleton_row(std::size_t row, const std::vector<TableViewColumn>& columns, gui::Hsla color);

gui::AnyElement render_table_body(const ResourceTableInput& input, std::shared_ptr<const RowsListState> state,
                                  gui::Window& window, gui::App& app);

}  // namespace kelmo::app
