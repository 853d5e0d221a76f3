#include "app/settings/app_prefs_file.h"

#include "app/settings/prefs_log.h"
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
    if (!bytes) {
        st.unreadable = true;
        return st;
    }
    if (!bytes->has_value()) return st;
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
    auto st = load(path);
    if (st.unreadable) {
        auto bad = path;
        bad += ".bad";
        if (auto s = platform::copy_file_over(path, bad); s)
            prefs_warn(path.string() + " could not be read; kept it as " + bad.string() + " and wrote a new one");
        else
            // Without a copy the old content would be lost: leave the file alone.
            return prefs_warn(path.string() + " could not be read and could not be kept (" + s.error().message() +
                              "); not rewriting it");
    }
    core::json_set_member(st.object, key, std::move(value));
    if (auto s = platform::write_file_atomic(path, core::write_json_pretty(st.object)); !s)
        prefs_warn("saving " + path.string() + " failed: " + s.error().message());
}

}  // namespace kelmo::app
