#include "app/ssh/account/avatar_decoder.h"

#include <QtCore/QBuffer>
#include <QtGui/QImage>
#include <QtGui/QImageReader>

#include <fmt/format.h>

#include "core/base64.h"

namespace kelmo::app {

Result<std::string> decode_avatar(std::string_view bytes) {
    QByteArray data = QByteArray::fromRawData(bytes.data(), static_cast<qsizetype>(bytes.size()));
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    const QByteArray format = QImageReader::imageFormat(&buffer).toLower();
    if (format != "png" && format != "jpeg" && format != "webp") return Error("unsupported picture format");
    buffer.seek(0);
    QImageReader reader(&buffer, format);
    reader.setDecideFormatFromContent(false);
    // Checked before decoding, so a tiny file cannot ask for a huge canvas.
    const QSize size = reader.size();
    if (!size.isValid() || size.width() > kAvatarMaxPixels || size.height() > kAvatarMaxPixels)
        return Error(fmt::format("picture is {} by {} pixels; at most {} by {} are read", size.width(), size.height(),
                                 kAvatarMaxPixels, kAvatarMaxPixels));
    const int old_limit = QImageReader::allocationLimit();
    QImageReader::setAllocationLimit(kAvatarMemoryMib);
    QImage image = reader.read();
    QImageReader::setAllocationLimit(old_limit);
    if (image.isNull()) return Error("the picture could not be decoded: " + reader.errorString().toStdString());
    const int side = std::min(image.width(), image.height());
    QImage square = image.copy((image.width() - side) / 2, (image.height() - side) / 2, side, side)
                        .scaled(kAvatarSide, kAvatarSide, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                        .convertToFormat(QImage::Format_RGBA8888);
    QByteArray png;
    QBuffer out(&png);
    out.open(QIODevice::WriteOnly);
    if (!square.save(&out, "PNG")) return Error("the picture could not be encoded");
    return core::base64_encode(std::string_view(png.constData(), static_cast<std::size_t>(png.size())));
}

}  // namespace kelmo::app
