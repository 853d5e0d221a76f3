/*
 * Turns SVG sources into images in cached steps: document parses, picture rasterises at a pixel
 * size, and tinted recolours a copy of that raster. The key string that document builds leads into
 * both maps. Each lookup stamps its raster with the current frame and end_frame evicts by that
 * stamp, so a returned image pointer is good only until its raster is evicted.
 */
#include "gui/svg_cache.h"

#include <QtCore/QByteArray>
#include <QtGui/QPainter>
#include <QtSvg/QSvgRenderer>
#include <fmt/core.h>

#include "gui/asset_source.h"

namespace kelmo::gui {

SvgCache::SvgCache() = default;
SvgCache::~SvgCache() = default;

QSvgRenderer* SvgCache::document(const AssetSource* assets, const SvgSource& svg, std::string& key) {
    // Inline documents are told apart by their buffer, asset ones by source.
    key = svg.bytes ? fmt::format("{}#{}", svg.path, static_cast<const void*>(svg.bytes.get()))
                    : fmt::format("{}@{}", svg.path, static_cast<const void*>(assets));
    auto it = documents_.find(key);
    if (it != documents_.end()) return it->second.get();
    std::unique_ptr<QSvgRenderer> renderer;
    std::optional<std::vector<std::uint8_t>> loaded;
    const std::vector<std::uint8_t>* bytes = svg.bytes.get();
    if (!bytes && assets && (loaded = assets->load(svg.path))) bytes = &*loaded;
    if (bytes) {
        auto r = std::make_unique<QSvgRenderer>(
            QByteArray(reinterpret_cast<const char*>(bytes->data()), static_cast<qsizetype>(bytes->size())));
        if (r->isValid()) {
            r->setAspectRatioMode(Qt::IgnoreAspectRatio);
            renderer = std::move(r);
        }
    }
    // A null renderer is stored too, so a missing or invalid document is not loaded and parsed
    // again on the next request.
    return documents_.emplace(key, std::move(renderer)).first->second.get();
}

const QImage* SvgCache::picture(const AssetSource* assets, const SvgSource& svg, QSize px) {
    if (px.isEmpty()) return nullptr;
    std::string key;
    QSvgRenderer* doc = document(assets, svg, key);
    if (!doc) return nullptr;
    auto [it, fresh] = rasters_.try_emplace(RasterKey{key, px.width(), px.height(), 0});
    it->second.used = frame_;
    if (fresh) {
        QImage image(px, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter p(&image);
        p.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
        doc->render(&p, QRectF(0, 0, px.width(), px.height()));
        p.end();
        it->second.image = std::move(image);
        ++renders_;
    }
    return &it->second.image;
}

const QImage* SvgCache::tinted(const AssetSource* assets, const SvgSource& svg, QSize px, QColor color) {
    // The pointer stays valid across the insertion below, because std::map does not move its
    // nodes.
    const QImage* base = picture(assets, svg, px);
    if (!base) return nullptr;
    std::string key;
    // Called only for the key: picture has already put the document in the map.
    document(assets, svg, key);
    // Bit 32 keeps a transparent tint apart from the untinted picture.
    std::uint64_t tint = (std::uint64_t{1} << 32) | color.rgba();
    auto [it, fresh] = rasters_.try_emplace(RasterKey{key, px.width(), px.height(), tint});
    it->second.used = frame_;
    if (fresh) {
        QImage image = base->copy();
        QPainter p(&image);
        // SourceIn keeps the raster's alpha and replaces its colour, so antialiased edges stay
        // soft.
        p.setCompositionMode(QPainter::CompositionMode_SourceIn);
        p.fillRect(image.rect(), color);
        p.end();
        it->second.image = std::move(image);
    }
    return &it->second.image;
}

void SvgCache::end_frame() {
    ++frame_;
    for (auto it = rasters_.begin(); it != rasters_.end();) {
        // With keep_frames at 8, a raster last used in frame 0 survives frame 8 and is dropped
        // when the counter reaches 9.
        if (it->second.used + keep_frames < frame_)
            it = rasters_.erase(it);
        else
            ++it;
    }
}

}  // namespace kelmo::gui
