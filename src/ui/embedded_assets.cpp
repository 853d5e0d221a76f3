/*
 * Looks paths up by a linear scan over the compiled icons, images and photos; the font group is
 * not searched. load_asset hands out a view, and load copies that view for the framework.
 */
#include "ui/embedded_assets.h"

#include "ui/embedded_files.h"

namespace kelmo::ui {
namespace {

std::optional<std::span<const std::uint8_t>> find_in(std::span<const embedded::EmbeddedFile> files,
                                                     std::string_view path) {
    for (const auto& f : files)
        if (f.path == path) return f.bytes;
    return std::nullopt;
}

}  // namespace

std::optional<std::span<const std::uint8_t>> EmbeddedAssets::load_asset(std::string_view path) const {
    // The groups are tried in a fixed order, so a path stored in two of them resolves to the icon
    // first, then the image.
    if (auto hit = find_in(embedded::icons(), path)) return hit;
    if (auto hit = find_in(embedded::images(), path)) return hit;
    return find_in(embedded::photos(), path);
}

std::vector<std::string> EmbeddedAssets::list_assets(std::string_view prefix) const {
    std::vector<std::string> out;
    for (auto group : {embedded::icons(), embedded::images(), embedded::photos()})
        for (const auto& f : group)
            if (f.path.starts_with(prefix)) out.emplace_back(f.path);
    return out;
}

std::optional<std::vector<std::uint8_t>> EmbeddedAssets::load(std::string_view path) const {
    auto bytes = load_asset(path);
    if (!bytes) return std::nullopt;
    // A file with no bytes gives an empty vector, which stays distinct from the nullopt of an
    // unknown path.
    return std::vector<std::uint8_t>(bytes->begin(), bytes->end());
}

}  // namespace kelmo::ui
