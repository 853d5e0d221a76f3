#include "app/settings/prefs_log.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace kelmo::app {

void prefs_warn(std::string_view message) {
    // Until the shared logger is wired in: warn only when logging was asked for.
    const char* filter = std::getenv("KELMO_LOG");
    if (!filter || !*filter) return;
    const std::string level(filter);
    if (level == "off" || level == "OFF" || level == "error" || level == "ERROR") return;
    std::fprintf(stderr, "WARN kelmo::prefs: %.*s\n", static_cast<int>(message.size()), message.data());
}

}  // namespace kelmo::app
