#pragma once
// Parsed SVG documents and their rasters at device sizes. QtSvg ignores
// currentColor, so one-colour icons are rendered once in their own colours
// and tinted from that raster's alpha.
#include <QtGui/QColor>
#include <QtGui/QImage>
#include <QtCore/QSize>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <tuple>

#include "gui/scene.h"

class QSvgRenderer;

namespace kelmo::gui {

class AssetSource;

// UI-thread only.
class SvgCache {
public:
    SvgCache();
    ~SvgCache();
    SvgCache(const SvgCache&) = delete;
    SvgCache& operator=(const SvgCache&) = delete;

    // The document in its own colours, `px` device pixels, stretched to fill.
    // Null when the document is missing or unreadable.
    const QImage* picture(const AssetSource* assets, const SvgSource& svg, QSize px);
    // Every painted pixel in `color` (premultiplied ARGB), alpha from the
    // document.
    const QImage* tinted(const AssetSource* assets, const SvgSource& svg, QSize px, QColor color);

    // Rasters not used for `keep_frames` frames are dropped; documents stay.
    void end_frame();
    std::size_t raster_count() const { return rasters_.size(); }
    std::size_t renders() const { return renders_; }

    static constexpr std::uint64_t keep_frames = 8;

private:
    QSvgRenderer* document(const AssetSource* assets, const SvgSource& svg, std::string& key);

    struct Raster {
        QImage image;
        std::uint64_t used = 0;
    };
    // (document key, width, height, tint as ARGB or 0 for the picture itself)
    using RasterKey = std::tuple<std::string, int, int, std::uint64_t>;

    std::map<std::string, std::unique_ptr<QSvgRenderer>, std::less<>> documents_;  // null: unreadable
    std::map<RasterKey, Raster> rasters_;
    std::uint64_t frame_ = 0;
    std::size_t renders_ = 0;
};

}  // namespace kelmo::gui
