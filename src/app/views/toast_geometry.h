#pragma once
// Measures and places the toast cards: natural widths, the stack height and
// where each card sits in the deck or the fanned-out column. Pixels at zoom 1.
#include <vector>

#include "app/workspace/toast.h"

namespace kelmo::gui {
class TextSystem;
}

namespace kelmo::app {

// Natural width from the shaped title and "Retry" widths (pixels at `scale`).
float toast_natural_width(float title_px, float retry_px, bool retry, bool detail, float scale);
// One width per toast in list order, dismissing ones included; titles in
// "Suisse Intl" 500 at 12.5 px × scale, "Retry" at 12 px × scale.
std::vector<float> measure_toast_widths(const std::vector<Toast>& toasts, float scale, gui::TextSystem& text);

// 44n − 8 fanned out; 36, 44, 52 as a deck; 0 without live toasts.
float toast_stack_height(std::size_t live, bool expanded);

struct ToastCardTarget {
    float width = 0;
    float right = 0;
    float bottom = 0;
    float content = 1;   // opacity of the content row
    float visible = 1;   // 0 hides cards deeper than two behind the front
    float darken = 0;
    float presence = 1;  // 0 while dismissing
};
// Targets in list order; `widths` as measure_toast_widths gives them.
std::vector<ToastCardTarget> toast_card_targets(const std::vector<Toast>& toasts, const std::vector<float>& widths,
                                                bool expanded);

}  // namespace kelmo::app
