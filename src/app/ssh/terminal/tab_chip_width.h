#pragma once
// The width of a tab's chip in the strip: its label's width (terminal_tab_width
// of the label) and room for the latency the chip shows after the label.
#include <chrono>
#include <string>

#include "app/ssh/terminal/terminal_tab.h"

namespace kelmo::app {

float terminal_tab_width(const TerminalTab& tab);
// "23 ms".
std::string tab_latency_text(std::chrono::nanoseconds latency);

}  // namespace kelmo::app
