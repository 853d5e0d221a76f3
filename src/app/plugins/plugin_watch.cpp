/*
 * Notices edits to plugin and hotkey files by comparing lists of paths and write times, without
 * reading contents. PluginState::create loads the config and takes the first list;
 * reload_if_changed builds a fresh one when a check is due and loads again only if the two differ.
 * A path that can't be read stays listed with an empty time, so creating or deleting a file counts
 * as a change.
 */
#include "app/plugins/plugin_watch.h"

#include <cstdlib>

namespace kelmo::app {
namespace {

namespace fs = std::filesystem;

std::optional<std::string> env_text(const char* name) {
    const char* v = std::getenv(name);
    if (!v) return std::nullopt;
    return std::string(v);
}

std::optional<fs::file_time_type> written(const fs::path& p) {
    std::error_code ec;
    auto t = fs::last_write_time(p, ec);
    if (ec) return std::nullopt;
    return t;
}

}  // namespace

std::vector<PluginStamp> plugin_file_stamps() {
    const std::string home = env_text("HOME").value_or("");
    auto folders = k9s_config_dir(home, env_text("XDG_CONFIG_HOME"), env_text("K9S_CONFIG_DIR"));
    folders.push_back(own_plugin_dir(home));
    std::vector<PluginStamp> out;
    for (const auto& dir : folders) {
        for (const char* name : {"plugins.yaml", "plugins.yml", "hotkeys.yaml", "hotkeys.yml"})
            out.push_back({dir / name, written(dir / name)});
        out.push_back({dir / "plugins", written(dir / "plugins")});
        std::error_code ec;
        // A missing folder sets ec, which ends the loop without entries or an exception.
        for (fs::directory_iterator it(dir / "plugins", ec), end; !ec && it != end; it.increment(ec))
            out.push_back({it->path(), written(it->path())});
    }
    return out;
}

PluginState PluginState::create(std::chrono::steady_clock::time_point now) {
    PluginState s;
    s.config = load_k9s_plugins();
    s.stamps = plugin_file_stamps();
    s.checked = now;
    return s;
}

bool PluginState::reload_if_changed(std::chrono::steady_clock::time_point now) {
    if (now < checked + kPluginCheckEvery) return false;
    checked = now;
    auto fresh = plugin_file_stamps();
    if (fresh == stamps) return false;
    // Replaced before the load, so an edit made during the load still differs at the next check.
    stamps = std::move(fresh);
    config = load_k9s_plugins();
    return true;
}

}  // namespace kelmo::app
