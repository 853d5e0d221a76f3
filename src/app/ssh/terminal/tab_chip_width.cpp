#include "app/ssh/terminal/tab_chip_width.h"

namespace kelmo::app {

std::string tab_latency_text(std::chrono::nanoseconds latency) {
    return std::to_string(std::chrono::floor<std::chrono::milliseconds>(latency).count()) + " ms";
}

float terminal_tab_width(const TerminalTab& tab) {
    const float base = terminal_tab_width(tab.label);
    if (!tab.latency) return base;
    // The label's width leaves no room for the latency beside it: without
    // this a connected tab's short label ("api-1") is cut to "api…" where an
    // idle tab of the same label reads whole. Still counted from characters
    // (6 px each at 10.5 px, and the 7 px gap before it), so slots, the
    // strip and drags know every width before layout.
    return base + 7.0f + 6.0f * static_cast<float>(tab_latency_text(*tab.latency).size());
}

}  // namespace kelmo::app
