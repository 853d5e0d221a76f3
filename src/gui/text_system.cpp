/*
 * Turns UTF-8 text and its style runs into positioned, paintable lines, and caches the results. A
 * layout request first looks for an equal key in the cache; on a miss the text is decoded to
 * UTF-16, split into styled spans, laid out by QTextLayout, cut and laid out again if it needs an
 * ellipsis, and stored as glyph runs and rectangles. Byte offsets at the interface and UTF-16
 * positions inside are tied together by a map built while decoding, which caret and hit-test
 * queries use later. The cache is a list ordered by last use plus an index whose keys view the
 * list's entries, so entry and key must be added and removed in step. Callers end each frame with
 * end_frame, which ages unused entries out.
 */
#include "gui/text_system.h"

#include <QtCore/QByteArray>
#include <QtGui/QFont>
#include <QtGui/QFontDatabase>
#include <QtGui/QFontMetricsF>
#include <QtGui/QGlyphRun>
#include <QtGui/QGuiApplication>
#include <QtGui/QPainter>
#include <QtGui/QRawFont>
#include <QtGui/QTextLayout>
#include <algorithm>
#include <bit>
#include <cassert>
#include <cmath>
#include <fmt/core.h>

// Qt converts point sizes to pixels with this DPI when a layout has no paint
// device; we go through point sizes because QFont only takes whole pixels.
Q_GUI_EXPORT int qt_defaultDpiY();

namespace kelmo::gui {

namespace {

// One UTF-16 unit long; the span arithmetic in shape counts on this when it ends the ellipsis at
// cut + 1.
constexpr char16_t kEllipsis = u'\u2026';
constexpr char16_t kLineSeparator = u'\u2028';

// UTF-16 for Qt plus, per UTF-16 unit, the byte offset of its code point.
// Invalid bytes become U+FFFD one for one, so the map stays exact.
struct Utf16Text {
    QString text;
    std::vector<std::uint32_t> u16_to_u8;  // size = text.size() + 1
};

// Decodes by hand so that text and map grow together. The bytes C3 A9 0A give the units U+00E9 and
// U+2028 and the map {0, 2, 3}. UTF-16 never needs more units than UTF-8 needs bytes, so the
// reserved sizes suffice.
Utf16Text decode_utf8(std::string_view s) {
    Utf16Text out;
    out.text.reserve(static_cast<qsizetype>(s.size()));
    out.u16_to_u8.reserve(s.size() + 1);
    std::size_t i = 0;
    while (i < s.size()) {
        auto c = static_cast<unsigned char>(s[i]);
        char32_t cp = 0;
        std::size_t n = 0;
        if (c < 0x80) { cp = c; n = 1; }
        else if ((c >> 5) == 0x6) { cp = c & 0x1f; n = 2; }
        else if ((c >> 4) == 0xe) { cp = c & 0x0f; n = 3; }
        else if ((c >> 3) == 0x1e) { cp = c & 0x07; n = 4; }
        // A sequence cut off by the end of the string fails here, before the loop below could read
        // past it.
        bool ok = n > 0 && i + n <= s.size();
        for (std::size_t k = 1; ok && k < n; ++k) {
            auto cc = static_cast<unsigned char>(s[i + k]);
            if ((cc & 0xc0) != 0x80) ok = false;
            else cp = (cp << 6) | (cc & 0x3f);
        }
        // Rejects overlong forms, values above U+10FFFF and encoded surrogates. C0 80 would decode
        // to 0, below 0x80, so it becomes two U+FFFD, one for each byte.
        if (ok && ((n == 2 && cp < 0x80) || (n == 3 && cp < 0x800) || (n == 4 && (cp < 0x10000 || cp > 0x10ffff)) ||
                   (cp >= 0xd800 && cp <= 0xdfff)))
            ok = false;
        // Only one byte is consumed on failure, so decoding picks up again at the very next byte
        // and a valid character after a broken one is kept.
        if (!ok) { cp = 0xfffd; n = 1; }
        // QTextLayout breaks lines at U+2028, not at '\n'; a '\r' before '\n'
        // becomes an invisible zero-width space, a lone one a break.
        if (cp == '\n') cp = kLineSeparator;
        // Replacing the '\r' instead of dropping it keeps one unit per byte here: "a\r\nb" still
        // maps to offsets 0, 1, 2, 3 and the end 4.
        if (cp == '\r') cp = i + 1 < s.size() && s[i + 1] == '\n' ? char32_t{0x200b} : char32_t{kLineSeparator};
        auto offset = static_cast<std::uint32_t>(i);
        // Both halves of a surrogate pair get the same byte offset: U+1F600 becomes D83D DE00, two
        // units pointing at one byte. The map is therefore sorted but may hold duplicates, which
        // to_u16 has to allow for.
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out.text.append(QChar(static_cast<char16_t>(0xd800 + (cp >> 10))));
            out.text.append(QChar(static_cast<char16_t>(0xdc00 + (cp & 0x3ff))));
            out.u16_to_u8.push_back(offset);
            out.u16_to_u8.push_back(offset);
        } else {
            out.text.append(QChar(static_cast<char16_t>(cp)));
            out.u16_to_u8.push_back(offset);
        }
        i += n;
    }
    // The closing entry maps the position after the last unit to the text's length. It also keeps
    // the map non-empty for an empty string.
    out.u16_to_u8.push_back(static_cast<std::uint32_t>(s.size()));
    return out;
}

QColor to_qcolor(Hsla c) {
    Rgba r = to_rgba(c);
    return QColor::fromRgbF(r.r, r.g, r.b, r.a);
}

// A run converted from a byte length to a half-open UTF-16 range. The ranges are adjusted when the
// text is cut, so they refer to what is displayed, not to the source text.
struct RunSpan {
    int start = 0, end = 0;  // UTF-16, display text
    TextRun run;
};

template <class T>
void hash_mix(std::size_t& h, const T& v) {
    // Mixes in the previous hash, so the same values in another order give another result.
    h ^= std::hash<T>{}(v) + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2);
}
void hash_float(std::size_t& h, float f) { hash_mix(h, std::bit_cast<std::uint32_t>(f)); }
void hash_color(std::size_t& h, const Hsla& c) {
    hash_float(h, c.h);
    hash_float(h, c.s);
    hash_float(h, c.l);
    hash_float(h, c.a);
}

}  // namespace

