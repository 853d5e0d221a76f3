#pragma once
// Where an element stood in the last frame, for layouts that depend on
// their own room (a strip fitting its tabs, a list leaving room for the
// cards over it). A recorder child fills its parent (absolute, the padding
// box) and stores that box under a key each frame; when the box moved it
// asks for another frame, so the layout that read the old box follows.
#include <optional>
#include <string_view>

#include "gui/element.h"
#include "gui/geometry.h"

namespace kelmo::gui {
class Window;
}

namespace kelmo::ui {

gui::AnyElement place_recorder(std::string_view key);
// The box recorded under `key` in the last frame (or this one); none when it
// was not drawn then.
std::optional<gui::Bounds> last_place(gui::Window& window, std::string_view key);

}  // namespace kelmo::ui
