#pragma once
// The user's OpenSSH files that the imports read (~/.ssh/config,
// ~/.ssh/known_hosts): one that is not there holds nothing to import, while a
// file that is there and can't be read is an error worth showing.
#include <filesystem>

namespace kelmo::app {

// True only when nothing is at the path (a dangling link included); false
// when it exists or when looking fails for another reason.
bool openssh_file_missing(const std::filesystem::path& path);

}  // namespace kelmo::app
