/*
 * Keeps assets in a map ordered by path; loading copies the bytes out, so a result stays valid
 * after later inserts.
 */
#include "gui/asset_source.h"

namespace kelmo::gui {

void MapAssetSource::insert(std::string path, std::vector<std::uint8_t> bytes) {
    // A second insert at the same path replaces the earlier bytes.
    assets_.insert_or_assign(std::move(path), std::move(bytes));
}

void MapAssetSource::insert(std::string path, std::string_view text) {
    insert(std::move(path), std::vector<std::uint8_t>(text.begin(), text.end()));
}

std::optional<std::vector<std::uint8_t>> MapAssetSource::load(std::string_view path) const {
    auto it = assets_.find(path);
    if (it == assets_.end()) return std::nullopt;
    return it->second;
}

std::vector<std::string> MapAssetSource::list(std::string_view prefix) const {
    std::vector<std::string> out;
    // Paths sharing a prefix are adjacent in sorted order, so the first mismatch ends the scan.
    for (auto it = assets_.lower_bound(prefix); it != assets_.end(); ++it) {
        if (std::string_view(it->first).substr(0, prefix.size()) != prefix) break;
        out.push_back(it->first);
    }
    return out;
}

}  // namespace kelmo::gui
