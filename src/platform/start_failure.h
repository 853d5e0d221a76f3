#pragma once
// How a program that could not be started is named in errors:
// "cannot start {program}: {the system's text}", and the system's text back
// out of such an error for callers that show it bare.
#include <string>
#include <string_view>

#include "core/result.h"

namespace kelmo::platform {

std::string start_failure_text(std::string_view program, std::string_view system_text);
// The system's text of a failed start of `program`; any other error whole.
std::string system_text_of_start_failure(const Error& failed, std::string_view program);

}  // namespace kelmo::platform
