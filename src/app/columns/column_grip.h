#pragma once
// The drag grip on a header cell's left edge, over the app's ColumnWidths:
// a press starts a drag (a double press forgets the user width), a
// window-wide listener follows the pointer while it runs, the release saves.
#include <optional>
#include <string>

#include "gui/div.h"

namespace kelmo::gui {
class App;
}

namespace kelmo::app {

// `drawn_width`: the column's width as drawn (units of 1/16 rem), which a
// first drag starts from when the cell's natural width is not recorded yet.
gui::Div column_grip(gui::ElementId id, std::string key, gui::App& app, std::optional<float> drawn_width = std::nullopt);

}  // namespace kelmo::app