// ---- ShapedText -------------------------------------------------------------

struct ShapedText::Data {
    // One visible line. Its top is that of the line-height box, while the baseline comes from
    // where the glyphs were placed inside that box.
    struct Line {
        int start = 0, length = 0;  // UTF-16 in the display text
        float x = 0, top = 0, width = 0, baseline = 0;
    };
    struct Glyphs {
        QGlyphRun run;
        QColor color;
        Hsla hsla;
    };
    struct Background {
        QRectF rect;
        QColor color;
    };

    // The full source text even when the display is cut; byte offsets in queries refer to this
    // string.
    std::string text;
    std::vector<std::uint32_t> u16_to_u8;  // for display positions before `cut`
    int cut = -1;                            // display position of the ellipsis or the clamp; -1: none
    // Kept after shaping because caret and hit-test queries ask its lines for cursor positions.
    std::unique_ptr<QTextLayout> layout;
    std::vector<Line> lines;
    std::vector<Glyphs> glyphs;
    std::vector<Background> backgrounds;
    std::vector<Background> decorations;  // underlines and strike-throughs
    QRectF ink;                           // everything painted, layout coordinates
    float line_height = 0;

    // Painted images of the text by device scale and sub-pixel offset.
    struct Raster {
        double scale = 0;
        QPointF frac;
        QPoint offset;
        QImage image;
    };
    static constexpr std::size_t kMaxRasters = 4;
    // 131072 pixels, for example 512 by 256. With four rasters this bounds the image memory one
    // text can hold.
    static constexpr long kMaxRasterPixels = 1 << 17;
    // Filled by paint although that is const, and without a lock, so a shared layout must not be
    // painted from two threads at once.
    std::vector<Raster> rasters;

    void paint_direct(QPainter& painter, QPointF o) const;
    Size size;

    // With a cut at 5, position 5 maps to the first hidden byte and position 6, after the
    // ellipsis, to the end of the source text.
    std::size_t to_byte(int u16) const {
        if (cut >= 0 && u16 > cut) return text.size();  // after the ellipsis
        auto i = static_cast<std::size_t>(std::clamp(u16, 0, static_cast<int>(u16_to_u8.size()) - 1));
        return u16_to_u8[i];
    }
    // Rounds down to a character's first unit. With the map {0, 2, 3}, byte 1 finds the entry 0
    // and returns position 0. The second search steps back over duplicates, so a surrogate pair
    // yields its first half. The first entry is 0, so it - 1 is valid.
    int to_u16(std::size_t byte) const {
        auto it = std::upper_bound(u16_to_u8.begin(), u16_to_u8.end(), static_cast<std::uint32_t>(std::min(byte, text.size())));
        auto idx = static_cast<int>(std::lower_bound(u16_to_u8.begin(), u16_to_u8.end(), *(it - 1)) - u16_to_u8.begin());
        if (cut >= 0 && idx > cut) idx = cut + 1;  // past the cut: after the ellipsis
        return idx;
    }
    // Picks the last line starting at or before the position, so a position at a soft wrap belongs
    // to the following line. Callers check that there is a line.
    std::size_t line_for_u16(int u16) const {
        std::size_t i = 0;
        while (i + 1 < lines.size() && lines[i + 1].start <= u16) ++i;
        return i;
    }
    // Keeps a position inside the line; needed because a cut without an ellipsis makes to_u16
    // return one unit past the visible end.
    int clamp_to_line(std::size_t i, int u16) const {
        const Line& l = lines[i];
        return std::clamp(u16, l.start, l.start + l.length);
    }
};

ShapedText::ShapedText(std::unique_ptr<Data> data) : data_(std::move(data)) {}
ShapedText::~ShapedText() = default;

Size ShapedText::size() const { return data_->size; }
float ShapedText::first_baseline() const { return data_->lines.empty() ? 0 : data_->lines.front().baseline; }
float ShapedText::line_height() const { return data_->line_height; }
std::size_t ShapedText::line_count() const { return data_->lines.size(); }
bool ShapedText::truncated() const { return data_->cut >= 0; }
const std::string& ShapedText::text() const { return data_->text; }

// Goes from byte to UTF-16 position to line, then asks Qt for the x. Hidden bytes past the cut
// land at the end of the last visible line; y is the top of the line box, not the baseline.
Point ShapedText::position_for_index(std::size_t utf8_byte) const {
    const Data& d = *data_;
    if (d.lines.empty()) return {};
    int u16 = d.to_u16(utf8_byte);
    std::size_t li = d.line_for_u16(u16);
    u16 = d.clamp_to_line(li, u16);
    auto x = static_cast<float>(d.layout->lineAt(static_cast<int>(li)).cursorToX(u16));
    return {x, d.lines[li].top};
}

