/*
 * Drives an image cache from request to decoded picture: the first request for a key starts a
 * decode job, and a later request for the same key gets the handle. The tests choose how jobs run,
 * either held back in a list, run on the spot, or left to the default runner and awaited with
 * wait_idle(). State and errors are read back under a prefixed key, so the bytes requested as
 * "card" are looked up as "bytes:card". The last test takes a decoded vector picture on into a
 * scene and checks the painted pixels.
 */
#include "gui/image_cache.h"

#include <gtest/gtest.h>

#include <QtCore/QBuffer>
#include <QtGui/QPainter>
#include <atomic>

#include "core/executor.h"
#include "gui/asset_source.h"
#include "gui/paint_fixture.h"
#include "gui/scene_painter.h"

namespace kelmo::gui {
namespace {

// Takes the vector by value, so a caller with a named buffer moves it in to avoid a copy. The
// result is const and can be handed to several requests.
std::shared_ptr<const std::vector<std::uint8_t>> shared_bytes(std::vector<std::uint8_t> v) {
    return std::make_shared<const std::vector<std::uint8_t>>(std::move(v));
}

TEST(ImageCache, DecodesInTheRunnerAndCachesByKey) {
    test::paint_app();
    std::vector<std::function<void()>> jobs;
    // Jobs are only collected here, so the Loading state can be seen: nothing decodes until the
    // test calls a job itself.
    ImageCache cache([&](std::function<void()> job) { jobs.push_back(std::move(job)); });
    std::atomic<int> ready{0};
    cache.set_on_ready([&] { ++ready; });

    auto png = shared_bytes(test::read_file(test::data_path("scene_capture_card.png")));
    EXPECT_EQ(cache.from_bytes("card", png), nullptr);
    EXPECT_EQ(cache.from_bytes("card", png), nullptr);  // asked twice, decoded once
    ASSERT_EQ(jobs.size(), 1u);
    EXPECT_EQ(cache.state("bytes:card"), ImageCache::State::Loading);
    jobs.front()();
    EXPECT_EQ(cache.state("bytes:card"), ImageCache::State::Ready);
    // Without a foreground executor the callback has run by the time the job returns. With one,
    // the count is not checked at this point.
    if (!core::has_foreground_executor()) {
        EXPECT_EQ(ready.load(), 1);
    }
    ImageHandle image = cache.from_bytes("card", png);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->size(), (Size{480, 280}));
    EXPECT_FALSE(image->is_svg());
    EXPECT_EQ(jobs.size(), 1u);

    // Removing the entry makes the same request start over: null again, and a second job in the
    // list.
    cache.remove("bytes:card");
    EXPECT_EQ(cache.state("bytes:card"), ImageCache::State::Missing);
    EXPECT_EQ(cache.from_bytes("card", png), nullptr);
    EXPECT_EQ(jobs.size(), 2u);
    jobs.back()();
}

TEST(ImageCache, DecodesEveryPictureFormat) {
    test::paint_app();
    // The left half is red and the right half blue, split at x = 4, so the samples at (1, 1) and
    // (6, 2) below fall well inside one colour each.
    QImage source(8, 4, QImage::Format_RGB32);
    source.fill(QColor(200, 30, 30));
    for (int y = 0; y < 4; ++y)
        for (int x = 4; x < 8; ++x) source.setPixelColor(x, y, QColor(30, 30, 200));
    ImageCache cache([](std::function<void()> job) { job(); });  // decode right away
    // The format name is also the cache key, so each format gets an entry of its own and cannot be
    // answered by an earlier one's picture.
    for (const char* format : {"PNG", "JPEG", "GIF", "BMP", "WEBP"}) {
        std::vector<std::uint8_t> bytes;
        if (std::string_view(format) == "GIF") {
            bytes = test::read_file(test::data_path("two_colour.gif"));  // Qt only reads GIF
        } else {
            QByteArray data;
            QBuffer buffer(&data);
            buffer.open(QIODevice::WriteOnly);
            ASSERT_TRUE(source.save(&buffer, format, 100)) << format << ": Qt's image plugins are missing";
            bytes.assign(data.begin(), data.end());
        }
        cache.from_bytes(format, shared_bytes(std::move(bytes)));
        ImageHandle image = cache.from_bytes(format, nullptr);  // cached: the bytes are not looked at
        ASSERT_NE(image, nullptr) << format << ": " << cache.error(std::string("bytes:") + format).value_or("");
        EXPECT_EQ(image->size(), (Size{8, 4})) << format;
        QColor left = image->raster().pixelColor(1, 1), right = image->raster().pixelColor(6, 2);
        // JPEG is lossy even at quality 100, hence the tolerance: a red of 188 to 212 passes.
        EXPECT_NEAR(left.red(), 200, 12) << format;
        EXPECT_NEAR(right.blue(), 200, 12) << format;
    }
    // Files are read off the UI thread too.
    cache.from_file(test::data_path("two_colour.gif"));
    ImageHandle file = cache.from_file(test::data_path("two_colour.gif"));
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->size(), (Size{8, 4}));
}

