#pragma once
// The self-updater's state in each workspace: whether updates may run at
// all in this process, which feed is asked, and what the updater is doing.
#include <filesystem>
#include <optional>
#include <string>
#include <variant>

#include "core/result.h"

namespace kelmo::app {

// The release server is not chosen yet: a reserved name, replaced through
// KELMO_UPDATE_FEED, rather than a guess at someone's real host.
inline constexpr const char* kDefaultUpdateFeed = "https://downloads.kelmo.example/linux/latest.json";

struct UpdateStatus {
    struct Idle {};
    struct Checking {};
    struct UpToDate {};
    struct Downloading {
        std::string version;
    };
    struct Ready {
        std::string version;
    };
    struct Restarting {};  // installed; the program quits and starts the new version
    struct Failed {
        std::string message;
    };
    std::variant<Idle, Checking, UpToDate, Downloading, Ready, Restarting, Failed> value;

    // Checking, Downloading and Restarting.
    bool busy() const;
};

struct UpdaterState {
    UpdateStatus status;
    std::string feed_url = kDefaultUpdateFeed;
    std::optional<std::filesystem::path> staged;
    bool enabled = true;
    // What a check works with; tests point them at a temporary install and
    // a loopback feed.
    Result<std::filesystem::path> program{std::filesystem::path()};  // the running program file
    std::filesystem::path cache_dir;  // downloads go to <cache_dir>/<version>/
    std::string public_key;           // base64 Ed25519 key the releases are signed with
    std::string ca_pem;               // trusted instead of the system's roots when set
};

// KELMO_UPDATE_FEED (when not empty) and KELMO_NO_UPDATES (present turns
// updates off); snapshot mode turns them off too.
UpdaterState update_options_from_env(bool snapshot_mode);

}  // namespace kelmo::app
