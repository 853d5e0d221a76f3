#include "app/ssh/terminal/tab_chip_width.h"

namespace kelmo::app {

std::string tab_latency_text(std::chrono::nanoseconds latency) {
    return std::to_string(std::chrono::floor<std::chrono::milliseconds>(latency).count()) + " ms";
}

float terminal_tab_width(const TerminalTab& tab) {
    // The label alone sets the width, so slots, the strip and the drag are
    // known before layout; the latency shares the chip with the title.
    return terminal_tab_width(tab.label);
}

}  // namespace kelmo::app