float ShapedText::x_for_index(std::size_t utf8_byte) const { return position_for_index(utf8_byte).x; }

// Looks at the first line only, since y is 0.
std::size_t ShapedText::index_for_x(float x) const { return index_for_point({x, 0}); }

std::size_t ShapedText::index_for_point(Point p) const {
    const Data& d = *data_;
    if (d.lines.empty()) return 0;
    // A point above the text counts as the first line and one below it as the last, so dragging
    // outside still gives an index.
    auto li = static_cast<std::size_t>(
        std::clamp(static_cast<int>(std::floor(p.y / d.line_height)), 0, static_cast<int>(d.lines.size()) - 1));
    QTextLine line = d.layout->lineAt(static_cast<int>(li));
    // Qt returns the character boundary nearest to x; clamping keeps it on the line that was hit.
    int u16 = d.clamp_to_line(li, line.xToCursor(p.x, QTextLine::CursorBetweenCharacters));
    return d.to_byte(u16);
}

Bounds ShapedText::line_bounds(std::size_t i) const {
    const Data& d = *data_;
    if (i >= d.lines.size()) return {};
    const auto& l = d.lines[i];
    return {{l.x, l.top}, {l.width, d.line_height}};
}

std::pair<std::size_t, std::size_t> ShapedText::line_range(std::size_t i) const {
    const Data& d = *data_;
    // An index past the last line gives an empty range at the end of the text.
    if (i >= d.lines.size()) return {d.text.size(), d.text.size()};
    const auto& l = d.lines[i];
    // On an elided line the end lies after the ellipsis and so maps to the end of the source text:
    // the range takes in the hidden bytes. After a clamp without an ellipsis it stops at the cut.
    return {d.to_byte(l.start), d.to_byte(l.start + l.length)};
}

// The order is the stacking order: backgrounds under the glyphs, underlines and strike-throughs
// over them.
void ShapedText::Data::paint_direct(QPainter& painter, QPointF o) const {
    for (const auto& bg : backgrounds) painter.fillRect(bg.rect.translated(o), bg.color);
    QPen pen;
    for (const auto& g : glyphs) {
        pen.setColor(g.color);
        painter.setPen(pen);
        painter.drawGlyphRun(o, g.run);
    }
    for (const auto& line : decorations) painter.fillRect(line.rect.translated(o), line.color);
}

// Qt draws glyphs one by one and slowly; a text drawn again at the same
// scale and sub-pixel offset (the common case: a redrawn frame) is one image
// blit instead. Rotated painters and big texts draw their glyphs directly.
void ShapedText::paint(QPainter& painter, Point origin) const {
    // data_ is a pointer, so this const method can still add to the raster cache.
    Data& d = *data_;
    QPointF o(origin.x, origin.y);
    if (d.ink.isEmpty()) return;
    QTransform dt = painter.deviceTransform();
    double s = dt.m11();
    // The image path needs one positive scale for both axes. Rotation, shear, mirroring and
    // unequal scales leave here.
    if (dt.type() > QTransform::TxScale || !(s > 0) || std::abs(s - dt.m22()) > 1e-9) return d.paint_direct(painter, o);
    // The ink box in device pixels, with a margin for antialiasing. The right and bottom get one
    // pixel more because the sub-pixel offset can shift the drawing by up to a whole pixel.
    int x0 = static_cast<int>(std::floor(d.ink.left() * s)) - 1, y0 = static_cast<int>(std::floor(d.ink.top() * s)) - 1;
    int x1 = static_cast<int>(std::ceil(d.ink.right() * s)) + 2, y1 = static_cast<int>(std::ceil(d.ink.bottom() * s)) + 2;
    if (static_cast<long>(x1 - x0) * (y1 - y0) > Data::kMaxRasterPixels) return d.paint_direct(painter, o);

    QPointF at = dt.map(o);
    QPointF base(std::floor(at.x()), std::floor(at.y()));
    // Rounding to quarter pixels lets nearby positions share an image: 10.3 gives base 10 and
    // offset 0.25. 10.9 gives offset 1, not 0 on the next base.
    QPointF frac(std::round((at.x() - base.x()) * 4) / 4, std::round((at.y() - base.y()) * 4) / 4);
    auto it = std::find_if(d.rasters.begin(), d.rasters.end(),
                           [&](const Data::Raster& r) { return r.scale == s && r.frac == frac; });
    if (it == d.rasters.end()) {
        // New images are appended, so the first is the oldest made; a hit does not move an image
        // back.
        if (d.rasters.size() >= Data::kMaxRasters) d.rasters.erase(d.rasters.begin());
        Data::Raster r;
        r.scale = s;
        r.frac = frac;
        r.offset = QPoint(x0, y0);
        r.image = QImage(x1 - x0, y1 - y0, QImage::Format_ARGB32_Premultiplied);
        r.image.fill(Qt::transparent);
        QPainter rp(&r.image);
        rp.setRenderHints(painter.renderHints());
        // Puts the layout origin at the sub-pixel offset and shifts the ink box's corner to the
        // image's corner. The blit adds x0 and y0 back through the raster's offset.
        rp.translate(frac.x() - x0, frac.y() - y0);
        rp.scale(s, s);
        d.paint_direct(rp, QPointF(0, 0));
        rp.end();
        d.rasters.push_back(std::move(r));
        it = d.rasters.end() - 1;
    }
    // Blit in device pixels.
    QTransform world = painter.worldTransform();
    // dt is the world transform followed by the painter's remaining mapping to the device.
    // world.inverted() * dt isolates that remainder, and setting its inverse as the world
    // transform makes the two cancel, so the image lands pixel for pixel without being resampled.
    painter.setWorldTransform((world.inverted() * dt).inverted());
    painter.drawImage(base + QPointF(it->offset), it->image);
    painter.setWorldTransform(world);
}

