#pragma once
// The width of a tab's chip in the strip, from its label alone, and the
// latency text the chip shows after the label.
#include <chrono>
#include <string>

#include "app/ssh/terminal/terminal_tab.h"

namespace kelmo::app {

float terminal_tab_width(const TerminalTab& tab);
// "23 ms".
std::string tab_latency_text(std::chrono::nanoseconds latency);

}  // namespace kelmo::app
