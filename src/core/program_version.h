#pragma once
// The version of both programs, from the file VERSION at the project's root.
#include <string_view>

namespace kelmo::core {

// Trimmed of white space ("0.6.0").
std::string_view program_version();

}  // namespace kelmo::core
