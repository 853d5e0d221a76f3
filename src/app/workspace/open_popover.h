#pragma once
// The one floating panel of a window that is open: the top bar's pickers,
// the table's group-by picker and row menu, the inspector's actions and the
// profile menu. Every close writes None.
#include <cstdint>

namespace kelmo::app {

enum class OpenPopover : std::uint8_t {
    None = 0,
    Context = 1,
    Namespace = 2,
    GroupBy = 3,
    InspectorActions = 4,
    RowMenu = 5,
    Profile = 6,
};

}  // namespace kelmo::app
