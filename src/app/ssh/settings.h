#pragma once
// The SSH side's preferences, stored alone in ssh-prefs.json.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.h"
#include "vault/uuid.h"

namespace kelmo::app {

using UtcTime = std::chrono::sys_time<std::chrono::nanoseconds>;

struct SshPrefs {
    float terminal_font_px = 12.0f;  // kept unclamped; terminal views clamp to 9..24
    std::uint32_t default_keepalive_secs = 30;
    std::uint32_t auto_lock_mins = 15;  // 0: never
    bool grid_layout = false;
    std::map<vault::Uuid, UtcTime> last_connected;  // by host id

    friend bool operator==(const SshPrefs&, const SshPrefs&) = default;
};

// data_dir()/ssh-prefs.json, or none in demo mode (KELMO_SSH_DEMO equal to "1").
std::optional<std::filesystem::path> ssh_prefs_path();

// The record of the file; the defaults when there is no path, no readable
// file, or its content is not a valid record. Silent.
SshPrefs load_ssh_prefs(const std::optional<std::filesystem::path>& path);
// Reads the record from text; errors carry the reader's texts and place.
Result<SshPrefs> parse_ssh_prefs(std::string_view text);

// The file's text: five members in declaration order, two-space indentation,
// no trailing newline.
std::string ssh_prefs_text(const SshPrefs& prefs);
// Writes the file itself (truncated, no temporary sibling), creating missing
// folders; nothing without a path. The error is the operating system's text.
Status serialize_ssh_prefs(const SshPrefs& prefs, const std::optional<std::filesystem::path>& path);

}  // namespace kelmo::app
