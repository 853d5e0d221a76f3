/*
 * Turns encoded picture bytes into the base64 text of a small square PNG. decode_avatar checks the
 * format, then each side, then the memory the canvas would take, and only then lets Qt decode. The
 * centred square goes through triangle_resize, which gets its weights from triangle_taps once per
 * axis. No state is kept between calls, and a refused picture comes back as an Error.
 */
#include "app/ssh/account/avatar_decoder.h"

#include <QtCore/QBuffer>
#include <QtGui/QImage>
#include <QtGui/QImageReader>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include <fmt/format.h>

#include "core/base64.h"

namespace kelmo::app {
namespace {

constexpr std::int64_t kAvatarMemoryBytes = std::int64_t{kAvatarMemoryMib} * 1024 * 1024;

// Bytes the decoded canvas takes; an unknown format counts as 32-bit.
std::int64_t canvas_bytes(QSize size, QImage::Format format) {
    // The format is the one the reader reports before decoding, which may be unknown.
    int bits = format == QImage::Format_Invalid ? 32 : QImage::toPixelFormat(format).bitsPerPixel();
    if (bits <= 0) bits = 32;
    // Bits round up to whole bytes, and the product is 64-bit from its first factor. 4096 by 4096
    // at 32 bits gives 67108864 bytes, exactly the limit, and passes; at 64 bits per pixel it is
    // twice that and is refused.
    return std::int64_t{size.width()} * size.height() * ((bits + 7) / 8);
}

// Taps of one output pixel of a triangle filter widened by the shrink ratio.
struct Taps {
    // weights[k] belongs to source pixel first + k, and the weights add up to 1.
    int first = 0;
    std::vector<float> weights;
};

// Shrinking 192 to 96 gives ratio and scale 2. Output pixel 0 has its centre at 1 and covers
// source pixels 0 to 3 with weights 0.75, 0.75, 0.25 and 0, which are then divided by their sum,
// 1.75.
std::vector<Taps> triangle_taps(int from, int to) {
    const double ratio = static_cast<double>(from) / to;
    // Never below 1, so that enlarging still blends neighbouring pixels.
    const double scale = std::max(1.0, ratio);
    std::vector<Taps> out(static_cast<std::size_t>(to));
    for (int x = 0; x < to; ++x) {
        const double centre = (x + 0.5) * ratio;
        const int first = std::max(0, static_cast<int>(std::floor(centre - scale)));
        const int last = std::min(from - 1, static_cast<int>(std::ceil(centre + scale)));
        Taps& t = out[static_cast<std::size_t>(x)];
        t.first = first;
        double sum = 0;
        for (int i = first; i <= last; ++i) {
            const double w = std::max(0.0, 1.0 - std::abs((i + 0.5 - centre) / scale));
            t.weights.push_back(static_cast<float>(w));
            sum += w;
        }
        // At the edges part of the triangle falls outside the picture; dividing by the sum keeps
        // those pixels from turning darker.
        for (float& w : t.weights) w = static_cast<float>(w / sum);
    }
    return out;
}

// Separable triangle (bilinear) resize of straight RGBA, 8 bits per channel.
QImage triangle_resize(const QImage& rgba, int side) {
    // The input must be RGBA8888, since the loops below step four bytes per pixel.
    const int w = rgba.width();
    const int h = rgba.height();
    const auto across = triangle_taps(w, side);
    const auto down = triangle_taps(h, side);
    // Holds the picture after the horizontal pass: h rows of side pixels, as floats so that
    // rounding happens once, at the end. It starts at zero, which the sums below rely on.
    std::vector<float> rows(static_cast<std::size_t>(h) * side * 4);
    for (int y = 0; y < h; ++y) {
        const uchar* line = rgba.constScanLine(y);
        for (int x = 0; x < side; ++x) {
            const Taps& t = across[static_cast<std::size_t>(x)];
            float* px = &rows[(static_cast<std::size_t>(y) * side + x) * 4];
            for (std::size_t k = 0; k < t.weights.size(); ++k)
                for (int c = 0; c < 4; ++c) px[c] += t.weights[k] * line[(t.first + static_cast<int>(k)) * 4 + c];
        }
    }
    QImage out(side, side, QImage::Format_RGBA8888);
    for (int y = 0; y < side; ++y) {
        const Taps& t = down[static_cast<std::size_t>(y)];
        uchar* line = out.scanLine(y);
        for (int x = 0; x < side; ++x) {
            float acc[4] = {0, 0, 0, 0};
            for (std::size_t k = 0; k < t.weights.size(); ++k) {
                const float* px = &rows[((t.first + k) * side + static_cast<std::size_t>(x)) * 4];
                for (int c = 0; c < 4; ++c) acc[c] += t.weights[k] * px[c];
            }
            // Rounds to the nearest value and keeps it within a byte before the narrowing cast.
            for (int c = 0; c < 4; ++c)
                line[x * 4 + c] = static_cast<uchar>(std::clamp(std::lround(acc[c]), 0L, 255L));
        }
    }
    return out;
}

}  // namespace

Result<std::string> decode_avatar(std::string_view bytes) {
    // Wraps the caller's bytes without copying them, so they must stay alive until this function
    // returns.
    QByteArray data = QByteArray::fromRawData(bytes.data(), static_cast<qsizetype>(bytes.size()));
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    const QByteArray format = QImageReader::imageFormat(&buffer).toLower();
    if (format != "png" && format != "jpeg" && format != "webp") return Error("unsupported picture format");
    // The reader must start at the first byte, wherever the format detection left the buffer.
    buffer.seek(0);
    QImageReader reader(&buffer, format);
    // Holds the reader to the format accepted above instead of letting it detect one again.
    reader.setDecideFormatFromContent(false);
    // Checked before decoding, so a tiny file cannot ask for a huge canvas.
    const QSize size = reader.size();
    // Without a size the two limits below could not be applied.
    if (!size.isValid()) return Error("the picture's size cannot be read");
    if (size.width() > kAvatarMaxPixels || size.height() > kAvatarMaxPixels)
        return Error(fmt::format("picture is {} by {} pixels; at most {} by {} are read", size.width(), size.height(),
                                 kAvatarMaxPixels, kAvatarMaxPixels));
    // Qt's allocation limit is process-wide and other decodes run at the same
    // time on the pool, so the memory bound is checked here instead.
    if (canvas_bytes(size, reader.imageFormat()) > kAvatarMemoryBytes)
        return Error(fmt::format("picture needs more than {} MiB to decode", kAvatarMemoryMib));
    QImage image = reader.read();
    if (image.isNull()) return Error("the picture could not be decoded: " + reader.errorString().toStdString());
    const int side = std::min(image.width(), image.height());
    // A 300 by 200 picture gives side 200 and is cut from x = 50, y = 0. The conversion supplies
    // the layout triangle_resize needs.
    const QImage square = image.copy((image.width() - side) / 2, (image.height() - side) / 2, side, side)
                              .convertToFormat(QImage::Format_RGBA8888);
    const QImage small = triangle_resize(square, kAvatarSide);
    QByteArray png;
    QBuffer out(&png);
    out.open(QIODevice::WriteOnly);
    if (!small.save(&out, "PNG")) return Error("the picture could not be encoded");
    return core::base64_encode(std::string_view(png.constData(), static_cast<std::size_t>(png.size())));
}

}  // namespace kelmo::app
