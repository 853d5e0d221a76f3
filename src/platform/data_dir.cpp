#include "platform/data_dir.h"

#include <cstdlib>
#include <string_view>

namespace kelmo::platform {
namespace {

std::string_view env(const char* name) {
    const char* v = std::getenv(name);
    return v ? std::string_view(v) : std::string_view();
}

}  // namespace

std::filesystem::path data_dir() {
    if (auto v = env("KELMO_DATA_DIR"); !v.empty()) return std::filesystem::path(v);
    if (auto v = env("APPDATA"); !v.empty()) return std::filesystem::path(v) / "Kelmo";
    // Linux has no USERPROFILE\AppData\Roaming: the XDG configuration folder
    // is its per-user roaming place. A relative XDG_CONFIG_HOME is invalid.
    if (auto v = env("XDG_CONFIG_HOME"); !v.empty() && v.front() == '/') return std::filesystem::path(v) / "Kelmo";
    return std::filesystem::path(env("HOME")) / ".config" / "Kelmo";
}

}  // namespace kelmo::platform
