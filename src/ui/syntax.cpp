/*
 * Colours YAML and log lines by looking at one line at a time and appending byte ranges with a
 * colour to a caller's list. A YAML line is split at its separator into key, colon and value, and
 * the value's colour follows from its first character or its overall form. A log line gets a muted
 * timestamp and one colour for the whole message, chosen by the level word found in it. No state
 * passes from line to line, so a construct that spans several lines is coloured line by line.
 */
#include "ui/syntax.h"

#include <algorithm>
#include <array>

#include "core/whitespace.h"
#include "ui/theme.h"

namespace kelmo::ui {
namespace {

using gui::Hsla;
using gui::rgb;

Hsla key_color() { return rgb(0x8fc0f3); }
Hsla punctuation_color() { return rgb(0x8ea6c4); }
Hsla keyword_color() { return rgb(0x6cc8f5); }
Hsla number_color() { return rgb(0xff8b5d); }
Hsla path_color() { return rgb(0x5aa8ee); }
Hsla plain_color() { return rgb(0x3dd68c); }
Hsla log_error_color() { return rgb(0xff6369); }
Hsla log_warning_color() { return rgb(0xff8b5d); }

// Drops empty runs, such as the key of a line that begins with its colon, so callers need not
// check for them.
void push(HighlightRuns& runs, std::size_t start, std::size_t end, Hsla color) {
    if (start < end) runs.push_back({start, end, color});
}

// Position of the first non-white-space byte at or after `from`.
std::size_t skip_whitespace(std::string_view line, std::size_t from) {
    // Trimming leaves the tail of the line, so the difference in size is the tail's position; if
    // nothing but white space follows, that is line.size(). `from` may equal the size but not
    // exceed it, or substr throws.
    std::string_view rest = core::trim_whitespace_start(line.substr(from));
    return line.size() - rest.size();
}

// The first ':' outside quotes followed by a space, a tab or the line end.
std::size_t find_separator(std::string_view line, std::size_t from) {
    bool in_double = false, in_single = false;
    for (std::size_t i = from; i < line.size(); ++i) {
        char c = line[i];
        if (c == '"' && !in_single) {
            in_double = !in_double;
        } else if (c == '\'' && !in_double) {
            in_single = !in_single;
        } else if (c == ':' && !in_double && !in_single) {
            // In "image: nginx:1.2" the first colon is the separator; "nginx:1.2" alone has none,
            // as a digit follows its colon.
            if (i + 1 == line.size() || line[i + 1] == ' ' || line[i + 1] == '\t') return i;
        }
    }
    return std::string_view::npos;
}

// Accepts digits, '-' and '.' in any arrangement with at least one digit: "-1.5" and "1.2.3" pass,
// "-" and "1e3" do not.
bool is_number(std::string_view s) {
    bool digit = false;
    for (char c : s) {
        if (c >= '0' && c <= '9')
            digit = true;
        else if (c != '-' && c != '.')
            return false;
    }
    return digit;
}

}  // namespace

gui::TextHighlight HighlightRun::to_text_highlight() const {
    gui::TextHighlight h;
    h.start = static_cast<std::size_t>(start);
    h.end = static_cast<std::size_t>(end);
    h.color = color;
    return h;
}

bool contains_slash(std::string_view text) { return text.find('/') != std::string_view::npos; }

void classify_yaml_scalar(std::string_view line, std::size_t start, std::size_t end, HighlightRuns& runs) {
    end = std::min(end, line.size());
    if (start >= end) return;
    // The trimmed copy just serves the comparisons; the run pushed at the end covers [start, end)
    // untrimmed.
    std::string_view v = core::trim_whitespace(line.substr(start, end - start));
    Hsla color;
    // The quote test must precede the slash test: a quoted "/var/log" keeps the plain colour,
    // while the same path without quotes gets the path colour.
    if (v == ">" || v == "|" || v == "{}" || v == "[]")
        color = punctuation_color();
    else if (v == "~" || v == "true" || v == "null" || v == "false")
        color = keyword_color();
    else if (!v.empty() && (v.front() == '"' || v.front() == '\''))
        color = plain_color();
    else if (is_number(v))
        color = number_color();
    else if (contains_slash(v))
        color = path_color();
    else
        color = plain_color();
    runs.push_back({start, end, color});
}

// Offsets count from the start of `line`. highlight_yaml_line shifts them afterwards; a direct
// caller colouring part of a longer text has to do so itself.
void highlight_key_value(std::string_view line, std::size_t key_start, std::size_t colon, HighlightRuns& runs) {
    push(runs, key_start, colon, key_color());
    push(runs, colon, colon + 1, punctuation_color());
    std::size_t value = skip_whitespace(line, colon + 1);
    if (value < line.size()) classify_yaml_scalar(line, value, line.size(), runs);
}

void highlight_yaml_line(std::string_view line, std::uint64_t line_offset, const KelmoTheme& theme,
                         HighlightRuns& runs) {
    // `runs` may already hold earlier lines. The shift at the end begins at this index, so those
    // runs are not moved again.
    std::size_t first = runs.size();
    std::size_t indent = skip_whitespace(line, 0);
    if (indent == line.size()) return;
    std::string_view rest = line.substr(indent);
    if (rest.front() == '#') {
        push(runs, indent, line.size(), theme.console_text_muted);
    } else {
        std::size_t start = indent;
        // "  - name: web" gives the dash [2, 3), the key [4, 8), the colon [8, 9) and the value
        // [10, 13), before line_offset is added.
        if (rest.size() > 1 && rest[0] == '-' && rest[1] == ' ') {
            push(runs, indent, indent + 1, punctuation_color());
            start = indent + 2;
        }
        std::size_t colon = find_separator(line, start);
        if (colon == std::string_view::npos)
            classify_yaml_scalar(line, start, line.size(), runs);
        else
            highlight_key_value(line, start, colon, runs);
    }
    for (std::size_t i = first; i < runs.size(); ++i) {
        runs[i].start += line_offset;
        runs[i].end += line_offset;
    }
}

void highlight_log_line(std::string_view line, std::uint64_t line_offset, const KelmoTheme& theme,
                        HighlightRuns& runs) {
    std::size_t message = 0;
    // The size test comes first so that the fixed indexes are valid. A stamp of the form
    // YYYY-MM-DDThh:mm:ssZ is 20 bytes long: the space is at 20, [0, 20) is muted and the message
    // starts at 21.
    if (line.size() >= 21 && line[4] == '-' && line[7] == '-' && (line[10] == 'T' || line[10] == ' ')) {
        std::size_t space = line.find(' ');
        if (space != std::string_view::npos) {
            push(runs, line_offset, line_offset + space, theme.console_text_muted);
            message = space + 1;
        }
    }
    if (message >= line.size()) return;
    // An upper-case copy for searching, so level words match in either case. The run's offsets
    // come from `line`, not from this copy.
    std::string upper(line.substr(message));
    for (char& c : upper)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    struct Level {
        std::string_view word;
        Hsla color;
    };
    Hsla debug = alpha_times(theme.console_text, 0.6f);
    // The order here decides, not the position in the line: "warn: retry failed" gets the FAIL
    // colour because FAIL stands before WARN. A message with none of these words gets no run.
    const std::array<Level, 9> levels = {{{"ERROR", log_error_color()},
                                          {"FATAL", log_error_color()},
                                          {"PANIC", log_error_color()},
                                          {"EXCEPTION", log_error_color()},
                                          {"FAIL", log_error_color()},
                                          {"WARN", log_warning_color()},
                                          {"INFO", theme.console_text},
                                          {"DEBUG", debug},
                                          {"TRACE", debug}}};
    for (const Level& level : levels) {
        if (upper.find(level.word) != std::string::npos) {
            runs.push_back({line_offset + message, line_offset + line.size(), level.color});
            return;
        }
    }
}

HighlightedText highlight_text_lines(const std::vector<std::string>& lines, const KelmoTheme& theme) {
    HighlightedText out;
    // One newline goes between neighbours, hence size() - 1. The empty check keeps 0 - 1 from
    // wrapping round to a huge reserve.
    std::size_t total = lines.empty() ? 0 : lines.size() - 1;
    for (const auto& l : lines) total += l.size();
    out.text.reserve(total);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i > 0) out.text.push_back('\n');
        // Read after the newline is added, so it is where this line begins: for "a: 1" and "b: 2"
        // the second offset is 5.
        std::uint64_t offset = out.text.size();
        out.text += lines[i];
        highlight_yaml_line(lines[i], offset, theme, out.runs);
    }
    return out;
}

}  // namespace kelmo::ui
