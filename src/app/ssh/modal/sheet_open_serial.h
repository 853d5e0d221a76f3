#pragma once
// Counts the sheets opened in one workspace, so that work started from a
// sheet can tell whether that sheet is still the open one: two openings of
// the same kind compare equal otherwise.
#include <cstdint>

#include "app/ssh/ssh_workspace.h"

namespace kelmo::app {

struct SheetOpenSerial {
    std::uint64_t value = 0;
};

inline std::uint64_t sheet_open_serial(const SshWorkspace& ws) {
    const auto* s = ws.extras.find<SheetOpenSerial>();
    return s ? s->value : 0;
}

}  // namespace kelmo::app