// Positions are relative to the layout's origin; the origin given to paint is not included.
std::vector<ShapedText::Glyph> ShapedText::glyphs() const {
    std::vector<Glyph> out;
    for (const auto& g : data_->glyphs) {
        const std::string family = g.run.rawFont().familyName().toStdString();
        const QList<quint32> indexes = g.run.glyphIndexes();
        const QList<QPointF> positions = g.run.positions();
        for (qsizetype i = 0; i < indexes.size() && i < positions.size(); ++i)
            out.push_back({indexes[i], {static_cast<float>(positions[i].x()), static_cast<float>(positions[i].y())}, family,
                           g.hsla});
    }
    return out;
}

// ---- runs -------------------------------------------------------------------

std::vector<TextRun> runs_with_highlights(std::size_t text_len, const TextRun& base,
                                          std::span<const TextHighlight> highlights) {
    // Splits the text wherever a style may change. For length 10 with highlights 2..5 and 4..8 the
    // cuts are 0, 2, 4, 5, 8, 10; the segment 4..5 receives both highlights, the later one last.
    std::vector<std::size_t> cuts{0, text_len};
    for (const auto& h : highlights) {
        cuts.push_back(std::min(h.start, text_len));
        cuts.push_back(std::min(h.end, text_len));
    }
    std::sort(cuts.begin(), cuts.end());
    cuts.erase(std::unique(cuts.begin(), cuts.end()), cuts.end());

    // One run per segment between cuts; each highlight, in order, is laid on
    // the segments it spans (found by binary search), so long texts with
    // thousands of highlights stay linear.
    const std::size_t segments = cuts.size() - 1;
    std::vector<TextRun> seg(segments, base);
    for (std::size_t i = 0; i < segments; ++i) seg[i].len = cuts[i + 1] - cuts[i];
    for (const auto& h : highlights) {
        // An empty or reversed highlight styles nothing. The extra cuts it caused vanish again in
        // the merge below.
        if (h.start >= h.end) continue;
        // Both clamped ends were added to the cuts, so each search finds an exact match, and the
        // segments from first up to last cover precisely the highlight.
        const auto first = std::lower_bound(cuts.begin(), cuts.end(), std::min(h.start, text_len)) - cuts.begin();
        const auto last = std::lower_bound(cuts.begin(), cuts.end(), std::min(h.end, text_len)) - cuts.begin();
        for (auto i = static_cast<std::size_t>(first); i < static_cast<std::size_t>(last) && i < segments; ++i) {
            TextRun& r = seg[i];
            if (h.family) r.font.family = *h.family;
            if (h.weight) r.font.weight = *h.weight;
            if (h.italic) r.font.italic = *h.italic;
            if (h.font_px) r.font_px = *h.font_px;
            if (h.color) r.color = *h.color;
            if (h.background) r.background = *h.background;
            if (h.underline) r.underline = *h.underline;
            if (h.strikethrough) r.strikethrough = *h.strikethrough;
        }
    }
    std::vector<TextRun> out;
    for (auto& r : seg) {
        if (!out.empty()) {
            TextRun prev = out.back();
            // Lengths are made equal first, so that the comparison sees only differences in style.
            prev.len = r.len;
            if (prev == r) {
                out.back().len += r.len;
                continue;
            }
        }
        out.push_back(std::move(r));
    }
    // Empty text has no segments; a single run of length 0 still carries the base style to the
    // layout.
    if (out.empty()) {
        out.push_back(base);
        out.back().len = 0;
    }
    return out;
}

// ---- TextSystem -------------------------------------------------------------

struct TextSystem::Entry {
    // Owns the text and runs that the entry's key in the index views. List nodes do not move, so
    // the views hold until the entry is removed.
    std::string text;
    std::vector<TextRun> runs;
    TextLayoutParams params;
    ShapedTextPtr value;
    // Number of the frame that last asked for this layout.
    std::uint64_t used = 0;
};

// Optional fields are mixed in only when set. Keys that collide are told apart by KeyEq.
std::size_t TextSystem::KeyHash::operator()(const KeyRef& k) const {
    std::size_t h = std::hash<std::string_view>{}(k.text);
    for (const auto& r : k.runs) {
        hash_mix(h, r.len);
        hash_mix(h, std::string_view(r.font.family));
        hash_mix(h, r.font.weight);
        hash_mix(h, r.font.italic);
        hash_color(h, r.color);
        if (r.background) hash_color(h, *r.background);
        hash_mix(h, r.underline * 2 + r.strikethrough);
        if (r.font_px) hash_float(h, *r.font_px);
    }
    const auto& p = k.params;
    hash_float(h, p.font_px);
    hash_float(h, p.line_height_px);
    if (p.width) hash_float(h, *p.width);
    // Packs the three enums into separate bits: white space from bit 0, overflow from bit 2,
    // alignment from bit 4. An enum that grows past four values would overlap its neighbour here,
    // which costs extra collisions but no wrong matches.
    hash_mix(h, static_cast<int>(p.white_space) | static_cast<int>(p.overflow) << 2 | static_cast<int>(p.align) << 4);
    hash_mix(h, p.line_clamp);
    return h;
}

