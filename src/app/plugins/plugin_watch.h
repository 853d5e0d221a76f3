#pragma once
// The plugin files' change check: at most every 2 s, from the render, a list
// of stamps (path and last-write time) of every file that can hold plugins or
// hotkeys; a different list reloads everything.
#include <chrono>
#include <filesystem>
#include <optional>
#include <vector>

#include "app/plugins/plugin_config.h"

namespace kelmo::app {

struct PluginStamp {
    std::filesystem::path path;
    std::optional<std::filesystem::file_time_type> written;
    bool operator==(const PluginStamp&) const = default;
};

std::vector<PluginStamp> plugin_file_stamps();

struct PluginState {
    PluginConfig config;
    std::vector<PluginStamp> stamps;
    std::chrono::steady_clock::time_point checked;

    // Loads once and stamps; the first check is due 2 s later.
    static PluginState create(std::chrono::steady_clock::time_point now);
    // True when the files changed and the config was reloaded.
    bool reload_if_changed(std::chrono::steady_clock::time_point now);
};

inline constexpr std::chrono::milliseconds kPluginCheckEvery{2000};

}  // namespace kelmo::app
