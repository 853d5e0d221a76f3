/*
 * Turns a name into a circle by two separate paths: its bytes are hashed to a palette index for
 * the fill, and its words are cut to initials for the text. Nothing is stored, so equal names give
 * equal avatars. An empty name gives the first colour and no letters.
 */
#include "app/kit/widgets/ssh_avatar.h"

#include "gui/text.h"
#include <QList>
#include <QString>
#include <array>
#include <cstdint>

#include "ui/pill.h"

namespace kelmo::app {

using namespace gui;

namespace {

bool is_separator(char32_t c) { return c == U'.' || c == U'@' || QChar::isSpace(c); }

}  // namespace

std::string initials(std::string_view text) {
    // Works on whole code points, so a letter outside the 16-bit range is not split in two.
    const QList<uint> points = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())).toUcs4();
    QString out;
    int words = 0;
    bool in_word = false;
    for (uint c : points) {
        if (is_separator(c)) {
            in_word = false;
            continue;
        }
        if (in_word) continue;
        in_word = true;
        const char32_t one[] = {static_cast<char32_t>(c)};
        out += QString::fromUcs4(one, 1).toUpper();
        // Counts words, not letters, since upper-casing can lengthen a letter ("ß" becomes "SS").
        if (++words == 2) break;
    }
    return out.toStdString();
}

std::size_t avatar_color_index(std::string_view name) {
    std::uint32_t h = 7;
    // The cast keeps bytes from 0x80 up the same whether char is signed or not. "A" gives 7 * 31 +
    // 65 = 282, and 282 % 7 = 2.
    for (char c : name) h = h * 31u + static_cast<unsigned char>(c);
    return h % 7u;
}

Hsla avatar_color(std::size_t index) {
    static constexpr std::array<std::uint32_t, 7> kPalette{0x3b6ff5, 0x16a34a, 0x1593c9, 0xe06832,
                                                           0x1d4f8f, 0x0e9aa7, 0xc78816};
    return rgb(kPalette[index % kPalette.size()]);
}

Div ssh_avatar(std::string_view name, float size) {
    return div()
        .size(rem(size / 16))
        .rounded(ui::pill_radius())
        .bg(avatar_color(avatar_color_index(name)))
        .flex()
        .items_center()
        .justify_center()
        .flex_shrink_0()
        .text_color(white())
        .font_weight(600)
        .text_size(rem(0.4f * size / 16))
        .child(initials(name));
}

}  // namespace kelmo::app