// Compares colours and decorations too, because a cached layout holds its painted colours: the
// same words in another colour need their own entry.
bool TextSystem::KeyEq::operator()(const KeyRef& a, const KeyRef& b) const {
    return a.text == b.text && a.params == b.params && std::equal(a.runs.begin(), a.runs.end(), b.runs.begin(), b.runs.end());
}

TextSystem::TextSystem() {
    // Qt's font classes need the application object, so it must be created first. The check is
    // active only in builds with assertions.
    assert(QGuiApplication::instance() && "TextSystem needs a QGuiApplication");
    // An alias replaces the requested family. Where it lists several, Qt gets them in this order
    // of preference.
    aliases_["Suisse Intl"] = {"Inter"};
    aliases_["Consolas"] = {"JetBrains Mono", "DejaVu Sans Mono"};
}

TextSystem::~TextSystem() = default;

namespace {
Status add_font_data(const QByteArray& data, std::size_t index) {
    // Qt returns -1 when it cannot use the data. The message counts files from 1.
    if (QFontDatabase::addApplicationFontFromData(data) < 0)
        return make_error(fmt::format("The font file number {} could not be loaded", index + 1));
    return {};
}
}  // namespace

// Stops at the first file that fails; those before it stay registered.
Status TextSystem::add_fonts(std::vector<std::vector<std::uint8_t>> font_files) {
    for (std::size_t i = 0; i < font_files.size(); ++i) {
        const auto& f = font_files[i];
        // This constructor copies the bytes, so the caller's buffers may go away afterwards.
        QByteArray data(reinterpret_cast<const char*>(f.data()), static_cast<qsizetype>(f.size()));
        if (auto st = add_font_data(data, i); !st) return st;
    }
    return {};
}

Status TextSystem::add_static_fonts(std::span<const std::span<const std::uint8_t>> font_files) {
    for (std::size_t i = 0; i < font_files.size(); ++i) {
        const auto& f = font_files[i];
        // Wraps the bytes without copying them. They must stay valid and unchanged for as long as
        // Qt may use the font, as data with static lifetime does.
        auto data = QByteArray::fromRawData(reinterpret_cast<const char*>(f.data()), static_cast<qsizetype>(f.size()));
        if (auto st = add_font_data(data, i); !st) return st;
    }
    return {};
}

// Replaces an earlier alias of the same name. Cache keys hold the requested name, not the resolved
// one, so a layout cached before this call keeps its old font; register aliases first.
void TextSystem::add_family_alias(std::string alias, std::string family) {
    aliases_[std::move(alias)] = {std::move(family)};
}

// Looks up one step only: an alias that names another alias is not followed. An unknown name is
// passed on unchanged.
std::vector<std::string> TextSystem::resolve_family(std::string_view family) const {
    auto it = aliases_.find(family);
    if (it == aliases_.end()) return {std::string(family)};
    return it->second;
}

namespace {

QFont make_qfont(const std::vector<std::string>& families, const TextRun& run, float px) {
    // Read once, at the first font made, with 96 as the fallback when Qt reports no usable value.
    static const double dpi = qt_defaultDpiY() > 0 ? qt_defaultDpiY() : 96;
    QFont f;
    QStringList names;
    for (const auto& fam : families) names.push_back(QString::fromStdString(fam));
    f.setFamilies(names);
    f.setWeight(static_cast<QFont::Weight>(std::clamp(run.font.weight, 1, 1000)));
    f.setItalic(run.font.italic);
    // At 96 DPI, 13.5 px becomes 10.125 points, which Qt turns back into 13.5 px. The lower bound
    // of 1 matters because Qt refuses point sizes of 0 or less.
    f.setPointSizeF(std::max(1.0, static_cast<double>(px) * 72.0 / dpi));
    f.setHintingPreference(QFont::PreferNoHinting);
    f.setUnderline(run.underline);
    f.setStrikeOut(run.strikethrough);
    return f;
}

struct LayoutPass {
    std::unique_ptr<QTextLayout> layout;
    float max_width = 0;
};

// Lays `text` out in lines and positions them in their line-height boxes,
// text centred vertically in each (half-leading above and below).
LayoutPass run_layout(const QString& text, const QFont& base, const QList<QTextLayout::FormatRange>& formats,
                      const TextLayoutParams& p) {
    LayoutPass pass;
    pass.layout = std::make_unique<QTextLayout>(text, base);
    QTextLayout& lay = *pass.layout;
    lay.setCacheEnabled(true);
    // Without a width there is nothing to wrap at, so such text breaks only at separators.
    bool wrap = p.white_space == WhiteSpace::Normal && p.width;
    QTextOption opt;
    opt.setWrapMode(wrap ? QTextOption::WrapAtWordBoundaryOrAnywhere : QTextOption::NoWrap);
    opt.setUseDesignMetrics(true);
    lay.setTextOption(opt);
    lay.setFormats(formats);
    lay.beginLayout();
    for (;;) {
        QTextLine line = lay.createLine();
        if (!line.isValid()) break;
        // A little slack: a box sized to the text's own width (after float
        // arithmetic in layout) must not wrap its last word.
        line.setLineWidth(wrap ? std::max(1.f, *p.width + 0.05f) : 1e7);
        pass.max_width = std::max(pass.max_width, static_cast<float>(line.naturalTextWidth()));
    }
    lay.endLayout();
    // Without a width the widest line serves as the box, so centred or right-aligned lines align
    // with each other.
    float box = p.width.value_or(pass.max_width);
    float factor = p.align == TextAlign::Center ? 0.5f : p.align == TextAlign::Right ? 1.f : 0.f;
    for (int i = 0; i < lay.lineCount(); ++i) {
        QTextLine line = lay.lineAt(i);
        // In a box of 100, a line of 60 starts at 20 when centred and at 40 when right-aligned. A
        // line wider than the box starts at 0 and overflows to the right.
        float x = std::max(0.f, (box - static_cast<float>(line.naturalTextWidth())) * factor);
        float glyph_h = static_cast<float>(line.ascent() + line.descent());
        // For a line height of 20 and glyphs 16 high, the second line goes to y = 20 + 2 = 22.
        line.setPosition(QPointF(x, i * p.line_height_px + (p.line_height_px - glyph_h) / 2));
    }
    return pass;
}

QList<QTextLayout::FormatRange> formats_for(const std::vector<RunSpan>& spans, const std::vector<QFont>& fonts,
                                            int limit) {
    QList<QTextLayout::FormatRange> out;
    for (std::size_t i = 0; i < spans.size(); ++i) {
        // Drops whatever lies past the limit. spans and fonts run in parallel, so a span left
        // empty is skipped here and not removed from its vector.
        int end = std::min(spans[i].end, limit);
        if (end <= spans[i].start) continue;
        QTextLayout::FormatRange fr;
        fr.start = spans[i].start;
        fr.length = end - spans[i].start;
        fr.format.setFont(fonts[i]);
        out.push_back(fr);
    }
    return out;
}

}  // namespace

