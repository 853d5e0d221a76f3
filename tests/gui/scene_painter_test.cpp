/*
 * Paints small scenes into in-memory images and checks the resulting pixels. Tests fill a Scene,
 * hand it to a ScenePainter and read the image back, usually at points whose colour can be worked
 * out from the geometry. Masks, opacities and transforms form stacks in the scene, so what is
 * added depends on the pushes still open at that moment. A painter keeps shadow masks and SVG
 * rasters between calls, which is why tests that count renders reuse one painter. Pictures are
 * decoded in the background and must be waited for before a scene can use them.
 */
#include "gui/scene_painter.h"

#include <gtest/gtest.h>

#include <QtCore/QBuffer>
#include <QtGui/QPainter>
#include <cmath>
#include <limits>
#include <numbers>

#include "gui/asset_source.h"
#include "gui/image_cache.h"
#include "gui/paint_fixture.h"

namespace kelmo::gui {
namespace {

const Hsla kRed = rgb(0xff0000), kGreen = rgb(0x00ff00), kBlue = rgb(0x0000ff), kWhite = rgb(0xffffff);

// Takes the caller's painter so that its caches carry over from one call to the next. Width and
// height are logical; the image is made in device pixels and keeps a ratio of 1, so the painter
// has to apply the scale itself. The QPainter is ended before the image is returned, as it must
// not stay active on it.
QImage paint(const Scene& scene, ScenePainter& painter, int w, int h, float scale = 1) {
    test::paint_app();
    QImage image(static_cast<int>(w * scale), static_cast<int>(h * scale), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    painter.paint(scene, p, scale);
    p.end();
    return image;
}

// Starts with a new painter, so nothing cached by an earlier paint can affect the result.
QImage paint(const Scene& scene, int w, int h, float scale = 1) {
    ScenePainter painter;
    return paint(scene, painter, w, h, scale);
}

// Unpremultiplied colour as 0xRRGGBBAA, for readable failures.
std::uint32_t pixel_at(const QImage& image, int x, int y) {
    QColor c = image.pixelColor(x, y);
    // Red is cast to unsigned before the shift, because a value of 128 or more shifted by 24 does
    // not fit a signed int.
    return static_cast<std::uint32_t>(c.red()) << 24 | c.green() << 16 | c.blue() << 8 | c.alpha();
}
int alpha(const QImage& image, int x, int y) { return image.pixelColor(x, y).alpha(); }

struct PixelCase {
    int x, y;
    std::uint32_t rgba;
};

// Allows each channel to be off by 3 to absorb rounding. A wanted value of 0 means fully
// transparent, since such a pixel reads back with zero colour as well. Failures don't stop the
// loop, so one run reports every wrong pixel.
void expect_pixels(const QImage& image, std::initializer_list<PixelCase> cases) {
    for (const auto& c : cases) {
        std::uint32_t got = pixel_at(image, c.x, c.y);
        bool close = true;
        for (int shift = 0; shift < 32; shift += 8) {
            int a = static_cast<int>((got >> shift) & 0xff), b = static_cast<int>((c.rgba >> shift) & 0xff);
            close = close && std::abs(a - b) <= 3;
        }
        EXPECT_TRUE(close) << "at (" << c.x << "," << c.y << ") got " << std::hex << got << " want " << c.rgba;
    }
}

TEST(ScenePainterQuads, BordersTakeTheirSideColour) {
    Scene scene;
    // Widths and colours go top, right, bottom, left. The box covers columns 10 to 49 and rows 10
    // to 39, so the 2 px top border is rows 10 and 11, the 1 px right border is column 49, and row
    // 12 is already fill.
    Quad q{{{10, 10}, {40, 30}}, Fill{kWhite}, {2, 1, 2, 1}, {kRed, kGreen, kBlue, rgb(0xffff00)}, {}};
    scene.add_quad(q);
    // A half-pixel border on nothing covers half a pixel.
    scene.add_quad(make_quad({{60, 10}, {20, 20}}, std::nullopt, {}, Edges<float>::all(0.5f), black()));
    QImage image = paint(scene, 90, 50);
    expect_pixels(image, {{30, 10, 0xff0000ff},
                          {30, 11, 0xff0000ff},
                          {49, 25, 0x00ff00ff},
                          {30, 38, 0x0000ffff},
                          {30, 39, 0x0000ffff},
                          {10, 25, 0xffff00ff},
                          {30, 25, 0xffffffff},
                          {30, 12, 0xffffffff},
                          {5, 5, 0x00000000},
                          {50, 25, 0x00000000}});
    // Half of 255 is about 128. Columns 60 and 79 are the outermost ones of the 20 px box, and the
    // middle stays empty because the quad has no fill.
    EXPECT_NEAR(alpha(image, 60, 20), 128, 3);
    EXPECT_NEAR(alpha(image, 79, 20), 128, 3);
    EXPECT_EQ(alpha(image, 70, 20), 0);
}

TEST(ScenePainterQuads, RoundedCornersAreTransparent) {
    Scene scene;
    scene.add_quad(make_quad({{0, 0}, {40, 40}}, Fill{kRed}, Corners<float>::all(10)));
    // "Fully round": clamped to half the short side, a pill.
    scene.add_quad(make_quad({{50, 0}, {40, 20}}, Fill{kRed}, Corners<float>::all(1e6f)));
    // One rounded corner only.
    scene.add_quad(make_quad({{0, 50}, {40, 40}}, Fill{kBlue}, {12, 0, 0, 0}));
    // Rounded with a border: the ring follows the curve.
    scene.add_quad(make_quad({{50, 50}, {40, 40}}, Fill{kWhite}, Corners<float>::all(20), Edges<float>::all(2), kGreen));
    QImage image = paint(scene, 100, 100);
    // A corner pixel is clear when its centre lies beyond the radius. For (1,1) the arc's centre
    // is (10,10), and the distance from (1.5,1.5) is about 12, more than 10. In the pill, (54,4)
    // is about 7.8 from (60,10) and so painted. The third box rounds only its top left, the first
    // value, so (38,51) and (1,88) are filled.
    expect_pixels(image, {{0, 0, 0},          {1, 1, 0},          {39, 39, 0},        {20, 20, 0xff0000ff},
                          {20, 0, 0xff0000ff}, {51, 1, 0},         {54, 4, 0xff0000ff}, {70, 10, 0xff0000ff},
                          {88, 18, 0},         {1, 51, 0},         {38, 51, 0x0000ffff}, {1, 88, 0x0000ffff},
                          {51, 51, 0},         {70, 51, 0x00ff00ff}, {70, 70, 0xffffffff}, {51, 70, 0x00ff00ff}});
}

TEST(ScenePainterQuads, GradientsFollowTheirAngle) {
    // An angle of 90 runs left to right and 180 runs top to bottom.
    LinearGradient right{90, {{0, kRed}, {1, kBlue}}};
    LinearGradient down{180, {{0, kRed}, {1, kBlue}}};
    Scene scene;
    scene.add_quad(make_quad({{0, 0}, {100, 10}}, Fill{right}));
    scene.add_quad(make_quad({{0, 20}, {10, 100}}, Fill{down}));
    QImage image = paint(scene, 100, 120);
    // Samples sit just inside the ends, where the mix is nearly pure. At column 50 of 100 both
    // colours are near one half, about 128.
    QColor left = image.pixelColor(1, 5), rightmost = image.pixelColor(98, 5), middle = image.pixelColor(50, 5);
    EXPECT_GT(left.red(), 240);
    EXPECT_GT(rightmost.blue(), 240);
    EXPECT_NEAR(middle.red(), 128, 6);
    EXPECT_NEAR(middle.blue(), 128, 6);
    EXPECT_GT(image.pixelColor(5, 21).red(), 240);
    EXPECT_GT(image.pixelColor(5, 118).blue(), 240);
}

TEST(ScenePainterStack, OpacityMultipliesDownTheStack) {
    Scene scene;
    scene.push_opacity(0.5f);
    scene.add_quad(make_quad({{0, 0}, {10, 10}}, Fill{kRed}));
    // Nested opacities multiply: 0.5 x 0.5 is 0.25, or about 64 of 255. Each pop must bring back
    // the value before its push, hence 128 for the third box and 255 for the fourth.
    scene.push_opacity(0.5f);
    scene.add_quad(make_quad({{20, 0}, {10, 10}}, Fill{kRed}));
    scene.pop_opacity();
    scene.add_quad(make_quad({{40, 0}, {10, 10}}, Fill{kRed}));
    scene.pop_opacity();
    scene.add_quad(make_quad({{60, 0}, {10, 10}}, Fill{kRed}));
    QImage image = paint(scene, 80, 10);
    EXPECT_NEAR(alpha(image, 5, 5), 128, 2);
    EXPECT_NEAR(alpha(image, 25, 5), 64, 2);
    EXPECT_NEAR(alpha(image, 45, 5), 128, 2);
    EXPECT_EQ(alpha(image, 65, 5), 255);
}

TEST(ScenePainterStack, ContentMasksClipAndIntersect) {
    Scene scene;
    scene.push_content_mask({{0, 0}, {30, 30}});
    // The two masks overlap only from 20 to 30 on both axes. So (25,25) is painted, (15,15) fails
    // the inner mask and (35,35) the outer one, although the quad covers all three.
    scene.push_content_mask({{20, 20}, {30, 30}});
    scene.add_quad(make_quad({{0, 0}, {100, 100}}, Fill{kRed}));
    scene.pop_content_mask();
    scene.add_quad(make_quad({{0, 0}, {10, 10}}, Fill{kBlue}));
    scene.add_quad(make_quad({{40, 0}, {10, 10}}, Fill{kBlue}));  // outside the outer mask
    scene.pop_content_mask();
    // A rounded mask clips its children to the curve.
    scene.push_content_mask({{60, 60}, {40, 40}}, Corners<float>::all(20));
    // The quad has square corners of its own, so only the mask's curve can clear (61,61) and
    // (98,98).
    scene.add_quad(make_quad({{60, 60}, {40, 40}}, Fill{kGreen}));
    scene.pop_content_mask();
    scene.add_quad(make_quad({{0, 90}, {10, 10}}, Fill{kBlue}));  // after the pops: unclipped
    QImage image = paint(scene, 100, 100);
    expect_pixels(image, {{25, 25, 0xff0000ff},
                          {15, 15, 0},
                          {35, 35, 0},
                          {5, 5, 0x0000ffff},
                          {45, 5, 0},
                          {61, 61, 0},
                          {80, 80, 0x00ff00ff},
                          {98, 98, 0},
                          {5, 95, 0x0000ffff}});
    // The rounded clip is antialiased: a pixel on the curve is partly covered.
    EXPECT_GT(alpha(image, 66, 65), 40);
    // The pixel's centre is about 19.8 from the mask's centre at (80,80), within half a pixel of
    // the 20 px radius. A hard-edged clip would give 0 or 255 here.
    EXPECT_LT(alpha(image, 66, 65), 220);
}

// Painting into a rounded mask must neither drop nor repeat the clip, opacity and scale already in
// force. The three kinds of push are nested here and popped in reverse order.
TEST(ScenePainterStack, RoundedMasksKeepTheStackAroundThem) {
    // Under an outer clip and an opacity, at scale 2 on a device with that ratio.
    Scene scene;
    scene.push_content_mask({{0, 0}, {30, 50}});
    scene.push_opacity(0.5f);
    scene.push_content_mask({{10, 10}, {40, 40}}, Corners<float>::all(10));
    scene.add_quad(make_quad({{0, 0}, {50, 50}}, Fill{kRed}));
    scene.push_content_mask({{10, 10}, {10, 10}});  // nested plain mask inside the rounded one
    scene.add_quad(make_quad({{0, 0}, {50, 50}}, Fill{kBlue}));
    scene.pop_content_mask();
    scene.pop_content_mask();
    scene.pop_opacity();
    scene.pop_content_mask();
    QImage image(100, 100, QImage::Format_ARGB32_Premultiplied);
    // The device carries the same ratio as the scale passed to paint, so the points read below are
    // logical positions times 2.
    image.setDevicePixelRatio(2);
    image.fill(Qt::transparent);
    {
        QPainter p(&image);
        ScenePainter painter;
        painter.paint(scene, p, 2);
    }
    // Device (50,50) is logical (25,25), inside both masks. The single 0.5 gives 128; applying it
    // again for the rounded mask would give 64.
    EXPECT_NEAR(alpha(image, 50, 50), 128, 2);        // inside: half opacity
    // pixelColor divides alpha back out, so a half transparent red still reads as 255.
    EXPECT_EQ(image.pixelColor(50, 50).red(), 255);
    EXPECT_EQ(alpha(image, 21, 21), 0);               // the rounded corner
    // Logical x is 35 here: inside the rounded mask, which ends at 50, but past the outer clip at
    // 30.
    EXPECT_EQ(alpha(image, 70, 50), 0);               // beyond the outer clip
    EXPECT_EQ(alpha(image, 10, 10), 0);               // outside the rounded mask
    EXPECT_EQ(image.pixelColor(36, 36).blue(), 255);  // the nested mask's child
    // The nested mask ends at logical 20, device 40. Column 36 therefore shows the blue child, and
    // column 44 still shows the red quad below it.
    EXPECT_EQ(image.pixelColor(44, 36).red(), 255);
}

TEST(ScenePainterStack, TransformsRotateAboutTheirOrigin) {
    Scene scene;
    // A quarter turn about (50,50) takes the bar from x 30 to 70 and y 45 to 55 to x 45 to 55 and
    // y 30 to 70. That leaves (35,50) empty, though the unturned bar covers it.
    scene.push_transform({{0, 0}, 90}, {50, 50});
    scene.add_quad(make_quad({{30, 45}, {40, 10}}, Fill{kRed}));  // a horizontal bar, now upright
    scene.pop_transform();
    // No rotation, only a shift of 10 px, so the blue box moves to columns 10 to 19. It would land
    // elsewhere if the first transform were still in force.
    scene.push_transform({{10, 0}, 0}, {0, 0});
    scene.add_quad(make_quad({{0, 90}, {10, 10}}, Fill{kBlue}));
    scene.pop_transform();
    QImage image = paint(scene, 100, 100);
    expect_pixels(image, {{50, 33, 0xff0000ff}, {35, 50, 0}, {50, 67, 0xff0000ff}, {5, 95, 0}, {15, 95, 0x0000ffff}});
}

TEST(ScenePainterScale, ScaleFactorMapsLogicalToDevicePixels) {
    Scene scene;
    scene.add_quad(make_quad({{10, 10}, {10, 10}}, Fill{kRed}));
    QImage plain = paint(scene, 40, 40, 2);
    // The logical box from 10 to 20 becomes device pixels 20 to 39, so 19 and 40 are the first
    // clear ones on either side.
    expect_pixels(plain, {{19, 19, 0}, {20, 20, 0xff0000ff}, {39, 39, 0xff0000ff}, {40, 40, 0}});

    // A device that already carries the ratio is not scaled twice.
    QImage hidpi(80, 80, QImage::Format_ARGB32_Premultiplied);
    hidpi.setDevicePixelRatio(2);
    hidpi.fill(Qt::transparent);
    {
        QPainter p(&hidpi);
        ScenePainter painter;
        painter.paint(scene, p, 2);
    }
    EXPECT_EQ(hidpi.pixelColor(39, 39), plain.pixelColor(39, 39));
    // Applying the ratio twice would move the box to 40 to 79 and colour this pixel.
    EXPECT_EQ(hidpi.pixelColor(41, 41).alpha(), 0);
}

TEST(ScenePainterShadows, BlurredShadowsComeFromOneCachedMask) {
    // One painter for both paints below, since its count of blurs is what shows whether the mask
    // was reused.
    ScenePainter painter;
    Scene scene;
    Bounds box{{30, 30}, {40, 40}};
    scene.add_shadow({box, Corners<float>::all(8), {rgba(0x000000ff), {0, 0}, 10, 0}});
    // Same size, radius and blur as the first shadow, but another place and colour. Neither may
    // lead to a second mask.
    scene.add_shadow({box.offset({100, 0}), Corners<float>::all(8), {rgba(0xff0000ff), {0, 0}, 10, 0}});
    QImage image = paint(scene, painter, 200, 100);
    EXPECT_EQ(painter.shadow_blurs(), 1u);  // one geometry, two colours
    EXPECT_GT(alpha(image, 50, 50), 250);
    // Column 30 is the first inside the box and column 25 lies 5 px outside. Blurring spreads the
    // edge to both sides, so alpha is near one half at the edge and lower, but not zero, further
    // out.
    int edge = alpha(image, 30, 50), outside = alpha(image, 25, 50);
    EXPECT_GT(edge, 90);
    EXPECT_LT(edge, 165);  // the box edge sits mid-ramp
    EXPECT_GT(outside, 5);
    EXPECT_LT(outside, edge);
    EXPECT_EQ(alpha(image, 2, 2), 0);
    EXPECT_GT(image.pixelColor(150, 50).red(), 250);
    paint(scene, painter, 200, 100);
    // The count is a running total, so it must still be 1 after the second paint.
    EXPECT_EQ(painter.shadow_blurs(), 1u);  // reused across frames

    // Big boxes of any size share one sliced mask, and their edges ramp
    // like the small box's.
    Scene big;
    big.add_shadow({{{20, 20}, {100, 60}}, Corners<float>::all(8), {rgba(0x000000ff), {0, 0}, 10, 0}});
    big.add_shadow({{{20, 120}, {260, 160}}, Corners<float>::all(8), {rgba(0x000000ff), {0, 0}, 10, 0}});
    ScenePainter big_painter;
    QImage b = paint(big, big_painter, 300, 300);
    EXPECT_EQ(big_painter.shadow_blurs(), 1u);
    // One point on each of four straight edges, away from the corners: the left edges of both
    // boxes, the top of the first and the last row, 279, of the second. All must match the alpha
    // measured on the small box.
    for (auto [x, y] : {std::pair{20, 50}, std::pair{20, 200}, std::pair{70, 20}, std::pair{150, 279}}) {
        EXPECT_NEAR(alpha(b, x, y), edge, 3) << x << "," << y;
    }
    // Points deep inside stay opaque, so the stretched middle of the mask leaves no gap or seam
    // there.
    for (auto [x, y] : {std::pair{70, 50}, std::pair{150, 200}, std::pair{255, 255}}) EXPECT_GT(alpha(b, x, y), 250);
    // Column 297 is 17 px beyond the box's right edge at 280, where the blur has faded out.
    EXPECT_LE(alpha(b, 297, 200), 1);

    // Offset and negative spread, unblurred: a smaller box, moved.
    Scene hard;
    // The spread of -10 shrinks the box from 30 to 70 down to 40 to 60, and the offset moves it to
    // 45 to 65. Without blur the edges are hard, so 42 and 66 are empty while 46 and 64 are solid.
    hard.add_shadow({box, {}, {rgba(0x000000ff), {5, 0}, 0, -10}});
    QImage h = paint(hard, 100, 100);
    EXPECT_EQ(alpha(h, 42, 50), 0);
    EXPECT_EQ(alpha(h, 46, 50), 255);
    EXPECT_EQ(alpha(h, 64, 50), 255);
    EXPECT_EQ(alpha(h, 66, 50), 0);
}

TEST(ScenePainterPaths, FillStrokeDashAndArcs) {
    Scene scene;
    PathPrimitive dashed;
    dashed.path.move_to({10, 20}).line_to({90, 20});
    // Dashes of 10 px with gaps of 10 start at x 10: painted to 20, clear to 30, then painted to
    // 40. The samples at 15, 25 and 35 fall in the middle of each.
    dashed.stroke = Stroke{4, Fill{kRed}, {10, 10}};
    scene.add_path(dashed);

    PathPrimitive disc;
    disc.path.circle({50, 60}, 10);
    disc.fill = Fill{kBlue};
    scene.add_path(disc);

    PathPrimitive arc;
    arc.path.arc({50, 60}, 25, 0, 90);  // from +x clockwise to straight down
    // Only a quarter of the circle is stroked, so (25,60) and (50,35), on the same circle but in
    // the other quarters, must stay clear.
    arc.stroke = Stroke{3, Fill{kGreen}};
    scene.add_path(arc);

    PathPrimitive tri;
    tri.path.move_to({10, 90}).line_to({30, 90}).quadratic_to({30, 80}, {20, 80}).close();
    tri.fill = Fill{kRed};
    scene.add_path(tri);

    PathPrimitive blob;  // a cubic bulging below its chord
    // The curve's lowest point is three quarters of the way from the chord at 80 to the control
    // points at 100, so y 95. Row 88 is inside the shape and row 97 is not.
    blob.path.move_to({60, 80}).cubic_to({60, 100}, {90, 100}, {90, 80}).close();
    blob.fill = Fill{kBlue};
    scene.add_path(blob);

    PathPrimitive broken;  // not a number: skipped
    broken.path.move_to({0, 0}).line_to({std::numeric_limits<float>::quiet_NaN(), 5});
    // Wide enough to colour (2,2) if the path were drawn, which makes the skip visible.
    broken.stroke = Stroke{50, Fill{kRed}};
    scene.add_path(broken);

    QImage image = paint(scene, 100, 100);
    // Equals 17. The centre of pixel (67,77) is then about 24.7 from the arc's centre, within the
    // stroke's 23.5 to 26.5.
    int d = static_cast<int>(25 / std::sqrt(2.f));  // a pixel well inside the stroke
    expect_pixels(image, {{15, 20, 0xff0000ff},
                          {25, 20, 0},
                          {35, 20, 0xff0000ff},
                          {50, 60, 0x0000ffff},
                          {50 + d, 60 + d, 0x00ff00ff},
                          {75, 61, 0x00ff00ff},
                          {25, 60, 0},
                          {50, 35, 0},
                          {26, 88, 0xff0000ff},
                          {75, 88, 0x0000ffff},
                          {75, 97, 0},
                          {2, 2, 0}});
}

TEST(ScenePainterPaths, MiterLimitBevelsSharpJoins) {
    // A 60 degree V: its miter is twice the stroke width long.
    auto v = [](float x, float limit) {
        PathPrimitive p;
        // Each arm is 40 px long and leans 30 degrees from the vertical, which makes the 60 degree
        // angle.
        float dx = 40 * std::sin(std::numbers::pi_v<float> / 6), dy = 40 * std::cos(std::numbers::pi_v<float> / 6);
        p.path.move_to({x - dx, 20 + dy}).line_to({x, 20}).line_to({x + dx, 20 + dy});
        // The miter is 1 / sin(30 degrees) = 2 stroke widths long. A limit of 1.9 is below that
        // and bevels the join, while 4 lets it through.
        p.stroke = Stroke{10, Fill{kRed}, {}, 0, limit};
        return p;
    };
    Scene scene;
    scene.add_path(v(30, 1.9f));
    scene.add_path(v(90, 4));
    QImage image = paint(scene, 120, 70);
    EXPECT_EQ(alpha(image, 30, 12), 0);    // bevelled: no tip above the apex
    // The miter is 20 px long and half of it lies above the apex at y 20, so the tip is at y 10
    // and row 12 is covered.
    EXPECT_EQ(alpha(image, 90, 12), 255);  // mitered: the tip reaches 10 px above
}

TEST(ScenePainterSprites, MonochromeSvgsTakeTheTint) {
    auto assets = std::make_shared<MapAssetSource>();
    assets->insert("icons/check.svg", test::read_file(test::data_path("icon_check.svg")));
    assets->insert("logos/two.svg", test::read_file(test::data_path("logo_two_colour.svg")));
    // Cannot be parsed as SVG. Like the missing asset, it must draw nothing and leave the other
    // sprites unharmed.
    assets->insert("icons/broken.svg", std::string_view("<svg nonsense"));
    ScenePainter painter;
    Scene scene;
    scene.set_assets(assets);
    scene.add_monochrome_sprite({{{0, 0}, {48, 48}}, {"icons/check.svg"}, kRed});
    scene.add_monochrome_sprite({{{50, 0}, {48, 48}}, {"icons/check.svg"}, kBlue});
    scene.add_polychrome_sprite({{{0, 50}, {40, 20}}, {"logos/two.svg"}});
    // Only the art's coverage counts here: both halves turn red, where the sprite above keeps
    // green and blue.
    scene.add_monochrome_sprite({{{50, 50}, {20, 20}}, {"logos/two.svg"}, kRed});  // full colour art as a mask
    scene.add_monochrome_sprite({{{0, 80}, {20, 20}}, {"icons/missing.svg"}, kRed});
    scene.add_monochrome_sprite({{{20, 80}, {20, 20}}, {"icons/broken.svg"}, kRed});
    QImage image = paint(scene, painter, 100, 100);
    // The check's stroke passes (9,17) of its 24 px box: (18,34) at 48 px.
    expect_pixels(image, {{18, 34, 0xff0000ff},
                          {68, 34, 0x0000ffff},
                          {2, 2, 0},
                          {10, 60, 0x00ff00ff},
                          {30, 60, 0x0000ffff},
                          {55, 60, 0xff0000ff},
                          {65, 60, 0xff0000ff},
                          {10, 90, 0},
                          {30, 90, 0}});
    // One raster per document and size; tints reuse it.
    EXPECT_EQ(painter.svg_cache().renders(), 3u);
    paint(scene, painter, 100, 100);
    EXPECT_EQ(painter.svg_cache().renders(), 3u);

    // Inline bytes need no asset source.
    Scene inline_scene;
    auto bytes = std::make_shared<const std::vector<std::uint8_t>>(test::read_file(test::data_path("icon_check.svg")));
    // The scene has no assets set, so the bytes given with the sprite are the sole source of the
    // drawing.
    inline_scene.add_monochrome_sprite({{{0, 0}, {48, 48}}, {"inline-check", bytes}, kGreen});
    expect_pixels(paint(inline_scene, 48, 48), {{18, 34, 0x00ff00ff}});
}

// Encodes in memory, so the image tests need no picture files. The buffer writes into data, which
// is declared first and so outlives it; the bytes are copied out on return.
std::vector<std::uint8_t> png_bytes(const QImage& image) {
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return {data.begin(), data.end()};
}

TEST(ScenePainterImages, ObjectFitAndRoundedClip) {
    test::paint_app();
    QImage src(2, 1, QImage::Format_ARGB32);
    src.setPixelColor(0, 0, Qt::red);
    src.setPixelColor(1, 0, Qt::blue);
    ImageCache cache;
    auto bytes = std::make_shared<const std::vector<std::uint8_t>>(png_bytes(src));
    // The first request returns null and starts the decoding. The same key has to be asked for
    // again after wait_idle to get the picture.
    EXPECT_EQ(cache.from_bytes("two-pixels", bytes), nullptr);  // decoding has started
    cache.wait_idle();
    ImageHandle image = cache.from_bytes("two-pixels", bytes);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->size(), (Size{2, 1}));

    Scene scene;
    scene.add_image({{{0, 0}, {40, 40}}, image, ObjectFit::Contain});
    scene.add_image({{{50, 0}, {40, 40}}, image, ObjectFit::Cover});
    // Stretches the 2 x 1 picture over the whole square, with each source pixel 20 px wide. The
    // radius of 20 turns the clip into a circle, which clears (1,51).
    scene.add_image({{{0, 50}, {40, 40}}, image, ObjectFit::Fill, Corners<float>::all(20)});
    scene.add_image({{{50, 50}, {40, 40}}, nullptr});  // still decoding: nothing
    QImage out = paint(scene, 100, 100);
    // The thresholds leave room for smoothing, since enlarging two pixels to this size may blend
    // the colours where they meet. The samples are taken near the outer ends for the same reason.
    auto red_ish = [&](int x, int y) { return out.pixelColor(x, y).red() > 200 && out.pixelColor(x, y).blue() < 60; };
    auto blue_ish = [&](int x, int y) { return out.pixelColor(x, y).blue() > 200 && out.pixelColor(x, y).red() < 60; };
    // Contain: 40x20 letterboxed in the middle.
    EXPECT_TRUE(red_ish(3, 20));
    EXPECT_TRUE(blue_ish(37, 20));
    EXPECT_EQ(alpha(out, 20, 5), 0);
    EXPECT_EQ(alpha(out, 20, 35), 0);
    // Cover: 80x40 cropped to the middle 40x40, filling the box.
    EXPECT_EQ(alpha(out, 51, 1), 255);
    EXPECT_EQ(alpha(out, 88, 38), 255);
    EXPECT_TRUE(red_ish(55, 20));
    EXPECT_TRUE(blue_ish(85, 20));
    // Cover scales the picture to 80 px wide. Columns 45 and 95 lie outside the box, where the
    // cropped sides would show if they were not clipped.
    EXPECT_EQ(alpha(out, 45, 20), 0);
    EXPECT_EQ(alpha(out, 95, 20), 0);
    // Fill with a round clip.
    EXPECT_EQ(alpha(out, 1, 51), 0);
    EXPECT_TRUE(red_ish(5, 70));
    EXPECT_EQ(alpha(out, 70, 70), 0);
}

// Scale-down shrinks a picture larger than its box like contain, and leaves a smaller one at its own size.
TEST(ScenePainterImages, ScaleDownNeverEnlarges) {
    test::paint_app();
    QImage small(4, 4, QImage::Format_ARGB32), wide(80, 40, QImage::Format_ARGB32);
    small.fill(Qt::red);
    wide.fill(Qt::blue);
    ImageCache cache;
    auto small_bytes = std::make_shared<const std::vector<std::uint8_t>>(png_bytes(small));
    auto wide_bytes = std::make_shared<const std::vector<std::uint8_t>>(png_bytes(wide));
    (void)cache.from_bytes("small", small_bytes);
    (void)cache.from_bytes("wide", wide_bytes);
    // Waits for both decodes at once, so that the requests below return pictures and not null.
    cache.wait_idle();
    Scene scene;
    scene.add_image({{{0, 0}, {40, 40}}, cache.from_bytes("small", small_bytes), ObjectFit::ScaleDown});
    scene.add_image({{{50, 0}, {40, 40}}, cache.from_bytes("wide", wide_bytes), ObjectFit::ScaleDown});
    QImage out = paint(scene, 100, 50);
    // 4 x 4 in the middle of its box: 18..21 on both axes.
    EXPECT_EQ(alpha(out, 18, 18), 255);
    EXPECT_EQ(alpha(out, 21, 21), 255);
    EXPECT_EQ(alpha(out, 17, 20), 0);
    EXPECT_EQ(alpha(out, 22, 20), 0);
    EXPECT_EQ(alpha(out, 20, 5), 0);
    // 80 x 40 shrunk to 40 x 20, letterboxed.
    EXPECT_EQ(alpha(out, 51, 20), 255);
    EXPECT_EQ(alpha(out, 88, 20), 255);
    EXPECT_EQ(alpha(out, 70, 5), 0);
    EXPECT_EQ(alpha(out, 70, 35), 0);
}

TEST(ScenePainterText, TextPaintsInItsRunColours) {
    auto& ts = test::paint_text_system();
    std::vector<TextRun> runs(2);
    // Run lengths must add up to the text: two runs of four cover the eight letters.
    runs[0].len = 4;
    runs[0].color = kRed;
    runs[1].len = 4;
    runs[1].color = kBlue;
    runs[1].background = kGreen;
    TextLayoutParams params;
    params.font_px = 20;
    params.line_height_px = 24;
    auto shaped = ts.layout("HHHHHHHH", runs, params);
    Scene scene;
    scene.add_text(shaped, {10, 10});
    QImage image = paint(scene, 200, 50);
    // Positions from the layout start at the text's own left edge, so the 10 px at which it is
    // drawn are added.
    float split = 10 + shaped->x_for_index(4), end = 10 + shaped->size().width;
    int red = 0, blue = 0, stray = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            QColor c = image.pixelColor(x, y);
            // Skips the soft edges of glyphs, whose blended colours belong to neither run.
            if (c.alpha() < 200) continue;
            // The line box is 24 px high from y 10, hence the limit of 34. The extra pixel on the
            // right allows for a fractional width.
            bool inside = x >= 10 && x < end + 1 && y >= 10 && y < 34;
            if (!inside) ++stray;
            if (c.red() > 200 && c.green() < 50 && c.blue() < 50 && x < split) ++red;
            if (c.blue() > 200 && c.red() < 50 && c.green() < 50 && x >= split) ++blue;
        }
    EXPECT_GT(red, 20);
    EXPECT_GT(blue, 20);
    EXPECT_EQ(stray, 0);
    // The second run's background fills its line box behind the glyphs.
    expect_pixels(image, {{static_cast<int>(end) - 1, 11, 0x00ff00ff}, {12, 11, 0}});
}

// Painting a text again, in the same place or another, must give the same pixels. The layout is
// made once and shared by both scenes and both scales.
TEST(ScenePainterText, RepaintedTextLandsWhereItIsDrawn) {
    auto& ts = test::paint_text_system();
    TextLayoutParams params;
    params.font_px = 14;
    params.line_height_px = 18;
    auto shaped = ts.layout("Pods 42 \xe2\x9c\x93", {}, params);
    for (float scale : {1.f, 2.f}) {
        ScenePainter painter;
        Scene a, b;
        a.add_text(shaped, {10, 10});
        // The move of (30, 20) is a whole number of device pixels at both scales, so the glyphs
        // keep their position within the pixel and can be compared exactly.
        b.add_text(shaped, {40, 30});
        QImage first = paint(a, painter, 120, 60, scale);
        QImage again = paint(a, painter, 120, 60, scale);  // from the text's cached raster
        QImage moved = paint(b, painter, 120, 60, scale);
        EXPECT_EQ(first, again) << scale;
        int dx = static_cast<int>(30 * scale), dy = static_cast<int>(20 * scale), inked = 0;
        for (int y = 0; y + dy < first.height(); ++y)
            for (int x = 0; x + dx < first.width(); ++x) {
                // Stops at the first difference, as a shifted text would otherwise report
                // thousands of pixels.
                ASSERT_EQ(first.pixel(x, y), moved.pixel(x + dx, y + dy)) << scale << " at " << x << "," << y;
                inked += qAlpha(first.pixel(x, y)) > 0;
            }
        // Two blank images would pass the comparison above, so the text must have left some ink.
        EXPECT_GT(inked, 50);
    }
}

TEST(ScenePainterText, RotatedTextDrawsItsGlyphs) {
    auto& ts = test::paint_text_system();
    TextLayoutParams params;
    params.font_px = 14;
    params.line_height_px = 18;
    auto shaped = ts.layout("Pods 42", {}, params);
    // Counts pixels more than half covered between two columns, so faint edges don't sway the
    // comparison.
    auto inked = [](const QImage& image, int x0, int x1) {
        int n = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = x0; x < x1; ++x) n += qAlpha(image.pixel(x, y)) > 128;
        return n;
    };
    Scene plain, turned;
    plain.add_text(shaped, {10, 10});
    // Half a turn about the point right of the text: it lands left of it, upside down.
    turned.push_transform({{0, 0}, 180}, {70, 19});
    turned.add_text(shaped, {80, 10});
    turned.pop_transform();
    QImage a = paint(plain, 140, 40), b = paint(turned, 140, 40);
    int ink = inked(a, 0, 140);
    EXPECT_GT(ink, 40);
    // Turned glyphs meet the pixel grid differently, so the amount of ink may differ by a fifth.
    EXPECT_NEAR(inked(b, 0, 70), ink, ink / 5);
    // Any ink right of the pivot would mean that the glyphs were drawn without the rotation.
    EXPECT_EQ(inked(b, 70, 140), 0);
}

