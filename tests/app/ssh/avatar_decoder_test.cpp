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

TEST(AvatarDecoder, CutsTheCentredSquareAndScalesIt) {
    // 1000 by 600: red left of x 200, green in the square, blue right of x 800.
    QImage wide(1000, 600, QImage::Format_RGB32);
    wide.fill(Qt::green);
    for (int y = 0; y < 600; ++y)
        for (int x = 0; x < 1000; ++x)
            if (x < 200) wide.setPixel(x, y, qRgb(255, 0, 0));
            else if (x >= 800) wide.setPixel(x, y, qRgb(0, 0, 255));
    for (const char* format : {"PNG", "JPEG"}) {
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

TEST(AvatarDecoder, Refusals) {
    EXPECT_EQ(decode_avatar("GIF89a\x0a\x00\x0a\x00").error().message(), "unsupported picture format");
    EXPECT_EQ(decode_avatar("not a picture").error().message(), "unsupported picture format");
    QImage huge(5000, 10, QImage::Format_RGB32);
    huge.fill(Qt::white);
    auto r = decode_avatar(encoded(huge, "PNG"));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), "picture is 5000 by 10 pixels; at most 4096 by 4096 are read");
}

}  // namespace
}  // namespace kelmo::app