// Does the work behind a cache miss: build spans and fonts, lay out once, decide which line is
// cut, lay out again with the ellipsis if there is one, then collect what is visible. It touches
// no cache state.
ShapedTextPtr TextSystem::shape(std::string_view text, std::span<const TextRun> runs_in,
                                const TextLayoutParams& p) const {
    auto d = std::make_unique<ShapedText::Data>();
    d->text = std::string(text);
    d->line_height = p.line_height_px;
    Utf16Text u = decode_utf8(text);
    d->u16_to_u8 = std::move(u.u16_to_u8);

    // Runs as UTF-16 spans over the whole text.
    std::vector<RunSpan> spans;
    // Declared outside the branch because runs_in may point at it until the end of the method.
    TextRun fallback;
    if (runs_in.empty()) runs_in = std::span<const TextRun>(&fallback, 1);
    std::size_t byte = 0;
    // Rounds up, unlike to_u16: a run boundary inside a multi-byte character moves to the next
    // one, so a character is never split between two fonts.
    auto u16_of = [&](std::size_t b) {
        auto it = std::lower_bound(d->u16_to_u8.begin(), d->u16_to_u8.end(), static_cast<std::uint32_t>(b));
        return static_cast<int>(it - d->u16_to_u8.begin());
    };
    for (std::size_t i = 0; i < runs_in.size() && (byte < text.size() || spans.empty()); ++i) {
        // The last run stretches to the end of the text whatever its length, and longer runs are
        // clipped. Runs of 4 and 3 over 10 bytes become 0..4 and 4..10.
        std::size_t end = i + 1 == runs_in.size() ? text.size() : std::min(text.size(), byte + runs_in[i].len);
        if (end > byte || (text.empty() && spans.empty())) spans.push_back({u16_of(byte), u16_of(end), runs_in[i]});
        byte = end;
    }
    if (spans.empty()) spans.push_back({0, 0, runs_in.back()});
    spans.back().end = static_cast<int>(u.text.size());

    std::vector<QFont> fonts;
    fonts.reserve(spans.size());
    for (const auto& s : spans) fonts.push_back(make_qfont(resolve_family(s.run.font.family), s.run, s.run.font_px.value_or(p.font_px)));

    QString display = u.text;
    auto formats = formats_for(spans, fonts, static_cast<int>(display.size()));
    LayoutPass pass = run_layout(display, fonts.front(), formats, p);

    // Which line, if any, gets cut.
    int lines = pass.layout->lineCount();
    int last = lines - 1;
    bool elide = false;
    // Single-line mode. Text with a separator is elided even when its first line fits, so "a\nb"
    // shows as "a…". The 0.01 absorbs rounding, so text that just fits stays whole.
    if (p.white_space == WhiteSpace::NoWrap && p.overflow == TextOverflow::Ellipsis && p.width) {
        last = 0;
        elide = lines > 1 || pass.layout->lineAt(0).naturalTextWidth() > *p.width + 0.01;
    }
    // Has no effect when single-line mode has already settled on an earlier line.
    if (p.line_clamp > 0 && lines > p.line_clamp && p.line_clamp - 1 < last) {
        last = p.line_clamp - 1;
        elide = p.overflow == TextOverflow::Ellipsis;
        if (!elide) {
            QTextLine l = pass.layout->lineAt(last);
            // Nothing is appended here, but recording the cut makes truncated() true and keeps
            // positions of hidden text on the last visible line.
            d->cut = l.textStart() + l.textLength();
        }
    }

    if (elide) {
        QTextLine line = pass.layout->lineAt(last);
        int start = line.textStart();
        // The span holding the cut decides the ellipsis' font.
        auto span_at = [&](int pos) {
            std::size_t i = 0;
            while (i + 1 < spans.size() && spans[i + 1].start <= pos) ++i;
            return i;
        };
        int cut = line.textStart() + line.textLength();
        if (p.width) {
            // Lay the rest of the text out on one line to find what fits; a
            // single line laid out from the left already is that line.
            std::optional<LayoutPass> probe_pass;
            const QTextLayout* probe = pass.layout.get();
            QString rest = display;
            // Cursor positions include the line's own x, so an aligned line cannot be measured
            // against the width directly. A wrapped line is no use either, as it ends before the
            // text that might still fit.
            if (!(p.white_space == WhiteSpace::NoWrap && start == 0 && line.x() == 0)) {
                TextLayoutParams single = p;
                single.white_space = WhiteSpace::NoWrap;
                single.align = TextAlign::Left;
                rest = display.mid(start);
                QList<QTextLayout::FormatRange> shifted;
                for (auto fr : formats) {
                    // Moves the formats to the shortened text: with start 10, a format over 8..15
                    // becomes 0..5.
                    int a = std::max(fr.start, start), b = fr.start + fr.length;
                    if (b <= a) continue;
                    fr.start = a - start;
                    fr.length = b - a;
                    shifted.push_back(fr);
                }
                probe_pass = run_layout(rest, fonts[span_at(start)], shifted, single);
                probe = probe_pass->layout.get();
            }
            QTextLine pl = probe->lineAt(0);
            int end_of_line = pl.textStart() + pl.textLength();
            // A first guess, made only to learn which span's font the ellipsis will have; its
            // width is needed before the real cut can be found.
            int c = pl.xToCursor(*p.width, QTextLine::CursorBetweenCharacters);
            std::size_t si = span_at(start + std::max(0, c - 1));
            float ellipsis_w = static_cast<float>(QFontMetricsF(fonts[si]).horizontalAdvance(QChar(kEllipsis)));
            // The nearest boundary can lie too far right: with 100 available and an ellipsis of
            // 10, it may be at 93. The loop then steps back by whole cursor positions, which keeps
            // surrogate pairs and combined characters together. If not even one character fits, c
            // reaches 0 and the ellipsis stands alone.
            c = pl.xToCursor(*p.width - ellipsis_w, QTextLine::CursorBetweenCharacters);
            while (c > 0 && pl.cursorToX(c) > *p.width - ellipsis_w + 0.01) c = probe->previousCursorPosition(c);
            // Text that ends on a separator (multi-line NoWrap) is cut there.
            c = std::min(c, end_of_line);
            while (c > 0 && rest.at(c - 1) == QChar(kLineSeparator)) --c;
            // c counts from the start of the probed text, so start brings it back to a display
            // position.
            cut = start + c;
        } else {
            while (cut > start && display.at(cut - 1).isSpace()) --cut;
        }
        // The kept text is [0, cut), so this is also the position of the ellipsis itself.
        d->cut = cut;
        display = display.left(cut);
        display.append(QChar(kEllipsis));
        // The ellipsis takes the style of the character before it.
        std::size_t owner = span_at(std::max(0, cut - 1));
        // Refits the spans to the new string. Spans 0..6 and 6..12 with a cut at 8 become 0..6 and
        // 6..9. With a cut at 6 the first owns the ellipsis as 0..7 and the second is empty at 7.
        for (std::size_t i = 0; i < spans.size(); ++i) {
            spans[i].start = std::min(spans[i].start, cut);
            spans[i].end = std::min(spans[i].end, cut);
        }
        spans[owner].end = cut + 1;
        for (std::size_t i = owner + 1; i < spans.size(); ++i) spans[i].start = spans[i].end = cut + 1;
        formats = formats_for(spans, fonts, static_cast<int>(display.size()));
        // The first pass's glyphs and line positions belong to the uncut string, so the shortened
        // one is laid out anew.
        pass = run_layout(display, fonts.front(), formats, p);
        last = std::min(last, pass.layout->lineCount() - 1);
    }

    // Lines, glyphs and backgrounds of what stays visible.
    int visible_end = 0;
    float max_width = 0;
    for (int i = 0; i <= last; ++i) {
        QTextLine l = pass.layout->lineAt(i);
        ShapedText::Data::Line li;
        li.start = l.textStart();
        li.length = l.textLength();
        li.x = static_cast<float>(l.x());
        li.top = i * p.line_height_px;
        li.width = static_cast<float>(l.naturalTextWidth());
        li.baseline = static_cast<float>(l.y() + l.ascent());
        max_width = std::max(max_width, li.width);
        visible_end = li.start + li.length;
        d->lines.push_back(li);
    }
    for (std::size_t i = 0; i < spans.size(); ++i) {
        int a = spans[i].start, b = std::min(spans[i].end, visible_end);
        if (b <= a) continue;
        const TextRun& run = spans[i].run;
        QColor color = to_qcolor(run.color);
        for (auto& g : pass.layout->glyphRuns(a, b - a)) {
            // Decorations are drawn below from the line geometry: QPainter
            // places a glyph run's own ones badly once lines wrap.
            g.setUnderline(false);
            g.setStrikeOut(false);
            d->glyphs.push_back({std::move(g), color, run.color});
        }
        // A fully transparent background would paint nothing, yet would still enlarge the ink box.
        bool background = run.background && !run.background->is_transparent();
        if (!background && !run.underline && !run.strikethrough) continue;
        QFontMetricsF fm(fonts[i]);
        qreal thickness = std::max<qreal>(1, fm.lineWidth());
        for (int li = 0; li <= last; ++li) {
            QTextLine l = pass.layout->lineAt(li);
            // A span that crosses a line break gets one rectangle on each line it touches.
            int la = std::max(a, l.textStart()), lb = std::min(b, l.textStart() + l.textLength());
            if (lb <= la) continue;
            qreal x1 = l.cursorToX(la), x2 = l.cursorToX(lb);
            // In right-to-left text the later position has the smaller x, so the two ends are
            // sorted.
            qreal left = std::min(x1, x2), width = std::abs(x2 - x1);
            qreal baseline = l.y() + l.ascent();
            if (background)
                d->backgrounds.push_back(
                    {QRectF(left, li * p.line_height_px, width, p.line_height_px), to_qcolor(*run.background)});
            if (run.underline)
                d->decorations.push_back({QRectF(left, baseline + fm.underlinePos() - thickness / 2, width, thickness), color});
            if (run.strikethrough)
                d->decorations.push_back({QRectF(left, baseline - fm.strikeOutPos() - thickness / 2, width, thickness), color});
        }
    }
    // The width is that of the widest visible line, not of the box it was aligned in; three lines
    // at a height of 20 measure 60.
    d->size = {max_width, static_cast<float>(d->lines.size()) * p.line_height_px};
    // Taken from the painted parts because glyphs may reach outside their line boxes; a raster
    // sized from the layout's size would clip them.
    for (const auto& g : d->glyphs) d->ink |= g.run.boundingRect();
    for (const auto& b : d->backgrounds) d->ink |= b.rect;
    for (const auto& l : d->decorations) d->ink |= l.rect;
    d->layout = std::move(pass.layout);
    return std::make_shared<const ShapedText>(std::move(d));
}

