#include "app/ssh/terminal/tab_chip_width.h"

#include <algorithm>
#include <cmath>

namespace kelmo::app {

namespace {

constexpr float kGap = 2;

// Squeezed chips that are not active show their close button only under the
// pointer; the active one keeps it, and this much more room for it.
constexpr float kCloseRoom = 27;

// The widths with every chip but the active one capped at `level`, the active
// one as wide as the widest of them and its close button (its own, when less).
std::vector<float> capped(const std::vector<float>& natural, std::optional<std::size_t> active, float level) {
    std::vector<float> out(natural.size());
    float widest = 0;
    for (std::size_t i = 0; i < natural.size(); ++i) {
        out[i] = std::min(natural[i], level);
        if (i != active) widest = std::max(widest, out[i]);
    }
    if (active) out[*active] = std::max(out[*active], std::min(natural[*active], widest + kCloseRoom));
    return out;
}

float sum(const std::vector<float>& widths) {
    float total = 0;
    for (float w : widths) total += w;
    return total;
}

}  // namespace

std::string tab_latency_text(std::chrono::nanoseconds latency) {
    return std::to_string(std::chrono::floor<std::chrono::milliseconds>(latency).count()) + " ms";
}

float terminal_tab_width(const TerminalTab& tab) { return terminal_tab_width(tab.label); }

std::vector<float> terminal_tab_widths(const std::vector<TerminalTab>& tabs, std::optional<std::uint64_t> active,
                                       float room) {
    std::vector<float> natural;
    std::optional<std::size_t> on;
    for (std::size_t i = 0; i < tabs.size(); ++i) {
        natural.push_back(terminal_tab_width(tabs[i]));
        if (active && tabs[i].id == *active) on = i;
    }
    if (natural.empty()) return natural;
    // The active chip is never narrower than another: its title and round trip read beside the longer names.
    if (on)
        for (std::size_t i = 0; i < natural.size(); ++i) natural[*on] = std::max(natural[*on], natural[i]);
    const float gaps = kGap * static_cast<float>(natural.size() - 1);
    if (room <= 0 || sum(natural) + gaps <= room) return natural;
    // The highest whole level at which the capped chips fit; at the tight floor the strip scrolls.
    for (float level = std::floor(*std::max_element(natural.begin(), natural.end())); level > kTightTabWidth; --level)
        if (sum(capped(natural, on, level)) + gaps <= room) return capped(natural, on, level);
    return capped(natural, on, kTightTabWidth);
}

bool latency_fits(float width, float title_px, float latency_px) {
    // Padding 5 + 5, the host tile 20, the close button 20 and three gaps of 7.
    return title_px + 7 + latency_px <= width - 71 + 0.5f;
}

std::vector<float> tab_lefts(const std::vector<float>& widths) {
    std::vector<float> lefts;
    float x = 0;
    for (float w : widths) {
        lefts.push_back(x);
        x += w + kGap;
    }
    return lefts;
}

}  // namespace kelmo::app
