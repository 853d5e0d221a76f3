#pragma once
// Rasterises a Scene with QPainter: into a window's backing store or into a
// QImage (captures, tests). Keeps the caches painting needs across frames:
// blurred shadow masks and SVG rasters.
#include <QtGui/QBrush>
#include <QtGui/QColor>
#include <QtGui/QPainterPath>
#include <cstdint>
#include <map>
#include <memory>
#include <tuple>

#include "gui/scene.h"
#include "gui/svg_cache.h"

class QPainter;

namespace kelmo::gui {

QColor to_qcolor(Hsla c);
// A brush for `fill` over `box` (gradients span the box: CSS angles, 0 deg
// up, 90 deg right, with the gradient line long enough to reach the corners).
QBrush to_qbrush(const Fill& fill, const QRectF& box);
// Radii no larger than half the short side.
Corners<float> clamp_radii(Size size, Corners<float> radii);
QPainterPath rounded_rect_path(const QRectF& rect, Corners<float> radii);

// UI-thread only.
class ScenePainter {
public:
    ScenePainter();
    ~ScenePainter();
    ScenePainter(const ScenePainter&) = delete;
    ScenePainter& operator=(const ScenePainter&) = delete;

    // Paints in logical px. `scale_factor` is device px per logical px; when
    // the painter's device already carries that ratio (a backing store, a
    // QImage with a device pixel ratio) nothing more is scaled, else the
    // painter is scaled by it. Antialiasing is switched on.
    void paint(const Scene& scene, QPainter& painter, float scale_factor);

    SvgCache& svg_cache() { return svgs_; }
    // Blurs computed so far, and masks held (shadows of one blur and radii
    // share one, whatever their size and colour).
    std::size_t shadow_blurs() const { return blurs_; }
    std::size_t shadow_masks() const { return masks_.size(); }

    static constexpr std::uint64_t keep_frames = 8;

private:
    struct Masked {
        QImage image;
        int pad = 0;  // device px of blur around the shape
        std::uint64_t used = 0;
    };
    // (width, height, four radii, blur) in device px (radii and blur in quarters)
    using MaskKey = std::tuple<int, int, int, int, int, int, int>;

    static int shadow_pad(int blur_quarters);
    const Masked& shadow_mask(const MaskKey& key);
    const QImage& tinted_shadow(const MaskKey& key, QColor color, int& pad);
    void paint_shadow(QPainter& p, const Shadow& s, float scale);
    void paint_image(QPainter& p, const ImagePrimitive& img, float scale);
    void paint_polychrome(QPainter& p, const Scene& scene, const PolychromeSprite& s, float scale);
    void paint_monochrome(QPainter& p, const Scene& scene, const MonochromeSprite& s, float scale);
    const QImage& padded(const QImage& image);
    void end_frame();

    SvgCache svgs_;
    std::map<MaskKey, Masked> masks_;
    std::map<std::pair<MaskKey, QRgb>, Masked> tinted_;
    std::map<qint64, Masked> padded_;  // by QImage::cacheKey
    std::uint64_t frame_ = 0;
    std::size_t blurs_ = 0;
};

// Paints with one ScenePainter shared by every caller on the UI thread.
void paint_scene(const Scene& scene, QPainter& painter, float scale_factor);

}  // namespace kelmo::gui
