#pragma once
// The short display form of a key fingerprint, shared by the keychain rows
// and the vault item picker.
#include <string>
#include <string_view>

namespace kelmo::core {

// "SHA256:" and 12 characters then "…"; "ZRN-…" whole; else at most 24 characters then "…".
std::string short_fingerprint(std::string_view text);

}  // namespace kelmo::core
