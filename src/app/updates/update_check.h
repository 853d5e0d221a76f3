#pragma once
// One update check, run on the process runtime: the feed's manifest, the
// download with its size, checksum and signature tests, and the unpacking
// beside the installed versions. It reports through a channel only.
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <variant>

#include "core/channel.h"
#include "core/result.h"
#include "core/task.h"

namespace kelmo::app {

struct UpdateEvent {
    struct Downloading {
        std::string version;
    };
    struct UpToDate {};
    struct Ready {
        std::string version;
        std::filesystem::path folder;  // the unpacked "<root>/<version>"
    };
    struct Failed {
        std::string message;
    };
    std::variant<Downloading, UpToDate, Ready, Failed> value;
};

struct UpdateCheckOptions {
    std::string feed_url;
    std::filesystem::path install_root;  // holds "<version>/" folders and "current"
    std::filesystem::path cache_dir;     // downloads: "<cache_dir>/<version>/Kelmo.tar.gz"
    std::string public_key;              // base64 Ed25519
    std::string ca_pem;                  // trusted instead of the system's roots when set
};

// "Kelmo/<version> (Linux)".
std::string update_user_agent();
// "$XDG_CACHE_HOME/Kelmo/updates", else "~/.cache/Kelmo/updates".
std::filesystem::path default_update_cache_dir();
// Whether `signature` (base64) is the key's Ed25519 signature of `digest`.
bool update_signature_valid(std::span<const std::uint8_t> digest, const std::string& signature,
                            const std::string& public_key);

// Sends at most one Downloading, then exactly one of UpToDate, Ready, Failed.
core::Task<> run_update_check(UpdateCheckOptions options, core::Sender<UpdateEvent> events);

}  // namespace kelmo::app
