/*
 * Computes the sizes and resting places of toast cards without drawing or animating them. Text is
 * measured at the current scale and brought back to zoom 1, and the resulting widths then feed the
 * card targets. Widths and toasts must have the same order and length, because both are indexed by
 * one position; later entries count as newer.
 */
#include "app/views/toast_geometry.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "gui/text_system.h"

namespace kelmo::app {

float toast_natural_width(float title_px, float retry_px, bool retry, bool detail, float scale) {
    // 39 is left padding 9, icon 20 and gap 10; the other 10 is the gap before the close button. A
    // title of 100.4 px at scale 1 alone gives 22 + 101 + 49 + 7 = 179.
    float core = std::ceil(title_px / scale) + 39 + 10;
    if (retry) core += 10 + std::ceil(retry_px / scale) + 20;
    if (detail) core += 32;
    return 22 + core + 7;
}

std::vector<float> measure_toast_widths(const std::vector<Toast>& toasts, float scale, gui::TextSystem& text) {
    std::vector<float> widths;
    widths.reserve(toasts.size());
    const gui::Font font{"Suisse Intl", 500, false};
    for (const auto& t : toasts) {
        const std::array<gui::TextRun, 1> title_run{gui::TextRun{t.title.size(), font}};
        const float title = t.title.empty() ? 0 : text.measure_width(t.title, 12.5f * scale, title_run);
        float retry = 0;
        if (t.offers_retry()) {
            const std::array<gui::TextRun, 1> retry_run{gui::TextRun{5, font}};
            retry = text.measure_width("Retry", 12 * scale, retry_run);
        }
        widths.push_back(toast_natural_width(title, retry, t.offers_retry(), t.detail.has_value(), scale));
    }
    return widths;
}

float toast_stack_height(std::size_t live, bool expanded) {
    if (live == 0) return 0;
    if (expanded) return 44.0f * static_cast<float>(live) - 8;
    return 36.0f + 8.0f * static_cast<float>(std::min<std::size_t>(live - 1, 2));
}

std::vector<ToastCardTarget> toast_card_targets(const std::vector<Toast>& toasts, const std::vector<float>& widths,
                                                bool expanded) {
    std::vector<ToastCardTarget> out(toasts.size());
    // k: live toasts newer than this one; the front card (newest live) has k = 0.
    std::vector<std::size_t> newer(toasts.size(), 0);
    std::size_t seen = 0;
    std::optional<std::size_t> front;
    // Runs from newest to oldest. A dismissing toast gets a depth but doesn't add to it, so the
    // cards behind it move up at once.
    for (std::size_t i = toasts.size(); i-- > 0;) {
        newer[i] = seen;
        if (!toasts[i].dismissing) {
            if (!front) front = i;
            ++seen;
        }
    }
    const float front_width = front ? widths[*front] : 0;
    for (std::size_t i = 0; i < toasts.size(); ++i) {
        auto& c = out[i];
        const float k = static_cast<float>(newer[i]);
        c.presence = toasts[i].dismissing ? 0 : 1;
        if (expanded || newer[i] == 0) {
            c.width = widths[i];
            c.bottom = expanded ? 44 * k : 0;
            continue;
        }
        // Losing 18 px of width and moving 9 px left per step keeps each card centred behind the
        // front one, until the 60 px floor: a front of 200 gives 182, then 164.
        c.width = std::max(front_width - 18 * k, 60.0f);
        c.right = 9 * k;
        c.bottom = 8 * k;
        c.content = 0;
        c.visible = newer[i] < 3 ? 1 : 0;
        c.darken = std::min(k, 2.0f) * 0.2f;
    }
    return out;
}

}  // namespace kelmo::app
