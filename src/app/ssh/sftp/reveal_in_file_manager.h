#pragma once
// "Show" of a finished download: the desktop's file manager with the file
// selected, else its folder opened with the default program.
#include <filesystem>

namespace kelmo::app {

void reveal_in_file_manager(const std::filesystem::path& path);

}  // namespace kelmo::app
