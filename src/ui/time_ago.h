#pragma once
// "How long ago" labels: minutes, hours or days, else the date.
#include <chrono>
#include <cstdint>
#include <string>

namespace kelmo::ui {

using SystemTime = std::chrono::system_clock::time_point;

// "now", "5m ago", "3h ago", "12d ago", or the UTC date as "Jan 5, 2026".
std::string format_time_ago(SystemTime timestamp);
std::string format_time_ago(SystemTime timestamp, SystemTime now);

// The loopback address a port forward's open button shows in the browser.
std::string forward_browser_url(std::uint16_t local_port);

}  // namespace kelmo::ui
