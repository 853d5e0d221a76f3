#pragma once
// Where the pointer was last seen over the workspace window, and when. Hover
// fills read it so they fade out 1.2 s after the pointer stops.
#include <chrono>
#include <optional>

#include "gui/geometry.h"

namespace kelmo::ui {

using PointerClock = std::chrono::steady_clock;

// A point is stored with the current instant; nullopt clears it.
void set_last_pointer_position(std::optional<gui::Point> position);
void set_last_pointer_position(std::optional<gui::Point> position, PointerClock::time_point at);
// The point when one was recorded less than 1.2 s ago (or the clock reads
// earlier than the record), else nullopt.
std::optional<gui::Point> last_pointer_position();
std::optional<gui::Point> last_pointer_position(PointerClock::time_point now);

}  // namespace kelmo::ui