// Looks the key up through views of the caller's arguments, so a hit copies no text or runs. The
// result is shared: it stays valid for its holders after the entry is evicted.
ShapedTextPtr TextSystem::layout(std::string_view text, std::span<const TextRun> runs, const TextLayoutParams& params) {
    KeyRef probe{text, runs, params};
    if (auto it = index_.find(probe); it != index_.end()) {
        ++hits_;
        it->second->used = frame_;
        // Moves the entry to the front without invalidating the iterator stored in the index.
        // Order by last use is what both trimming methods rely on.
        entries_.splice(entries_.begin(), entries_, it->second);
        return it->second->value;
    }
    ++misses_;
    ShapedTextPtr value = shape(text, runs, params);
    entries_.push_front(Entry{std::string(text), std::vector<TextRun>(runs.begin(), runs.end()), params, value, frame_});
    const Entry& e = entries_.front();
    // The key must view the entry's own copies; the caller's text and runs may be gone after this
    // call.
    index_.emplace(KeyRef{e.text, e.runs, e.params}, entries_.begin());
    trim_to(max_entries_);
    return value;
}

// Leaves white_space at its default, so single-line text needs the overload that takes the
// parameters.
ShapedTextPtr TextSystem::layout(std::string_view text, float font_px, float line_height_px,
                                 std::span<const TextRun> runs, std::optional<float> wrap_width,
                                 TextOverflow overflow, TextAlign align, int line_clamp) {
    TextLayoutParams p;
    p.font_px = font_px;
    p.line_height_px = line_height_px;
    p.width = wrap_width;
    p.overflow = overflow;
    p.align = align;
    p.line_clamp = line_clamp;
    return layout(text, runs, p);
}

