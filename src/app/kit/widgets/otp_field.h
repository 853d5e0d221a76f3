#pragma once
// The six-box entry of a one-time code: an unseen text input over six boxes
// that show its digits, a ring on the box of the caret or selection, digits
// rising in, a staggered flash for a paste or a green hop on success, and a
// wave while the code is checked. The caller keeps the state.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "gui/element.h"
#include "gui/entity.h"
#include "ui/input/kelmo_input.h"

namespace kelmo::gui {
class Window;
}
namespace kelmo::ui {
struct KelmoTheme;
}

namespace kelmo::app {

struct OtpFieldState {
    enum class Burst : std::uint8_t { Paste = 0, Success = 1 };
    std::optional<std::chrono::nanoseconds> burst_start;
    std::size_t burst_from = 0, burst_to = 0;
    Burst burst_kind = Burst::Paste;
    std::optional<std::chrono::nanoseconds> pulse_start;
    std::size_t typed_len = 0;
    bool error = false;
    bool done = false;
};

// y of the cubic Bézier (0, 0) (x1, y1) (x2, y2) (1, 1) at x, by bisection (at most 20 halvings, 1e-5).
float otp_ease(float x1, float y1, float x2, float y2, float x);
// The ring's box range for a caret or selection [start, end): (first, last).
std::pair<std::size_t, std::size_t> otp_ring_boxes(std::size_t start, std::size_t end);

// `now` is the app clock; every element and animation id starts with `id`.
gui::AnyElement render_otp_field(const std::string& id, const gui::Entity<ui::input::KelmoInput>& input,
                                 const OtpFieldState& state, bool focused, std::chrono::nanoseconds now,
                                 gui::Window& window, const ui::KelmoTheme& theme);

}  // namespace kelmo::app
