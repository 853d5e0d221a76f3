#pragma once
// How a window opens.
#include <cstdint>
#include <optional>
#include <string>

#include "gui/geometry.h"

namespace kelmo::gui {

using WindowId = std::uint64_t;

struct TitlebarOptions {
    // The window draws its own title bar (no system frame): views mark a drag
    // area and caption buttons (Window::start_move, minimize, ...).
    bool transparent = false;
    // Where window controls sit, on platforms that draw them over the content.
    std::optional<Point> controls_position;
};

struct WindowOptions {
    std::string title;
    Size size{1024, 768};  // logical px
    // Top-left corner; unset: centred in the primary display's available
    // area, the top-left corner kept inside it.
    std::optional<Point> origin;
    std::optional<Size> min_size;
    // Without an origin: size (and minimum) shrink to that area, so a first
    // window never opens cut off a smaller screen. Off for a size asked for
    // explicitly (snapshots larger than the screen).
    bool fit_screen = true;
    bool focus = true;  // take the keyboard focus on opening
    bool show = true;
    std::optional<TitlebarOptions> titlebar;
    std::string app_id;  // desktop application identifier
};

// Where a window of `size` opens in a display's available `area`: centred,
// shrunk to the area when `fit`, its top-left corner inside the area.
Bounds initial_window_bounds(Size size, Bounds area, bool fit);

}  // namespace kelmo::gui
