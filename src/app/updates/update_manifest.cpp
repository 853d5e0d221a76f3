/*
 * Maps the feed's JSON to a Release and tests whether its address and version can be used.
 */
#include "app/updates/update_manifest.h"

#include "core/json_reader.h"

namespace kelmo::core {
template <>
struct JsonRecord<app::Release> {
    // The tuple's order is also the order of the values in the array form, so moving a field
    // changes which feeds are read correctly.
    static constexpr std::string_view name = "Release";
    static constexpr auto fields =
        std::make_tuple(json_field("version", &app::Release::version), json_field("url", &app::Release::url),
                        json_field("sha256", &app::Release::sha256), json_field("size", &app::Release::size),
                        json_field("signature", &app::Release::signature));
};
}  // namespace kelmo::core

namespace kelmo::app {

Result<Release> parse_release(std::string_view body) { return core::read_json<Release>(body); }

bool release_usable(const Release& release) {
    if (!release.url.starts_with("https://")) return false;
    const std::string& v = release.version;
    // These two names pass the character test below but would point at the folder itself or its
    // parent.
    if (v.empty() || v == "." || v == "..") return false;
    return v.find_first_of("\\/:") == std::string::npos && v.find('\0') == std::string::npos;
}

}  // namespace kelmo::app
