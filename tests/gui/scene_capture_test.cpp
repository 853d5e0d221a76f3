// A small card painted at scale 2 and compared with a committed reference
// image. Set KELMO_UPDATE_REFERENCES=1 to write the reference again (then look
// at it before committing).
#include <gtest/gtest.h>

#include <QtGui/QPainter>
#include <cstdlib>

#include "gui/asset_source.h"
#include "gui/paint_fixture.h"
#include "gui/scene_painter.h"

namespace kelmo::gui {
namespace {

// Callers here pass a length of 0, which add_text replaces with the length of the text.
TextRun run(std::size_t len, std::string family, int weight, Hsla color) {
    TextRun r;
    r.len = len;
    r.font = {std::move(family), weight, false};
    r.color = color;
    return r;
}

// Font size, line height and run length are overwritten here, so only the other settings in extra,
// such as width and wrapping, take effect. The line height is rounded to a whole pixel: 12 px
// gives 15.6, hence 16.
void add_text(Scene& scene, std::string_view text, Point at, float px, TextRun r,
              TextLayoutParams extra = TextLayoutParams{}) {
    extra.font_px = px;
    extra.line_height_px = std::round(px * 1.3f);
    // The length is in bytes of UTF-8, not characters, so one run covers the whole string even
    // with the dot and the check mark in it.
    r.len = text.size();
    scene.add_text(test::paint_text_system().layout(text, std::span(&r, 1), extra), at);
}

// Primitives are added back to front, since later ones cover earlier ones. Coordinates are
// logical: the 240 x 140 backdrop fills the 480 x 280 image at scale 2.
Scene card_scene() {
    auto assets = std::make_shared<MapAssetSource>();
    assets->insert("icons/server.svg", test::read_file(test::data_path("icon_server.svg")));
    assets->insert("icons/check.svg", test::read_file(test::data_path("icon_check.svg")));

    Scene s;
    s.set_assets(assets);
    s.add_quad(make_quad({{0, 0}, {240, 140}}, Fill{rgb(0xf3f4f6)}));
    Bounds card{{20, 16}, {200, 104}};
    Corners<float> radii = Corners<float>::all(12);
    // Added before the card so that its opaque fill hides the part of both shadows beneath it.
    s.add_shadows(card, radii, {{rgba(0x0000002e), {0, 6}, 18, -2}, {rgba(0x0000001a), {0, 1}, 2, 0}});
    s.add_quad(make_quad(card, Fill{rgb(0xffffff)}, radii, Edges<float>::all(1), rgb(0xe2e4e9)));

    // Header: a tinted icon on a soft tile, a title and a detail line.
    s.add_quad(make_quad({{34, 30}, {28, 28}}, Fill{rgba(0x326ce51f)}, Corners<float>::all(8)));
    s.add_monochrome_sprite({{{38, 34}, {20, 20}}, {"icons/server.svg"}, rgb(0x326ce5)});
    add_text(s, "Cluster overview", {72, 28}, 15, run(0, "Suisse Intl", 500, rgb(0x111827)));
    add_text(s, "3 nodes \xc2\xb7 42 pods \xe2\x9c\x93", {72, 47}, 12, run(0, "Suisse Intl", 400, rgb(0x6b7280)));

    // A clipped, faded row of monospace text.
    s.push_content_mask({{34, 66}, {172, 16}});
    // Pushed after the mask and therefore popped before it; both affect only what is added between
    // push and pop.
    s.push_opacity(0.8f);
    TextLayoutParams one_line;
    one_line.white_space = WhiteSpace::NoWrap;
    one_line.overflow = TextOverflow::Ellipsis;
    // As wide as the mask, so the line ends in an ellipsis inside the clip instead of being cut
    // through a letter.
    one_line.width = 172;
    add_text(s, "kubectl get pods --all-namespaces --watch", {34, 66}, 12,
             run(0, "Consolas", 400, rgb(0x374151)), one_line);
    s.pop_opacity();
    s.pop_content_mask();

    // A gradient pill with a check and a label.
    LinearGradient green{90, {{0, rgb(0x16a34a)}, {1, rgb(0x22c55e)}}};
    // A radius far beyond the box is clamped to half the short side, 10 px here, which gives round
    // ends.
    s.add_quad(make_quad({{34, 90}, {82, 20}}, Fill{green}, Corners<float>::all(1e4f)));
    s.add_monochrome_sprite({{{41, 93}, {14, 14}}, {"icons/check.svg"}, rgb(0xffffff)});
    add_text(s, "Healthy", {58, 92}, 11, run(0, "Suisse Intl", 600, rgb(0xffffff)));

    // A dashed ring stroked on the right.
    PathPrimitive ring;
    ring.path.circle({186, 100}, 11);
    ring.stroke = Stroke{2, Fill{rgb(0x9ca3af)}, {4, 3}};
    s.add_path(ring);
    PathPrimitive arc;
    // Shares the ring's centre and radius and is added later, so its 3 px stroke covers the 2 px
    // dashes. Angles run clockwise from +x, so -90 starts at the top.
    arc.path.arc({186, 100}, 11, -90, 120);
    arc.stroke = Stroke{3, Fill{rgb(0x326ce5)}, {}, 0, 4, LineCap::Round};
    s.add_path(arc);
    return s;
}

TEST(SceneCapture, CardMatchesTheReferenceImage) {
    test::paint_app();
    constexpr float scale = 2;
    Scene scene = card_scene();
    QImage image(480, 280, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(scale);
    // A new QImage has undefined contents, and alpha is compared too, so the background must be
    // set.
    image.fill(Qt::transparent);
    {
        // The painter lives in its own block so that it has finished with the image before the
        // image is saved.
        QPainter p(&image);
        ScenePainter painter;
        painter.paint(scene, p, scale);
    }

    // Through PNG both ways, as captures are.
    std::string actual_path = ::testing::TempDir() + "scene_capture_card.png";
    ASSERT_TRUE(image.save(QString::fromStdString(actual_path)));
    std::string reference_path = test::data_path("scene_capture_card.png");
    // Setting the variable to any value, even 0, overwrites the reference. The comparison below
    // then reads the file just written.
    if (std::getenv("KELMO_UPDATE_REFERENCES")) {
        ASSERT_TRUE(image.save(QString::fromStdString(reference_path)));
    }

    QImage actual(QString::fromStdString(actual_path));
    QImage reference(QString::fromStdString(reference_path));
    ASSERT_FALSE(reference.isNull()) << "missing " << reference_path;
    // Both images need this format before their rows are read as QRgb: 32 bits a pixel, with
    // colour not multiplied by alpha.
    actual = actual.convertToFormat(QImage::Format_ARGB32);
    reference = reference.convertToFormat(QImage::Format_ARGB32);
    ASSERT_EQ(actual.size(), reference.size());

    constexpr int tolerance = 12;  // per channel: antialiasing noise, not a moved edge
    int bad = 0, worst = 0;
    for (int y = 0; y < actual.height(); ++y) {
        auto* a = reinterpret_cast<const QRgb*>(actual.constScanLine(y));
        auto* r = reinterpret_cast<const QRgb*>(reference.constScanLine(y));
        for (int x = 0; x < actual.width(); ++x) {
            // A pixel counts by its worst channel: a difference of 12 passes and 13 fails, however
            // close the other three are.
            int d = std::max({std::abs(qRed(a[x]) - qRed(r[x])), std::abs(qGreen(a[x]) - qGreen(r[x])),
                              std::abs(qBlue(a[x]) - qBlue(r[x])), std::abs(qAlpha(a[x]) - qAlpha(r[x]))});
            worst = std::max(worst, d);
            if (d > tolerance) ++bad;
        }
    }
    // One pixel over the tolerance is enough to fail.
    EXPECT_EQ(bad, 0) << "worst channel difference " << worst << "; actual image at " << actual_path;
}

}  // namespace
}  // namespace kelmo::gui
