/*
 * Turns a wheel delta into a text offset clamped between 0 and the overflow of the longest line;
 * it stores nothing, so applying the result is left to the caller.
 */
#include "app/views/logs/log_h_scroll.h"

#include <algorithm>
#include <cmath>

#include "app/records/log_view.h"
#include "app/views/logs/logs_panel.h"

namespace kelmo::app {

std::optional<float> logs_h_offset_after_wheel(const LogView& v, bool with_time, gui::Point delta, float s,
                                               float list_width) {
    if (v.wrap) return std::nullopt;
    const float dx = delta.x;
    const float dy = delta.y;
    // With dx 10, a dy of 20 still scrolls sideways and a dy of 21 does not.
    if (dx == 0 || std::abs(dy) / 2 > std::abs(dx)) return std::nullopt;
    if (!(s > 0)) s = 1;
    float fixed = with_time ? 114.8f : 24.0f;
    const auto [pod_width, container_width] = log_column_widths(v);
    if (v.sources.size() >= 2) fixed += pod_width + 8;
    if (v.containers_seen.size() >= 2) fixed += container_width + 8;
    const float text_width = float(v.longest_line) * 6.9f + 12;
    // At scale 1 with fixed 24, 100 characters and a 400 pixel list: 24 - 400 + 702 = 326.
    const float largest = std::max(0.f, fixed - list_width / s + text_width);
    const float next = std::min(std::max(v.h_offset - dx / s, 0.f), largest);
    if (next == v.h_offset) return std::nullopt;
    return next;
}

}  // namespace kelmo::app