TEST(ScenePainterText, DecorationsFollowTheirRunAcrossLines) {
    auto& ts = test::paint_text_system();
    std::string text = "aaaa bbbb";
    std::vector<TextRun> runs(2);
    // Takes in the space, so the underlined run starts exactly at "bbbb".
    runs[0].len = 5;
    runs[1].len = 4;
    runs[1].color = kRed;
    runs[1].underline = true;
    TextLayoutParams params;
    params.font_px = 20;
    params.line_height_px = 30;
    // Room for the first word and 5 px more, too little for the second.
    params.width = ts.measure_width("aaaa", 20, runs) + 5;  // "bbbb" wraps
    auto shaped = ts.layout(text, runs, params);
    // Must hold before line_bounds(1) is used below.
    ASSERT_EQ(shaped->line_count(), 2u);
    Scene scene;
    scene.add_text(shaped, {0, 0});
    QImage image = paint(scene, 120, 60);
    // The widest red row under each baseline (no descenders in these letters).
    auto widest_red_row = [&](int top) {
        int best = 0;
        // Starts below the baseline to leave out the letters, which are red as well, and stops at
        // the end of the 30 px line box. What remains can only be the underline.
        for (int y = top + static_cast<int>(shaped->first_baseline()) + 1; y < top + 30; ++y) {
            int n = 0;
            for (int x = 0; x < image.width(); ++x) {
                QColor c = image.pixelColor(x, y);
                if (c.alpha() > 128 && c.red() > 200 && c.green() < 60) ++n;
            }
            best = std::max(best, n);
        }
        return best;
    };
    EXPECT_EQ(widest_red_row(0), 0);
    // An unbroken underline makes one row nearly as wide as the line. The first line must show
    // none, as its run is not underlined.
    EXPECT_GT(widest_red_row(30), 0.8f * shaped->line_bounds(1).size.width);
}

}  // namespace
}  // namespace kelmo::gui
