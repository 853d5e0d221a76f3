/*
 * Uses the non-throwing status overload, so a refused lookup gives false, not an exception.
 */
#include "app/ssh/openssh_file.h"

#include <system_error>

namespace kelmo::app {

bool openssh_file_missing(const std::filesystem::path& path) {
    std::error_code ec;
    return std::filesystem::status(path, ec).type() == std::filesystem::file_type::not_found;
}

}  // namespace kelmo::app
