// What a remote file read turns into in a viewer tab: text (with its line
// ends), pictures only when their declared pixels fit the budget, notices
// for binary, too large and failed reads.
#include <gtest/gtest.h>

#include <QtCore/QBuffer>
#include <QtGui/QImage>

#include "app/ssh/viewer/file_viewer.h"

namespace kelmo::app::test {
namespace {

std::string png_of(int w, int h) {
    QImage image(w, h, QImage::Format_ARGB32);
    image.fill(Qt::red);
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return out.toStdString();
}

std::uint32_t crc32_of(std::string_view bytes) {
    std::uint32_t c = 0xffffffffu;
    for (unsigned char b : bytes) {
        c ^= b;
        for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xedb88320u & (0u - (c & 1u)));
    }
    return ~c;
}

// A 1 × 1 PNG whose header (with its checksum mended) claims `w` × `h` pixels.
std::string png_header(std::uint32_t w, std::uint32_t h) {
    std::string s = png_of(1, 1);
    for (int i = 0; i < 4; ++i) {
        s[16 + i] = static_cast<char>((w >> (24 - 8 * i)) & 0xff);
        s[20 + i] = static_cast<char>((h >> (24 - 8 * i)) & 0xff);
    }
    const std::uint32_t crc = crc32_of(std::string_view(s).substr(12, 17));  // "IHDR" and its 13 bytes
    for (int i = 0; i < 4; ++i) s[29 + i] = static_cast<char>((crc >> (24 - 8 * i)) & 0xff);
    return s;
}

TEST(FileViewer, WhatAReadBecomes) {
    using K = FileTabContent::Kind;
    const auto ok = [](std::string bytes, std::uint64_t size = 0) {
        return Result<ssh::FileRead>(ssh::FileRead{bytes, size ? size : bytes.size()});
    };
    const struct {
        const char* name;
        Result<ssh::FileRead> read;
        K kind;
    } cases[] = {
        {"notes.txt", ok("hello\n"), K::Editor},
        {"notes.txt", ok(std::string("a\0b", 3)), K::Binary},
        {"notes.txt", ok("\xff\xfe"), K::Binary},
        {"big.log", ok("x", ssh::kTextPreviewLimit + 1), K::TooLarge},
        {"gone.txt", Error("Cannot open /gone.txt: No such file"), K::Error},
        {"dot.png", ok(png_of(4, 3)), K::Image},
        {"bomb.png", ok(png_header(30000, 30000)), K::TooLarge},
        {"fake.png", ok("not a picture"), K::Binary},
        {"logo.svg", ok("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"99999\" height=\"99999\"/>"), K::Image},
    };
    for (const auto& c : cases) {
        const FileTabContent got = classify_file(c.name, c.read, ssh::kTextPreviewLimit);
        EXPECT_EQ(got.kind, c.kind) << c.name;
    }
    EXPECT_TRUE(classify_file("a.txt", ok("one\r\ntwo\r\n"), 100).crlf);
    EXPECT_FALSE(classify_file("a.txt", ok("one\ntwo\n"), 100).crlf);
    EXPECT_EQ(classify_file("gone.txt", Error("Cannot open /gone.txt: No such file"), 100).message,
              "Cannot open /gone.txt: No such file");
    const std::string wide = png_header(30000, 20);
    EXPECT_EQ(picture_size(std::vector<std::uint8_t>(wide.begin(), wide.end())),
              (std::optional<std::pair<int, int>>{{30000, 20}}));
}

}  // namespace
}  // namespace kelmo::app::test
