#include <gtest/gtest.h>

#include <QtCore/QBuffer>
#include <QtGui/QImage>

#include "app/ssh/account/avatar_decoder.h"
#include "core/base64.h"

namespace kelmo::app {
namespace {

std::string encoded(const QImage& image, const char* format) {
    QByteArray bytes;
    QBuffer out(&bytes);
    out.open(QIODevice::WriteOnly);
    EXPECT_TRUE(image.save(&out, format)) << format;
    return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

QImage decoded_png(const std::string& base64) {
    auto png = core::base64_decode(base64);
    EXPECT_TRUE(png);
    QImage image;
    image.loadFromData(png->data(), static_cast<int>(png->size()), "PNG");
    return image;
}

std::uint32_t crc32(std::string_view bytes) {
    std::uint32_t c = 0xFFFFFFFFu;
    for (unsigned char b : bytes) {
        c ^= b;
        for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
    }
    return ~c;
}

// The same PNG with other sides in its header (and the header's checksum redone).
std::string with_png_size(std::string png, std::uint32_t width, std::uint32_t height) {
    const auto put = [&](std::size_t at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i) png[at + static_cast<std::size_t>(i)] = static_cast<char>(v >> (24 - 8 * i));
    };
    put(16, width);
    put(20, height);
    put(29, crc32(std::string_view(png).substr(12, 17)));
    return png;
}

TEST(AvatarDecoder, CutsTheCentredSquareAndScalesIt) {
    // 1000 by 600: red left of x 200, green in the square, blue right of x 800.
    QImage wide(1000, 600, QImage::Format_RGB32);
    wide.fill(Qt::green);
    for (int y = 0; y < 600; ++y)
        for (int x = 0; x < 1000; ++x)
            if (x < 200) wide.setPixel(x, y, qRgb(255, 0, 0));
            else if (x >= 800) wide.setPixel(x, y, qRgb(0, 0, 255));
    for (const char* format : {"PNG", "JPEG", "WEBP"}) {
        auto out = decode_avatar(encoded(wide, format));
        ASSERT_TRUE(out) << out.error().message();
        const QImage image = decoded_png(*out);
        EXPECT_EQ(image.size(), QSize(96, 96));
        EXPECT_TRUE(image.hasAlphaChannel());
        for (QPoint p : {QPoint(0, 0), QPoint(95, 95), QPoint(48, 48)}) {
            const QColor c = image.pixelColor(p);
            EXPECT_GT(c.green(), 200) << format << " " << p.x();
            EXPECT_LT(c.red(), 60) << format;
            EXPECT_LT(c.blue(), 60) << format;
        }
    }
}

TEST(AvatarDecoder, ShrinksWithATriangleFilter) {
    // Halving widens the triangle to two source pixels each side, so a lone
    // white column at x 100 reaches output x 49 with weight 1/8 and x 50
    // with 3/8; x 51 is out of its reach.
    QImage stripe(192, 192, QImage::Format_RGB32);
    stripe.fill(Qt::black);
    for (int y = 0; y < 192; ++y) stripe.setPixel(100, y, qRgb(255, 255, 255));
    auto out = decode_avatar(encoded(stripe, "PNG"));
    ASSERT_TRUE(out) << out.error().message();
    const QImage image = decoded_png(*out);
    // The PNG header: bit depth 8, colour type 6 (RGBA).
    const auto png = core::base64_decode(*out);
    ASSERT_TRUE(png && png->size() > 25);
    EXPECT_EQ(int((*png)[24]), 8);
    EXPECT_EQ(int((*png)[25]), 6);
    const struct {
        int x;
        int grey;
    } cases[] = {{48, 0}, {49, 32}, {50, 96}, {51, 0}};
    for (const auto& c : cases)
        for (int y : {0, 48, 95}) {
            const QColor px = image.pixelColor(c.x, y);
            EXPECT_NEAR(px.red(), c.grey, 1) << c.x << "," << y;
            EXPECT_EQ(px.red(), px.blue()) << c.x;
            EXPECT_EQ(px.alpha(), 255) << c.x;
        }
}

TEST(AvatarDecoder, Refusals) {
    EXPECT_EQ(decode_avatar("GIF89a\x0a\x00\x0a\x00").error().message(), "unsupported picture format");
    EXPECT_EQ(decode_avatar("not a picture").error().message(), "unsupported picture format");
    QImage huge(5000, 10, QImage::Format_RGB32);
    huge.fill(Qt::white);
    auto r = decode_avatar(encoded(huge, "PNG"));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), "picture is 5000 by 10 pixels; at most 4096 by 4096 are read");
    // Within the side limits, but 16 bits per channel need 72 MB.
    auto heavy = decode_avatar(with_png_size(encoded(QImage(1, 1, QImage::Format_RGBA64), "PNG"), 3000, 3000));
    ASSERT_FALSE(heavy);
    EXPECT_EQ(heavy.error().message(), "picture needs more than 64 MiB to decode");
}

}  // namespace
}  // namespace kelmo::app
