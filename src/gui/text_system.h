#pragma once
// Fonts, shaping and line layout. Text is UTF-8; every index in this API is a
// UTF-8 byte offset (Qt's UTF-16 positions are mapped inside). Layouts are
// cached by everything that shapes them; see TextSystem::end_frame.
#include <cstddef>
#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/result.h"
#include "gui/color.h"
#include "gui/geometry.h"
#include "gui/style.h"

class QPainter;

namespace kelmo::gui {

struct Font {
    std::string family = "Suisse Intl";
    int weight = 400;  // 100..900
    bool italic = false;
    friend bool operator==(const Font&, const Font&) = default;
};

// One stretch of uniformly styled text. Runs are consecutive: the first
// starts at byte 0, each covers `len` bytes. When the lengths fall short of
// the text, the last run covers the rest; bytes past the text are ignored.
// With no runs at all the text is black in the default font.
struct TextRun {
    std::size_t len = 0;  // UTF-8 bytes
    Font font{};
    Hsla color = black();
    std::optional<Hsla> background{};
    bool underline = false;
    bool strikethrough = false;
    std::optional<float> font_px{};  // unset: the layout's font size
    friend bool operator==(const TextRun&, const TextRun&) = default;
};

// A style laid over the byte range [start, end) of a text; unset members
// keep what lies beneath. See runs_with_highlights.
struct TextHighlight {
    std::size_t start = 0, end = 0;
    std::optional<std::string> family{};
    std::optional<int> weight{};
    std::optional<bool> italic{};
    std::optional<float> font_px{};
    std::optional<Hsla> color{};
    std::optional<Hsla> background{};
    std::optional<bool> underline{};
    std::optional<bool> strikethrough{};
};

// Consecutive runs for a text of `text_len` bytes styled `base`, with the
// highlights applied in order: where they overlap, the later one wins for the
// members it sets. Ranges are clamped to the text; empty ones are ignored.
std::vector<TextRun> runs_with_highlights(std::size_t text_len, const TextRun& base,
                                          std::span<const TextHighlight> highlights);

struct TextLayoutParams {
    float font_px = 16;
    float line_height_px = 20.8f;
    // The box width: lines wrap at it (WhiteSpace::Normal), alignment and
    // ellipsis refer to it. Unset: unbounded.
    std::optional<float> width{};
    WhiteSpace white_space = WhiteSpace::Normal;
    // Ellipsis: a single line (NoWrap) wider than `width`, or the last line
    // kept by `line_clamp`, ends in "…".
    TextOverflow overflow = TextOverflow::Clip;
    TextAlign align = TextAlign::Left;
    int line_clamp = 0;  // 0 = every line
    friend bool operator==(const TextLayoutParams&, const TextLayoutParams&) = default;
};

// Shaped, laid-out text. Coordinates are relative to the layout's top-left
// corner in logical px; line i's box is [i * line_height, (i+1) * line_height).
class ShapedText {
public:
    struct Data;
    explicit ShapedText(std::unique_ptr<Data> data);
    ~ShapedText();
    ShapedText(const ShapedText&) = delete;
    ShapedText& operator=(const ShapedText&) = delete;

    // Width of the widest line (not the wrap width); height = lines * line height.
    Size size() const;
    float first_baseline() const;
    float line_height() const;
    std::size_t line_count() const;
    // True when text was cut off by an ellipsis or the line clamp.
    bool truncated() const;
    const std::string& text() const;

    // Caret x for a byte offset (inside a code point: its start), on the
    // line that holds it. Offsets cut off by truncation answer the end.
    float x_for_index(std::size_t utf8_byte) const;
    // Caret position: x, and the top of the line that holds the offset.
    Point position_for_index(std::size_t utf8_byte) const;
    // Nearest caret position to x on the first line.
    std::size_t index_for_x(float x) const;
    // Nearest caret position to a point (the line under y, clamped).
    std::size_t index_for_point(Point p) const;
    // Box of line i: x and width of its ink advance, its line-height box.
    Bounds line_bounds(std::size_t i) const;
    // Byte range [first, second) that line i shows.
    std::pair<std::size_t, std::size_t> line_range(std::size_t i) const;

