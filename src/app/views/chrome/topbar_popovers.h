#pragma once
// Where the top bar's pickers hang, and KELMO_POPOVER's names.
#include <optional>
#include <string_view>

#include "app/workspace/open_popover.h"

namespace kelmo::app {

struct PopoverPlacement {
    float left = 0, width = 0;  // layout px
};
// For a window `layout_width` px wide after zoom.
PopoverPlacement context_popover_placement(float layout_width);
PopoverPlacement namespace_popover_placement(float layout_width);

// "context", "namespace", "group"; none for anything else.
std::optional<OpenPopover> popover_from_name(std::string_view name);

}  // namespace kelmo::app