TEST(ImageCache, DropsTheLeastRecentlyRequestedPastItsBudget) {
    test::paint_app();
    ImageCache cache([](std::function<void()> job) { job(); });
    auto png = shared_bytes(test::read_file(test::data_path("scene_capture_card.png")));  // 480x280: 537,600 bytes
    // Room for exactly three pictures at four bytes a pixel, 1,612,800 bytes. The keys share one
    // PNG buffer, yet each decoded picture counts in full.
    cache.set_byte_budget(3 * 480 * 280 * 4);
    for (const char* key : {"a", "b", "c"}) cache.from_bytes(key, png);
    EXPECT_EQ(cache.bytes_held(), 3u * 480 * 280 * 4);
    // A request counts as use even when the cache answers it, so the order of eviction changes
    // from a, b, c to b, c, a.
    EXPECT_NE(cache.from_bytes("a", nullptr), nullptr);  // "b" is now the oldest
    cache.from_bytes("d", png);
    EXPECT_EQ(cache.state("bytes:b"), ImageCache::State::Missing);
    for (const char* key : {"bytes:a", "bytes:c", "bytes:d"}) EXPECT_EQ(cache.state(key), ImageCache::State::Ready) << key;
    cache.set_byte_budget(0);  // nothing fits: every decoded picture goes
    EXPECT_EQ(cache.bytes_held(), 0u);
    EXPECT_EQ(cache.state("bytes:a"), ImageCache::State::Missing);
}

TEST(ImageCache, FailuresAreRememberedWithAReason) {
    test::paint_app();
    // The default runner gives no moment at which a job is known to be done, so the states are
    // read only after wait_idle().
    ImageCache cache;
    MapAssetSource assets;
    struct Case {
        std::string key;
        std::function<ImageHandle()> request;
        // A part of the error message, not the whole of it.
        std::string reason;
    } cases[] = {
        {"bytes:garbage", [&] { return cache.from_bytes("garbage", shared_bytes({1, 2, 3, 4})); }, "could not be decoded"},
        {"bytes:empty", [&] { return cache.from_bytes("empty", nullptr); }, "no data"},
        {"file:/nonexistent/picture.png", [&] { return cache.from_file("/nonexistent/picture.png"); }, "could not be read"},
        {"asset:logos/none.svg", [&] { return cache.from_asset(assets, "logos/none.svg"); }, "no asset"},
    };
    // A failing request returns null just as a pending one does; only the state and the error tell
    // them apart.
    for (auto& c : cases) EXPECT_EQ(c.request(), nullptr) << c.key;
    cache.wait_idle();
    for (auto& c : cases) {
        EXPECT_EQ(cache.state(c.key), ImageCache::State::Failed) << c.key;
        EXPECT_NE(cache.error(c.key).value_or("").find(c.reason), std::string::npos) << c.key << ": " << *cache.error(c.key);
        EXPECT_EQ(c.request(), nullptr) << c.key;  // no retry
    }
    EXPECT_EQ(cache.error("bytes:never-asked"), std::nullopt);
}

TEST(ImageCache, SvgPicturesStayVectorAndPaintAtTheirSize) {
    test::paint_app();
    MapAssetSource assets;
    assets.insert("logos/two.svg", test::read_file(test::data_path("logo_two_colour.svg")));
    ImageCache cache;
    cache.from_asset(assets, "logos/two.svg");
    cache.wait_idle();
    ImageHandle logo = cache.from_asset(assets, "logos/two.svg");
    ASSERT_NE(logo, nullptr);
    EXPECT_TRUE(logo->is_svg());
    EXPECT_EQ(logo->size(), (Size{20, 10}));  // from the view box

    Scene scene;
    // Contain scales the 20x10 logo by 2 to 40x20 and centres it in the 40x40 box. At 2 device
    // pixels per unit it covers rows 20 to 60 of the output, so row 40 hits the logo and row 10
    // the empty strip above it.
    scene.add_image({{{0, 0}, {40, 40}}, logo, ObjectFit::Contain});
    QImage out(80, 80, QImage::Format_ARGB32_Premultiplied);
    // A new QImage starts with undefined pixels; the alpha check on the empty strip needs this
    // fill.
    out.fill(Qt::transparent);
    {
        // The painter lives in its own scope so that it has finished with the image before the
        // pixels are read.
        QPainter p(&out);
        ScenePainter painter;
        painter.paint(scene, p, 2);  // rendered at 80x40 device px, not scaled up
    }
    EXPECT_EQ(out.pixelColor(2, 40), QColor(0, 255, 0));
    EXPECT_EQ(out.pixelColor(78, 40), QColor(0, 0, 255));
    EXPECT_EQ(out.pixelColor(40, 10).alpha(), 0);
}

}  // namespace
}  // namespace kelmo::gui
