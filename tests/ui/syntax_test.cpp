/*
 * Feeds single lines of YAML and log output to the highlighters and compares the coloured runs
 * they append. A run is a start, an end and a colour, with byte offsets into the text; spans()
 * cuts the text at those offsets so that expectations can be written as words with colours. Bytes
 * that no run covers, such as indentation and the space after a colon, are simply absent from the
 * expected list. The line functions take a base offset and append to the caller's list, which is
 * what lets highlight_text_lines colour several lines of one joined string.
 */
#include "ui/syntax.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ui/theme.h"

namespace kelmo::ui {
namespace {

using gui::Hsla;
using gui::rgb;

// A run written as its text and colour, so tables read like the lines.
struct Span {
    std::string text;
    Hsla color;
    // Comparing the vectors of spans below relies on this; text and colour must both match.
    friend bool operator==(const Span&, const Span&) = default;
};

// GoogleTest finds this printer by argument-dependent lookup, so it has to stay in the namespace
// of Span. The shift drops alpha, which means colours that differ in alpha alone print alike, and
// std::dec restores the stream after the hex output.
std::ostream& operator<<(std::ostream& os, const Span& s) {
    return os << "[" << s.text << "]#" << std::hex << (s.color.to_rgba_u32() >> 8) << std::dec;
}

std::vector<Span> spans(std::string_view line, const HighlightRuns& runs) {
    std::vector<Span> out;
    // substr wants a length, not an end. The offsets count from the start of the given string, so
    // runs made with a base offset need the whole text here, not the single line.
    for (const auto& r : runs) out.push_back({std::string(line.substr(r.start, r.end - r.start)), r.color});
    return out;
}

// Must stay above the colours: kMuted reads it, and objects at namespace scope within one source
// file are initialised in order of definition.
const KelmoTheme kTheme = build_palette(true);
const Hsla kKey = rgb(0x8fc0f3), kPunct = rgb(0x8ea6c4), kKeyword = rgb(0x6cc8f5), kNumber = rgb(0xff8b5d),
           kPath = rgb(0x5aa8ee), kPlain = rgb(0x3dd68c), kMuted = kTheme.console_text_muted;

struct YamlCase {
    std::string line;
    std::vector<Span> want;
};

TEST(Syntax, YamlLines) {
    // A colon ends a key when white space or the end of the line follows: "spec:" gives a key, but
    // "key:value" is one plain scalar, and the second colon in "nginx:1.25" stays in the value. A
    // dash likewise needs a following space to be a list marker. Quotes protect a colon in a key
    // and keep a slash from turning the value into a path. Values made of digits with dots or
    // dashes count as numbers, while a lone dot or dash does not.
    const YamlCase cases[] = {
        {"", {}},
        {"    ", {}},
        {"  # a comment: yes", {{"# a comment: yes", kMuted}}},
        {"- name: web", {{"-", kPunct}, {"name", kKey}, {":", kPunct}, {"web", kPlain}}},
        {"  image: nginx:1.25", {{"image", kKey}, {":", kPunct}, {"nginx:1.25", kPlain}}},
        {"\"a: b\": c", {{"\"a: b\"", kKey}, {":", kPunct}, {"c", kPlain}}},
        {"path: /var/log", {{"path", kKey}, {":", kPunct}, {"/var/log", kPath}}},
        {"url: https://x.io # c", {{"url", kKey}, {":", kPunct}, {"https://x.io # c", kPath}}},
        {"replicas: 3", {{"replicas", kKey}, {":", kPunct}, {"3", kNumber}}},
        {"version: 1.2.3", {{"version", kKey}, {":", kPunct}, {"1.2.3", kNumber}}},
        {"date: 2026-01-05", {{"date", kKey}, {":", kPunct}, {"2026-01-05", kNumber}}},
        {"dash: -", {{"dash", kKey}, {":", kPunct}, {"-", kPlain}}},
        {"dot: .", {{"dot", kKey}, {":", kPunct}, {".", kPlain}}},
        {"on: true", {{"on", kKey}, {":", kPunct}, {"true", kKeyword}}},
        {"on: True", {{"on", kKey}, {":", kPunct}, {"True", kPlain}}},
        {"x: ~", {{"x", kKey}, {":", kPunct}, {"~", kKeyword}}},
        {"x: null", {{"x", kKey}, {":", kPunct}, {"null", kKeyword}}},
        {"x: {}", {{"x", kKey}, {":", kPunct}, {"{}", kPunct}}},
        {"x: |", {{"x", kKey}, {":", kPunct}, {"|", kPunct}}},
        {"x: 'it''s'", {{"x", kKey}, {":", kPunct}, {"'it''s'", kPlain}}},
        {"x: \"/unclosed", {{"x", kKey}, {":", kPunct}, {"\"/unclosed", kPlain}}},
        {"key:value", {{"key:value", kPlain}}},
        {"spec:", {{"spec", kKey}, {":", kPunct}}},
        {"\tkey:\tv", {{"key", kKey}, {":", kPunct}, {"v", kPlain}}},
        {"- 42", {{"-", kPunct}, {"42", kNumber}}},
        {"-", {{"-", kPlain}}},
        {"-x", {{"-x", kPlain}}},
        {"  value  ", {{"value  ", kPlain}}},
        {"\u00a0k: v", {{"k", kKey}, {":", kPunct}, {"v", kPlain}}},  // NBSP is white space
    };
    for (const auto& c : cases) {
        // A fresh list per case is needed because the highlighter appends and does not clear.
        HighlightRuns runs;
        highlight_yaml_line(c.line, 0, kTheme, runs);
        EXPECT_EQ(spans(c.line, runs), c.want) << "line: " << c.line;
    }
}

TEST(Syntax, YamlOffsetsShiftOnlyNewRuns) {
    HighlightRuns runs = {{0, 1, kKey}};
    // With base 10 the key at bytes 0 to 1 lands at 10 to 11 and the digit at 3 to 4 lands at 13
    // to 14. The run that was already in the list must keep its offsets.
    highlight_yaml_line("a: 1", 10, kTheme, runs);
    ASSERT_EQ(runs.size(), 4u);
    EXPECT_EQ(runs[0], (HighlightRun{0, 1, kKey}));
    EXPECT_EQ(runs[1], (HighlightRun{10, 11, kKey}));
    EXPECT_EQ(runs[3], (HighlightRun{13, 14, kNumber}));
}

TEST(Syntax, TextLinesJoinAndColourInPlace) {
    // Lines are joined by one newline with none at the end. The empty line adds no run but still
    // takes up its newline, so "# c" starts at 4 + 1 + 0 + 1 = 6 and "- b" at 10.
    HighlightedText out = highlight_text_lines({"a: 1", "", "# c", "- b"}, kTheme);
    EXPECT_EQ(out.text, "a: 1\n\n# c\n- b");
    EXPECT_EQ(spans(out.text, out.runs),
              (std::vector<Span>{{"a", kKey}, {":", kPunct}, {"1", kNumber}, {"# c", kMuted}, {"-", kPunct},
                                 {"b", kPlain}}));
    EXPECT_EQ(highlight_text_lines({}, kTheme).text, "");
}

TEST(Syntax, LogLines) {
    const Hsla error = rgb(0xff6369), warning = rgb(0xff8b5d), info = kTheme.console_text,
               debug = alpha_times(kTheme.console_text, 0.6f);
    // The muted prefix ends at the first space, so with a space between date and time the clock
    // time is coloured along with the message. A level word is found in any case and inside longer
    // words ("errors", "informational"), and colours the whole message. An error word beats a
    // warning word and info beats debug, wherever they stand. A message without a level gets no
    // run.
    const YamlCase cases[] = {
        {"2026-01-05T10:00:00.123Z ERROR boom",
         {{"2026-01-05T10:00:00.123Z", kMuted}, {"ERROR boom", error}}},
        {"2026-01-05 10:00:00.123 warn: slow", {{"2026-01-05", kMuted}, {"10:00:00.123 warn: slow", warning}}},
        {"2026-01-05T10:00:00Z plain message", {{"2026-01-05T10:00:00Z", kMuted}}},
        {"2026-01-05T10:00:00Z", {}},                                   // 20 bytes: not a timestamp
        {"2026-01-05T10:00:00.1Z", {}},                                 // no space: all message, no level
        {"3 errors seen", {{"3 errors seen", error}}},
        {"informational", {{"informational", info}}},
        {"Failed to pull", {{"Failed to pull", error}}},
        {"debug: x; then info", {{"debug: x; then info", info}}},  // order of the words, not position
        {"TRACE enter", {{"TRACE enter", debug}}},
        {"a WARN and an error", {{"a WARN and an error", error}}},
        {"nothing here", {}},
        {"2026-01-05T10:00:00.000Z ", {{"2026-01-05T10:00:00.000Z", kMuted}}},
    };
    for (const auto& c : cases) {
        HighlightRuns runs;
        highlight_log_line(c.line, 0, kTheme, runs);
        EXPECT_EQ(spans(c.line, runs), c.want) << "line: " << c.line;
    }
    HighlightRuns runs;
    // The run covers the message from its first byte and not from the level word: six bytes from
    // base 100 give 100 to 106.
    highlight_log_line("x INFO", 100, kTheme, runs);
    EXPECT_EQ(runs, (HighlightRuns{{100, 106, info}}));
}

TEST(Syntax, ScalarOverEmptyRangeAddsNothing) {
    HighlightRuns runs;
    classify_yaml_scalar("abc", 2, 2, runs);
    // A range whose end lies before its start is treated as empty too, and must not produce a run.
    classify_yaml_scalar("abc", 3, 1, runs);
    EXPECT_TRUE(runs.empty());
    EXPECT_TRUE(contains_slash("a/b"));
    EXPECT_FALSE(contains_slash("ab"));
}

}  // namespace
}  // namespace kelmo::ui
