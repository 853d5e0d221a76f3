/*
 * Turns a list's generation into a progress from 0 to 1 and spreads that over its rows as delays.
 */
#include "ui/motion.h"

#include <algorithm>

#include "gui/window.h"

namespace kelmo::ui {

using namespace gui;

namespace {

struct EntranceSeen {};

}  // namespace

float entrance_progress(Window& window, const ElementId& name, std::uint64_t generation, const TweenSpec& spec) {
    GlobalElementId seen_key = window.current_global_id();
    seen_key.path.push_back(name);
    // Read this before the next call creates the marker: on the first build it is false, so the
    // tween starts at its target.
    bool seen = window.has_element_state<EntranceSeen>(seen_key);
    (void)window.element_state<EntranceSeen>(seen_key);
    window.push_id(name);
    float p = tween_value(window, ElementId::integer(static_cast<std::int64_t>(generation)), seen ? 0.f : 1.f, 1.f,
                          spec);
    window.pop_id();
    return p;
}

Div row_entrance_animation(Div row, std::uint64_t index, float x) {
    float t = 1;
    if (x < 0.995f) {
        // Delays repeat every 14 rows: row 13 waits until progress 0.286, row 14 starts at once.
        float delay = static_cast<float>(index % 14) * 0.022f;
        t = std::clamp((x - delay) / (1 - delay), 0.f, 1.f);
    }
    return std::move(row).opacity(0.25f + 0.75f * t).m_t(rem((1 - t) * 0.375f));
}

}  // namespace kelmo::ui
