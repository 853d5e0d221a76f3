/*
 * Writes a box into window element state from a canvas callback and reads it back under the same
 * key, using the frame number to tell a fresh record from a stale one.
 */
#include "ui/place_recorder.h"

#include <cstdint>
#include <string>

#include "gui/canvas.h"
#include "gui/window.h"

namespace kelmo::ui {

using namespace gui;

namespace {

struct LastPlace {
    Bounds bounds;
    std::uint64_t frame = 0;
};

GlobalElementId key_of(std::string_view key) { return GlobalElementId{{ElementId(std::string(key))}}; }

}  // namespace

AnyElement place_recorder(std::string_view key) {
    return canvas(
               [key = std::string(key)](Bounds place, Window& w, App&) {
                   LastPlace& p = w.element_state<LastPlace>(key_of(key));
                   // Compare before the record is overwritten below, or a move would go unnoticed.
                   if (p.bounds != place) w.request_animation_frame();
                   p = {place, w.frame_count()};
               },
               [](Bounds, Window&, App&) {})
        .absolute()
        .top(px(0))
        .left(px(0))
        .size_full();
}

std::optional<Bounds> last_place(Window& window, std::string_view key) {
    const LastPlace& p = window.element_state<LastPlace>(key_of(key));
    // Frame 0 means nothing was recorded; a box from frame 9 is returned in frames 9 and 10, not
    // in 11.
    if (p.frame == 0 || p.frame + 1 < window.frame_count()) return std::nullopt;
    return p.bounds;
}

}  // namespace kelmo::ui
