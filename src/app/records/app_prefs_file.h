#pragma once
// app-prefs.json: one JSON object whose top-level keys are independent
// records ("settings", "kubernetes_read_only", "column_widths", "onboarded").
// Every writer reads the whole file, replaces only its key and writes the
// whole file back, so records never disturb each other and keys this program
// does not know survive in their order.
#include <filesystem>
#include <optional>
#include <string_view>

#include <nlohmann/json.hpp>

namespace kelmo::app {

// The data folder joined with "app-prefs.json".
std::filesystem::path app_prefs_path();

struct AppPrefsContent {
    nlohmann::ordered_json object = nlohmann::ordered_json::object();
    // The file exists but could not be read or is not a JSON object.
    bool unreadable = false;
};
AppPrefsContent read_app_prefs_content();

// The file's top-level object; an empty object when the file is missing,
// unreadable, not JSON or not an object.
nlohmann::ordered_json read_app_prefs_file();
// A copy of one top-level value, or none.
std::optional<nlohmann::ordered_json> read_app_prefs_key(std::string_view key);

// Replaces one key (in place, or appended when new) and rewrites the file
// atomically, creating the data folder when missing. Failures are logged,
// never shown. A file that exists but cannot be understood is first kept as
// "app-prefs.json.bad", so the user's settings are never lost to a rewrite.
void write_app_prefs_key(std::string_view key, nlohmann::ordered_json value);

}  // namespace kelmo::app
