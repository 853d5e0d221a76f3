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
    // Top-left corner; centred on the primary display when unset.
    std::optional<Point> origin;
    std::optional<Size> min_size;
    bool focus = true;  // take the keyboard focus on opening
    bool show = true;
    std::optional<TitlebarOptions> titlebar;
    std::string app_id;  // desktop application identifier
};

}  // namespace kelmo::gui
