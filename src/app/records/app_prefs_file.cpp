/*
 * Reads and rewrites app-prefs.json one top-level key at a time. Readers and the writer go through
 * load, which tells a missing file from one that exists but can't be understood. Reading treats
 * both as an empty object; writing starts afresh for the first but must copy the second aside
 * before replacing it.
 */
#include "app/records/app_prefs_file.h"

#include "core/log.h"
#include "core/json_object.h"
#include "core/json_writer.h"
#include "platform/data_dir.h"
#include "platform/file_io.h"

namespace kelmo::app {
namespace {

using nlohmann::ordered_json;

AppPrefsContent load(const std::filesystem::path& path) {
    AppPrefsContent st;
    auto bytes = platform::read_file_if_exists(path);
    // The outer result fails when reading failed; an empty inner optional means there is no file,
    // which is a normal first start.
    if (!bytes) {
        st.unreadable = true;
        return st;
    }
    if (!bytes->has_value()) return st;
    // With exceptions turned off, bad JSON comes back as a discarded value.
    auto parsed = ordered_json::parse(**bytes, nullptr, false);
    if (parsed.is_discarded() || !parsed.is_object()) {
        st.unreadable = true;
        return st;
    }
    st.object = std::move(parsed);
    return st;
}

}  // namespace

std::filesystem::path app_prefs_path() { return platform::data_dir() / "app-prefs.json"; }

AppPrefsContent read_app_prefs_content() { return load(app_prefs_path()); }

ordered_json read_app_prefs_file() { return load(app_prefs_path()).object; }

std::optional<ordered_json> read_app_prefs_key(std::string_view key) {
    auto obj = read_app_prefs_file();
    auto it = obj.find(std::string(key));
    if (it == obj.end()) return std::nullopt;
    return *it;
}

void write_app_prefs_key(std::string_view key, ordered_json value) {
    const auto path = app_prefs_path();
    // Loaded anew for each write, so keys saved by others since an earlier read are carried over.
    auto st = load(path);
    if (st.unreadable) {
        auto bad = path;
        bad += ".bad";
        if (auto s = platform::copy_file_over(path, bad); !s) {
            // Without a copy the old content would be lost: leave the file alone.
            KELMO_LOG_WARN("kelmo::prefs", "{} could not be read and could not be kept ({}); not rewriting it",
                           path.string(), s.error().message());
            return;
        }
        KELMO_LOG_WARN("kelmo::prefs", "{} could not be read; kept it as {} and wrote a new one", path.string(),
                       bad.string());
    }
    core::json_set_member(st.object, key, std::move(value));
    if (auto s = platform::write_file_atomic(path, core::write_json_pretty(st.object)); !s)
        KELMO_LOG_WARN("kelmo::prefs", "saving {} failed: {}", path.string(), s.error().message());
}

}  // namespace kelmo::app
