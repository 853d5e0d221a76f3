// Draws the account page's two pictures, assets/login/art-dark.jpg and
// art-light.jpg: a vault dial over a soft gradient with a terminal card.
//
//   build/tools/login_art/kelmo_login_art assets/login
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QString>

#include <cmath>
#include <cstdio>
#include <string>

namespace {

// Paints two fixed-size JPEGs that share one layout and differ only in colours. main builds a dark
// and a light Palette and hands each to write, which allocates the canvas, has draw paint it and
// saves the result. draw works back to front, so later shapes cover or tint earlier ones, and pen
// and brush settings carry over from one step to the next.
struct Palette {
    QColor top, bottom, glow, ring, ink, card, line, accent;
};

constexpr int kWidth = 1120, kHeight = 1400;

void draw(QPainter& p, const Palette& c) {
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient bg(0, 0, kWidth, kHeight);
    bg.setColorAt(0, c.top);
    bg.setColorAt(1, c.bottom);
    // The image starts uninitialised, so this opaque fill over the whole canvas must come before
    // the translucent layers.
    p.fillRect(0, 0, kWidth, kHeight, bg);

    QRadialGradient glow(QPointF(kWidth * 0.62, kHeight * 0.38), kWidth * 0.7);
    glow.setColorAt(0, c.glow);
    glow.setColorAt(1, Qt::transparent);
    p.fillRect(0, 0, kWidth, kHeight, glow);

    // The dial: rings, notches and the bolt spokes.
    const QPointF centre(kWidth * 0.56, kHeight * 0.40);
    p.setBrush(Qt::NoBrush);
    for (int i = 0; i < 5; ++i) {
        QColor ring = c.ring;
        // Rings fade and thin outwards: alpha runs from 0.55 to 0.19, pen width from 10 to 4 and
        // radius from 150 to 398.
        ring.setAlphaF(0.55 - i * 0.09);
        p.setPen(QPen(ring, 10 - i * 1.5));
        const double r = 150 + i * 62;
        p.drawEllipse(centre, r, r);
    }
    p.setPen(QPen(c.ring, 6, Qt::SolidLine, Qt::RoundCap));
    for (int i = 0; i < 60; ++i) {
        const double a = i * M_PI / 30;
        // Notches sit 6 degrees apart, and every fifth is 26 long instead of 14.
        const double inner = i % 5 == 0 ? 112 : 124, outer = 138;
        p.drawLine(QPointF(centre.x() + inner * std::cos(a), centre.y() + inner * std::sin(a)),
                   QPointF(centre.x() + outer * std::cos(a), centre.y() + outer * std::sin(a)));
    }
    p.setPen(QPen(c.accent, 14, Qt::SolidLine, Qt::RoundCap));
    for (int i = 0; i < 3; ++i) {
        // y grows downwards, so -90 degrees points the first spoke up; the others follow at 30 and
        // 150.
        const double a = -M_PI / 2 + i * 2 * M_PI / 3;
        p.drawLine(centre, QPointF(centre.x() + 84 * std::cos(a), centre.y() + 84 * std::sin(a)));
    }
    p.setBrush(c.accent);
    // Stays in force for the dots and bars below, which are drawn without outlines.
    p.setPen(Qt::NoPen);
    p.drawEllipse(centre, 22, 22);

    // A terminal card below the dial.
    const QRectF card(kWidth * 0.12, kHeight * 0.66, kWidth * 0.70, 300);
    QPainterPath frame;
    frame.addRoundedRect(card, 28, 28);
    // The card's top is at 924 and the outermost ring reaches 958, so a translucent card lets the
    // ring show through.
    p.fillPath(frame, c.card);
    const QColor dots[] = {QColor(0xff5f57), QColor(0xfebc2e), QColor(0x28c840)};
    for (int i = 0; i < 3; ++i) {
        p.setBrush(dots[i]);
        p.drawEllipse(QPointF(card.left() + 40 + i * 30, card.top() + 38), 9, 9);
    }
    const double widths[] = {0.62, 0.44, 0.71, 0.36};
    for (int i = 0; i < 4; ++i) {
        const double y = card.top() + 92 + i * 48;
        p.setBrush(i == 0 ? c.accent : c.line);
        p.drawRoundedRect(QRectF(card.left() + 40, y, 24, 16), 8, 8);
        p.setBrush(c.line);
        // The 120 leaves 80 on the left and 40 on the right: a 784 wide card gives 664, and 0.71
        // of that is about 471.
        p.drawRoundedRect(QRectF(card.left() + 80, y, (card.width() - 120) * widths[i], 16), 8, 8);
    }
    (void)c.ink;
}

bool write(const std::string& path, const Palette& c) {
    QImage image(kWidth, kHeight, QImage::Format_RGB32);
    QPainter p(&image);
    draw(p, c);
    // Painting must finish before the image is saved.
    p.end();
    return image.save(QString::fromStdString(path), "JPEG", 84);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: kelmo_login_art OUTPUT_FOLDER\n");
        return 2;
    }
    // Must be set before QGuiApplication is constructed, which is when Qt picks its platform
    // plugin; offscreen needs no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const std::string dir = argv[1];
    const Palette dark{QColor(0x0a0d14), QColor(0x14284a), QColor(59, 111, 245, 90), QColor(0x7fa6f7),
                       QColor(0xe8eefc), QColor(255, 255, 255, 22), QColor(255, 255, 255, 46), QColor(0x4c8dff)};
    const Palette light{QColor(0xeef3fb), QColor(0x9cc0f2), QColor(255, 255, 255, 150), QColor(0x3b6ff5),
                        QColor(0x10203a), QColor(255, 255, 255, 150), QColor(16, 32, 58, 40), QColor(0x2f5fd8)};
    // A failed dark picture skips the light one; a failed light one leaves the dark file in place.
    if (!write(dir + "/art-dark.jpg", dark) || !write(dir + "/art-light.jpg", light)) {
        std::fprintf(stderr, "kelmo_login_art: writing into %s failed\n", dir.c_str());
        return 1;
    }
    return 0;
}
