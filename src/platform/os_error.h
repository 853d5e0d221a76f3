#pragma once
// Texts of operating-system errors as users see them in toasts:
// "Permission denied (os error 13)".
#include <string>

namespace kelmo::platform {

std::string os_error_text(int error_number);

}  // namespace kelmo::platform
