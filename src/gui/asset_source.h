#pragma once
// Where the framework reads artwork (icons, logos, pictures) by path. The
// toolkit embeds its assets behind this interface; tests use MapAssetSource.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kelmo::gui {

class AssetSource {
public:
    virtual ~AssetSource() = default;
    // The bytes stored at `path`, or nullopt when there is no such asset.
    virtual std::optional<std::vector<std::uint8_t>> load(std::string_view path) const = 0;
    // Every path that starts with `prefix`, sorted.
    virtual std::vector<std::string> list(std::string_view prefix) const = 0;
};

// Assets held in memory, keyed by path.
class MapAssetSource final : public AssetSource {
public:
    MapAssetSource() = default;
    explicit MapAssetSource(std::map<std::string, std::vector<std::uint8_t>, std::less<>> assets)
        : assets_(std::move(assets)) {}

    void insert(std::string path, std::vector<std::uint8_t> bytes);
    void insert(std::string path, std::string_view text);

    std::optional<std::vector<std::uint8_t>> load(std::string_view path) const override;
    std::vector<std::string> list(std::string_view prefix) const override;

private:
    std::map<std::string, std::vector<std::uint8_t>, std::less<>> assets_;
};

}  // namespace kelmo::gui
