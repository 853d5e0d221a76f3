#pragma once
// The plugin and hotkey files of k9s (and our own folder): every folder is
// read afresh by one load, which never fails as a whole; a rejected file
// leaves one message and contributes nothing.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/plugins/shortcut.h"
#include "core/result.h"

namespace kelmo::app {

struct Plugin {
    std::string name;
    std::string shortcut;  // shortCut trimmed
    std::string description;
    std::vector<std::string> scopes;  // as written
    std::string command;              // trimmed, never empty
    std::vector<std::string> args;
    std::filesystem::path source;
    std::optional<Shortcut> binding;
    bool background = false;
    bool confirm = false;
    bool dangerous = false;
    bool overwrite_output = false;
    bool own = false;  // from our own folder

    // The menu's and the tab's label: the trimmed description, else the name.
    std::string label() const;
    bool operator==(const Plugin&) const = default;
};

struct Hotkey {
    std::string name;
    std::string shortcut;  // shortCut trimmed, or the trimmed name when shortCut is blank
    std::string description;
    std::string command;
    std::optional<Shortcut> binding;
    bool own = false;
    bool operator==(const Hotkey&) const = default;
};

struct PluginConfig {
    std::vector<Plugin> plugins;  // by name, byte order
    std::vector<Hotkey> hotkeys;  // by name, byte order
    std::vector<std::filesystem::path> sources;
    std::vector<std::string> errors;
    bool operator==(const PluginConfig&) const = default;
};

// The k9s folders, each once: $K9S_CONFIG_DIR, $XDG_CONFIG_HOME/k9s,
// ~/.config/k9s and ~/Library/Application Support/k9s. An empty variable
// counts as unset (never the working folder).
std::vector<std::filesystem::path> k9s_config_dir(const std::string& home, const std::optional<std::string>& xdg,
                                                   const std::optional<std::string>& k9s_dir);
// ~/.config/kelmo.
std::filesystem::path own_plugin_dir(const std::string& home);

PluginConfig load_plugin_config(const std::string& home, const std::optional<std::string>& xdg,
                                const std::optional<std::string>& k9s_dir);
// From HOME, XDG_CONFIG_HOME and K9S_CONFIG_DIR of the process.
PluginConfig load_k9s_plugins();

Result<std::vector<Plugin>> parse_plugin_file(std::string_view text, bool own, const std::filesystem::path& path);
Result<std::vector<Hotkey>> parse_hotkey_file(std::string_view text, bool own);
// A string as written, a boolean, a number as printed; none for anything else.
std::optional<std::string> yaml_scalar_text(const nlohmann::ordered_json& value);

}  // namespace kelmo::app
