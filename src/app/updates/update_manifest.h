#pragma once
// The update feed's manifest: the newest release and how to check it.
#include <cstdint>
#include <string>
#include <string_view>

#include "core/result.h"

namespace kelmo::app {

struct Release {
    std::string version;
    std::string url;        // the gzip tar with the one top folder "Kelmo"
    std::string sha256;     // hex, either case
    std::uint64_t size = 0; // exact length in bytes
    std::string signature;  // base64 Ed25519 over the archive's 32-byte SHA-256
};

// The manifest as an object (other keys ignored, none twice) or as an array
// of the five values in order; only white space may follow.
Result<Release> parse_release(std::string_view body);

// An https:// archive and a version that is one plain folder name.
bool release_usable(const Release& release);

}  // namespace kelmo::app