// Goes through the cache, so measuring the same text again is a lookup. With no width set nothing
// is elided, and text with line breaks reports its widest line. The line height does not affect
// the result.
float TextSystem::measure_width(std::string_view text, float font_px, std::span<const TextRun> runs) {
    TextLayoutParams p;
    p.font_px = font_px;
    p.line_height_px = font_px;
    p.white_space = WhiteSpace::NoWrap;
    return layout(text, runs, p)->size().width;
}

void TextSystem::trim_to(std::size_t n) {
    while (entries_.size() > n) {
        const Entry& e = entries_.back();
        // The index entry goes first, because its key views the text and runs that pop_back
        // destroys.
        index_.erase(KeyRef{e.text, e.runs, e.params});
        entries_.pop_back();
    }
}

// In frame 10 an entry last used in frame 9 stays and one from frame 8 goes, once there are more
// than retained_ entries. Since the list is ordered by last use, the loop can stop at the first
// entry that is recent enough.
void TextSystem::end_frame() {
    // Entries used in this frame or the one before survive.
    while (entries_.size() > retained_ && entries_.back().used + 1 < frame_) {
        const Entry& e = entries_.back();
        index_.erase(KeyRef{e.text, e.runs, e.params});
        entries_.pop_back();
    }
    // Advanced last, so that the ages above are measured against the frame that is ending.
    ++frame_;
}

void TextSystem::set_max_cache_entries(std::size_t n) {
    // At least one entry is allowed, so that layout does not evict the entry it has just added.
    max_entries_ = std::max<std::size_t>(n, 1);
    trim_to(max_entries_);
}

}  // namespace kelmo::gui
