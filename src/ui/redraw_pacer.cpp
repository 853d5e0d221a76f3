#include "ui/redraw_pacer.h"

#include <cstdint>
#include <limits>

#include "gui/window.h"

namespace kelmo::ui {
namespace {

// Kept in the window under an id made of the view and the delay, so it goes
// away with the frames that stop asking.
struct Asked {
    std::uint64_t frame = std::numeric_limits<std::uint64_t>::max();
};

}  // namespace

void redraw_current_view_after(gui::Window& window, std::chrono::milliseconds delay) {
    gui::GlobalElementId key;
    key.path.emplace_back("kelmo-ui-redraw", static_cast<std::int64_t>(window.current_view()));
    key.path.emplace_back("after-ms", static_cast<std::int64_t>(delay.count()));
    Asked& asked = window.element_state<Asked>(key);
    if (asked.frame == window.frame_count()) return;
    asked.frame = window.frame_count();
    window.notify_current_view_after(delay);
}

}  // namespace kelmo::ui
