/*
 * Checks that the cache renders a document once per size, derives tints from that render, drops
 * rasters left unused and gives null when it cannot draw. Assets come from an in-memory map or
 * from bytes carried by the source itself, so each test controls exactly which documents exist.
 * The render and raster counters expose reuse that the returned pointers alone would not show.
 */
#include "gui/svg_cache.h"

#include <gtest/gtest.h>

#include "gui/asset_source.h"
#include "gui/paint_fixture.h"

namespace kelmo::gui {
namespace {

TEST(SvgCache, RastersPerSizeAndTintDroppedWhenUnused) {
    test::paint_app();
    MapAssetSource assets;
    assets.insert("icons/check.svg", test::read_file(test::data_path("icon_check.svg")));
    SvgCache cache;
    SvgSource check{"icons/check.svg"};

    const QImage* picture = cache.picture(&assets, check, {24, 24});
    ASSERT_NE(picture, nullptr);
    EXPECT_EQ(picture->size(), QSize(24, 24));
    const QImage* red = cache.tinted(&assets, check, {24, 24}, QColor(255, 0, 0));
    const QImage* blue = cache.tinted(&assets, check, {24, 24}, QColor(0, 0, 255));
    ASSERT_TRUE(red && blue);
    EXPECT_NE(red, blue);
    // The same size and colour must return the same pointer, so a repeated tint adds no raster.
    EXPECT_EQ(cache.tinted(&assets, check, {24, 24}, QColor(255, 0, 0)), red);
    cache.tinted(&assets, check, {48, 48}, QColor(255, 0, 0));
    EXPECT_EQ(cache.renders(), 2u);  // one per size; tints come from it
    // Two plain pictures (24 and 48 px) plus red and blue at 24 and red at 48. The 48 px picture
    // was never requested directly; tinting at that size made it.
    EXPECT_EQ(cache.raster_count(), 5u);

    // Every pixel of a tint has the tint's colour; alpha follows the art.
    int painted = 0;
    for (int y = 0; y < 24; ++y)
        for (int x = 0; x < 24; ++x) {
            QColor c = red->pixelColor(x, y);
            if (c.alpha() == 0) continue;
            ++painted;
            EXPECT_EQ(c.red(), 255);
            EXPECT_EQ(c.blue(), 0);
        }
    EXPECT_GT(painted, 20);

    // The bound is inclusive, so this ends keep_frames + 1 frames without a use, one more than the
    // cache keeps a raster for.
    for (std::uint64_t i = 0; i <= SvgCache::keep_frames; ++i) cache.end_frame();
    EXPECT_EQ(cache.raster_count(), 0u);
    EXPECT_NE(cache.picture(&assets, check, {24, 24}), nullptr);
    // The dropped picture has to be rendered again, which takes the count from 2 to 3.
    EXPECT_EQ(cache.renders(), 3u);
}

TEST(SvgCache, UnreadableDocumentsGiveNothing) {
    test::paint_app();
    MapAssetSource assets;
    assets.insert("icons/broken.svg", std::string_view("<svg><path d="));
    assets.insert("icons/not-svg.svg", std::string_view("plain text"));
    SvgCache cache;
    for (const char* path : {"icons/missing.svg", "icons/broken.svg", "icons/not-svg.svg", "logos/.svg"}) {
        EXPECT_EQ(cache.picture(&assets, {path}, {16, 16}), nullptr) << path;
        EXPECT_EQ(cache.tinted(&assets, {path}, {16, 16}, Qt::red), nullptr) << path;
    }
    // No asset source, and an empty size.
    EXPECT_EQ(cache.picture(nullptr, {"icons/check.svg"}, {16, 16}), nullptr);
    auto bytes = std::make_shared<const std::vector<std::uint8_t>>(test::read_file(test::data_path("icon_check.svg")));
    EXPECT_EQ(cache.picture(nullptr, {"inline", bytes}, {0, 16}), nullptr);
    EXPECT_NE(cache.picture(nullptr, {"inline", bytes}, {16, 16}), nullptr);
    // Only the last call drew anything: failed loads and the zero-width request do not count as
    // renders.
    EXPECT_EQ(cache.renders(), 1u);
}

}  // namespace
}  // namespace kelmo::gui
