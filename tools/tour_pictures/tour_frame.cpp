// Frames one capture of the program as a tour picture: the portrait
// 1380 x 1800 canvas the tour's picture pane covers, a soft backdrop in the
// theme's tones, and the capture centred on it as a rounded window with a
// shadow.
//
//   kelmo_tour_frame CAPTURE.png OUT.jpg light|dark   (OUT.png for a look at it)
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QString>

#include <algorithm>
#include <cstdio>
#include <string>

namespace {

constexpr int kWidth = 1380, kHeight = 1800;
constexpr double kMargin = 84, kRadius = 26;

struct Tones {
    QColor top, bottom, glow, border, shadow;
};

void frame(QPainter& p, const QImage& capture, const Tones& t) {
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    QLinearGradient bg(0, 0, kWidth * 0.4, kHeight);
    bg.setColorAt(0, t.top);
    bg.setColorAt(1, t.bottom);
    p.fillRect(0, 0, kWidth, kHeight, bg);
    QRadialGradient glow(QPointF(kWidth * 0.7, kHeight * 0.18), kWidth * 0.8);
    glow.setColorAt(0, t.glow);
    glow.setColorAt(1, Qt::transparent);
    p.fillRect(0, 0, kWidth, kHeight, glow);

    // The capture at the largest size that keeps the margins, centred.
    const double scale = std::min((kWidth - 2 * kMargin) / capture.width(), (kHeight - 2 * kMargin) / capture.height());
    const QSizeF size(capture.width() * scale, capture.height() * scale);
    const QRectF box((kWidth - size.width()) / 2, (kHeight - size.height()) / 2, size.width(), size.height());

    // A soft shadow: rounded rects widening and fading.
    p.setPen(Qt::NoPen);
    for (int i = 12; i >= 1; --i) {
        QColor c = t.shadow;
        c.setAlphaF(t.shadow.alphaF() * (13 - i) / 78.0);
        p.setBrush(c);
        const double grow = i * 3.0;
        p.drawRoundedRect(box.adjusted(-grow, -grow + 10, grow, grow + 18), kRadius + grow, kRadius + grow);
    }
    QPainterPath window;
    window.addRoundedRect(box, kRadius, kRadius);
    p.save();
    p.setClipPath(window);
    p.drawImage(box, capture);
    p.restore();
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(t.border, 2));
    p.drawPath(window);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4 || (std::string(argv[3]) != "light" && std::string(argv[3]) != "dark")) {
        std::fprintf(stderr, "usage: kelmo_tour_frame CAPTURE.png OUT.jpg light|dark\n");
        return 2;
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const QImage capture(QString::fromLocal8Bit(argv[1]));
    if (capture.isNull()) {
        std::fprintf(stderr, "kelmo_tour_frame: cannot read %s\n", argv[1]);
        return 1;
    }
    const bool dark = std::string(argv[3]) == "dark";
    const Tones tones = dark ? Tones{QColor(0x16161b), QColor(0x1b2233), QColor(76, 141, 255, 46),
                                     QColor(255, 255, 255, 30), QColor(0, 0, 0, 200)}
                             : Tones{QColor(0xf3f4f7), QColor(0xdde5f2), QColor(255, 255, 255, 170),
                                     QColor(16, 24, 40, 28), QColor(16, 24, 40, 90)};
    QImage out(kWidth, kHeight, QImage::Format_RGB32);
    QPainter p(&out);
    frame(p, capture.convertToFormat(QImage::Format_ARGB32_Premultiplied), tones);
    p.end();
    // The format follows the name's extension (the tour's pictures are .jpg).
    if (!out.save(QString::fromLocal8Bit(argv[2]), nullptr, 90)) {
        std::fprintf(stderr, "kelmo_tour_frame: writing %s failed\n", argv[2]);
        return 1;
    }
    return 0;
}
