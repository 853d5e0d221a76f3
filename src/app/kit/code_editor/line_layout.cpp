/*
 * Turns the bytes of a line into characters, columns and display cells, and prepares the line for
 * painting. Everything rests on one decoder that treats a malformed byte as a character of its
 * own, so counting, moving and painting agree on columns even in broken text. Editing uses
 * byte_of_col and line_chars to get from columns to bytes and code points. For drawing, a line
 * goes through expand_tabs_for_display, then paintable_text, then line_runs. The functions keep no
 * state; two of them fill a buffer owned by the caller and may return a view into it.
 */
#include "app/kit/code_editor/line_layout.h"

#include <cstring>

#include "core/utf8.h"
#include "core/whitespace.h"
#include "ui/syntax.h"
#include "ui/theme.h"
#include "ui/word_char.h"

namespace kelmo::app::code_editor {

namespace {

// Bytes inside a multi-byte UTF-8 sequence have 10 as their top two bits.
bool is_continuation(unsigned char b) { return (b & 0xC0) == 0x80; }

// Length of the well-formed sequence at `at`, or 0.
std::size_t sequence_length(std::string_view text, std::size_t at) {
    const auto b0 = static_cast<unsigned char>(text[at]);
    if (b0 < 0x80) return 1;
    std::size_t n = 0;
    std::uint32_t min = 0;
    // C0 and C1 are left out because they could only begin an overlong form of an ASCII character.
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        n = 2;
        min = 0x80;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        n = 3;
        min = 0x800;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        n = 4;
        min = 0x10000;
    } else {
        return 0;
    }
    // A sequence cut off by the end of the text is malformed, and this also keeps the loop below
    // inside the text.
    if (at + n > text.size()) return 0;
    // The shift leaves the payload bits of the lead byte: 0x1F for two bytes, 0x0F for three and
    // 0x07 for four.
    std::uint32_t cp = b0 & (0x7F >> n);
    for (std::size_t i = 1; i < n; ++i) {
        const auto b = static_cast<unsigned char>(text[at + i]);
        if (!is_continuation(b)) return 0;
        cp = (cp << 6) | (b & 0x3F);
    }
    // Rejects what the lead byte alone can't rule out: overlong forms such as E0 80 80, surrogates
    // such as ED A0 80 (U+D800), and values above U+10FFFF such as F4 90 80 80.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    return n;
}

bool has_tab(std::string_view line) { return std::memchr(line.data(), '\t', line.size()) != nullptr; }

}  // namespace

// Moves on by at least one byte until the end, malformed or not, so loops built on it finish.
std::size_t next_char_end(std::string_view text, std::size_t at) {
    if (at >= text.size()) return text.size();
    const std::size_t n = sequence_length(text, at);
    return at + (n == 0 ? 1 : n);
}

// Needs at > 0, or the last line wraps. A start counts if its sequence ends exactly at the given
// offset; failing that, the previous byte is taken alone, which covers ASCII and broken bytes.
std::size_t prev_char_start(std::string_view text, std::size_t at) {
    // A well-formed sequence ending at `at` starts at most three bytes back.
    for (std::size_t back = 2; back <= 4 && back <= at; ++back) {
        const std::size_t start = at - back;
        if (!is_continuation(static_cast<unsigned char>(text[start])) && sequence_length(text, start) == back)
            return start;
    }
    return at - 1;
}

// Needs an offset inside the text. Malformed bytes come back as U+FFFD, the replacement character.
std::uint32_t code_point_at(std::string_view text, std::size_t at) {
    const std::size_t n = sequence_length(text, at);
    if (n == 0) return 0xFFFD;
    const auto b0 = static_cast<unsigned char>(text[at]);
    if (n == 1) return b0;
    std::uint32_t cp = b0 & (0x7F >> n);
    for (std::size_t i = 1; i < n; ++i) cp = (cp << 6) | (static_cast<unsigned char>(text[at + i]) & 0x3F);
    return cp;
}

std::size_t char_count(std::string_view text) {
    std::size_t count = 0;
    std::size_t i = 0;
    while (i < text.size()) {
        // A shortcut for ASCII that skips the decoder; the count is the same without it.
        if (static_cast<unsigned char>(text[i]) < 0x80) {
            ++i;
        } else {
            i = next_char_end(text, i);
        }
        ++count;
    }
    return count;
}

// A column past the end gives the line's size. In "aéb" column 2 is byte 3, as é takes two bytes.
std::size_t byte_of_col(std::string_view line, std::size_t col) {
    std::size_t i = 0;
    for (std::size_t c = 0; c < col && i < line.size(); ++c) i = next_char_end(line, i);
    return i;
}

// The index in the result is the column, so callers can use cursor columns on it directly.
std::vector<std::uint32_t> line_chars(std::string_view line) {
    std::vector<std::uint32_t> out;
    out.reserve(line.size());
    for (std::size_t i = 0; i < line.size(); i = next_char_end(line, i)) out.push_back(code_point_at(line, i));
    return out;
}

