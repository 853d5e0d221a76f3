#include "core/program_version.h"

// KELMO_VERSION is given to this file alone (src/core/CMakeLists.txt), so a new
// version recompiles one file.
#ifndef KELMO_VERSION
#error "KELMO_VERSION is not defined"
#endif

namespace kelmo::core {

std::string_view program_version() { return KELMO_VERSION; }

}  // namespace kelmo::core