    // Paints at `origin` (the layout's top-left) with the runs' colours.
    void paint(QPainter& painter, Point origin) const;

    // What paint draws, in drawing order: the face's glyph index, the pen
    // position on the baseline (layout coordinates), the face's family and
    // the run's colour.
    struct Glyph {
        std::uint32_t index = 0;
        Point position;
        std::string family;
        Hsla color;
    };
    std::vector<Glyph> glyphs() const;

private:
    std::unique_ptr<Data> data_;
};

using ShapedTextPtr = std::shared_ptr<const ShapedText>;

// UI-thread only. Needs a QGuiApplication.
class TextSystem {
public:
    TextSystem();
    ~TextSystem();
    TextSystem(const TextSystem&) = delete;
    TextSystem& operator=(const TextSystem&) = delete;

    // Registers font files (TrueType/OpenType) from memory, all in one call.
    // Fails naming the first file the font database refused; the files
    // before it stay registered.
    Status add_fonts(std::vector<std::vector<std::uint8_t>> font_files);
    // Same for data that lives for the whole process (compiled-in fonts):
    // handed to Qt by reference, without a copy.
    Status add_static_fonts(std::span<const std::span<const std::uint8_t>> font_files);
    // Requests for `alias` answer with `family` (several aliases may point at
    // one family; a later call for the same alias replaces it). Defaults:
    // "Suisse Intl" -> "Inter"; "Consolas" -> "JetBrains Mono", else
    // "DejaVu Sans Mono".
    void add_family_alias(std::string alias, std::string family);
    // The families a request for `family` tries, first choice first.
    std::vector<std::string> resolve_family(std::string_view family) const;

    ShapedTextPtr layout(std::string_view text, std::span<const TextRun> runs, const TextLayoutParams& params);
    ShapedTextPtr layout(std::string_view text, float font_px, float line_height_px, std::span<const TextRun> runs,
                         std::optional<float> wrap_width = std::nullopt,
                         TextOverflow overflow = TextOverflow::Clip, TextAlign align = TextAlign::Left,
                         int line_clamp = 0);
    // Width of the text on one line.
    float measure_width(std::string_view text, float font_px, std::span<const TextRun> runs);

    // Ends a frame (of any window): once the cache holds more than
    // retained_entries, layouts not used during the last two frames are
    // dropped. The retained ones spare an idle window a full reshape when a
    // busy one draws many frames. The cache never holds more than
    // max_cache_entries (least recently used go first).
    void end_frame();
    void set_max_cache_entries(std::size_t n);
    void set_retained_entries(std::size_t n) { retained_ = n; }
    std::size_t cache_size() const { return entries_.size(); }
    std::uint64_t cache_hits() const { return hits_; }
    std::uint64_t cache_misses() const { return misses_; }

private:
    struct Entry;
    struct KeyRef {
        std::string_view text;
        std::span<const TextRun> runs;
        TextLayoutParams params;
    };
    struct KeyHash {
        std::size_t operator()(const KeyRef& k) const;
    };
    struct KeyEq {
        bool operator()(const KeyRef& a, const KeyRef& b) const;
    };

    ShapedTextPtr shape(std::string_view text, std::span<const TextRun> runs, const TextLayoutParams& params) const;
    void trim_to(std::size_t n);

    std::map<std::string, std::vector<std::string>, std::less<>> aliases_;
    std::list<Entry> entries_;  // most recently used first
    std::unordered_map<KeyRef, std::list<Entry>::iterator, KeyHash, KeyEq> index_;
    std::uint64_t frame_ = 0;
    std::size_t max_entries_ = 20000;
    std::size_t retained_ = 2000;
    std::uint64_t hits_ = 0, misses_ = 0;
};

}  // namespace kelmo::gui