// A tab runs to the next multiple of kTabStop: with a stop of 4, column 2 of "a\tb" is cell 4.
// Columns past the line's end count one cell each through the leftover budget, which matches the
// shortcut for lines without tabs.
std::size_t display_col(std::string_view line, std::size_t col) {
    if (!has_tab(line)) return col;
    std::size_t d = 0;
    std::size_t budget = col;
    for (std::size_t i = 0; i < line.size() && budget > 0; i = next_char_end(line, i), --budget)
        d = line[i] == '\t' ? (d / kTabStop + 1) * kTabStop : d + 1;
    return d + budget;
}

// Follows the same tab rule as display_col; the two must stay in step with
// expand_tabs_for_display, or the cursor and selection drift away from the text.
std::size_t display_width(std::string_view line) {
    if (!has_tab(line)) return char_count(line);
    std::size_t d = 0;
    for (std::size_t i = 0; i < line.size(); i = next_char_end(line, i))
        d = line[i] == '\t' ? (d / kTabStop + 1) * kTabStop : d + 1;
    return d;
}

// Returns the line itself if it has no tabs, otherwise a view into out, which must then live and
// stay unchanged as long as the view is used.
std::string_view expand_tabs_for_display(std::string_view line, std::string& out) {
    if (!has_tab(line)) return line;
    out.clear();
    out.reserve(line.size() + 8);
    std::size_t d = 0;
    for (std::size_t i = 0; i < line.size();) {
        const std::size_t end = next_char_end(line, i);
        if (line[i] == '\t') {
            const std::size_t n = kTabStop - d % kTabStop;
            out.append(n, ' ');
            d += n;
        } else {
            out.append(line.substr(i, end - i));
            ++d;
        }
        i = end;
    }
    return out;
}

std::size_t count_leading_spaces(std::string_view text) {
    std::size_t n = 0;
    while (n < text.size() && text[n] == ' ') ++n;
    return n;
}

std::string leading_spaces(std::string_view text) { return std::string(count_leading_spaces(text), ' '); }

bool is_word_char(std::uint32_t cp) {
    // Hyphens count, so "my-key" is one word for word moves and double clicks.
    if (cp == '-' || cp == '_') return true;
    if (cp < 0x80) return (cp >= '0' && cp <= '9') || (cp >= 'a' && cp <= 'z') || (cp >= 'A' && cp <= 'Z');
    // The text selection's test: the vowel signs of Devanagari or Thai are
    // Alphabetic, not letters, and a word written with them stays whole.
    return ui::alphabetic_or_numeric(static_cast<char32_t>(cp));
}

gui::Font editor_font() { return gui::Font{"Consolas", 400, false}; }

// The run lengths add up to the size of the painted text, with gaps filled in the plain colour. A
// highlight over bytes 4 to 7 of a 10-byte line gives runs of 4, 3 and 3.
std::vector<gui::TextRun> line_runs(std::string_view painted, bool colouring, const ui::KelmoTheme& theme) {
    std::vector<gui::TextRun> runs;
    if (painted.empty()) return runs;
    ui::HighlightRuns ranges;
    if (colouring) {
        ui::highlight_yaml_line(painted, 0, theme, ranges);
    } else {
        // Without colouring, a line is muted from its first non-blank character if it opens with
        // one of these comment marks.
        const std::string_view rest = core::trim_whitespace_start(painted);
        if (rest.starts_with("#") || rest.starts_with(";") || rest.starts_with("//") || rest.starts_with("--"))
            ranges.push_back({painted.size() - rest.size(), painted.size(), theme.console_text_muted});
    }
    const gui::Font font = editor_font();
    auto push = [&](std::size_t len, gui::Hsla colour) {
        gui::TextRun run;
        run.len = len;
        run.font = font;
        run.color = colour;
        runs.push_back(run);
    };
    std::size_t p = 0;
    for (const ui::HighlightRun& r : ranges) {
        // Empty, overlapping or out-of-range highlights are dropped, as they would upset the sum
        // of the lengths.
        if (r.start >= r.end || r.end > painted.size() || r.start < p) continue;
        if (p < r.start) push(r.start - p, theme.console_text);
        push(r.end - r.start, r.color);
        p = r.end;
    }
    if (p < painted.size()) push(painted.size() - p, theme.console_text);
    return runs;
}

// Puts one U+FFFD in place of each malformed byte, so columns stay the same although the byte
// count grows. Valid text is returned as it is, without using the buffer.
std::string_view paintable_text(std::string_view painted, std::string& out) {
    if (core::valid_utf8(painted)) return painted;
    out.clear();
    for (std::size_t i = 0; i < painted.size();) {
        const std::size_t n = sequence_length(painted, i);
        if (n == 0) {
            core::append_utf8(out, 0xFFFD);
            ++i;
        } else {
            out.append(painted.substr(i, n));
            i += n;
        }
    }
    return out;
}

}  // namespace kelmo::app::code_editor
