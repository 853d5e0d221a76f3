#pragma once
// Sideways scrolling of unwrapped log lines by the wheel's horizontal part.
#include <optional>

#include "gui/geometry.h"

namespace kelmo::app {

class LogView;

// The new offset of the lines' text for a wheel delta in pixels; none when
// the view wraps, the gesture is mainly vertical or the offset stays.
// rem_scale is the window's rem size / 16; list_width the list's last width.
std::optional<float> logs_h_offset_after_wheel(const LogView& view, bool with_time, gui::Point delta, float rem_scale,
                                               float list_width);

}  // namespace kelmo::app
