#pragma once
// The application's asset source over the pictures compiled into the
// program: icons, brand marks and logos, and the tour and sign-in photos.
// Paths are compared as bytes (case-sensitive, "/" separated). Constant
// data, so safe on any thread.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "gui/asset_source.h"

namespace kelmo::ui {

class EmbeddedAssets final : public gui::AssetSource {
public:
    // A view of the compiled bytes, or nullopt when no file has that path.
    std::optional<std::span<const std::uint8_t>> load_asset(std::string_view path) const;
    // Every stored path that begins with `prefix`, in list order: icons,
    // then vector images, then photographs.
    std::vector<std::string> list_assets(std::string_view prefix) const;

    // The framework's interface (it takes its own copy of the bytes).
    std::optional<std::vector<std::uint8_t>> load(std::string_view path) const override;
    std::vector<std::string> list(std::string_view prefix) const override { return list_assets(prefix); }
};

}  // namespace kelmo::ui
