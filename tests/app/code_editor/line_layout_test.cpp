// The code editor's per-line helpers: display columns over tab stops, the
// painted text, character counts (an invalid byte is one character) and the
// colour runs of plain text.
#include <gtest/gtest.h>

#include "app/kit/code_editor/line_layout.h"
#include "ui/theme.h"

namespace kelmo::app::code_editor {
namespace {

TEST(EditorLineLayout, DisplayColumnsFollowTabStops) {
    struct Case {
        std::string line;
        // `col` counts characters, `want` counts display columns. With stops every four columns,
        // the tab in "a\tb" runs from 1 to 4 and b ends at 5. Positions past the end add one
        // column apiece: two tabs at 5 give 8 + 3 = 11.
        std::size_t col, want;
    } cases[] = {
        {"a\tb", 3, 5}, {"\t\t", 2, 8}, {"\t\t", 5, 11}, {"0123456789", 40, 40},
        {"\tab", 3, 6},  {"abc\t", 4, 4}, {"abcd\t", 5, 8}, {"é\tx", 2, 4},
    };
    for (const auto& c : cases) EXPECT_EQ(display_col(c.line, c.col), c.want) << c.line << " @" << c.col;
    EXPECT_EQ(display_width("\tab"), 6u);
}

TEST(EditorLineLayout, TabsExpandToTheSameColumns) {
    std::string out;
    EXPECT_EQ(expand_tabs_for_display("ab\tc", out), "ab  c");
    // A named string, not a temporary, because the result is a view into it when there is nothing
    // to expand.
    const std::string plain = "no tabs";
    const std::string_view same = expand_tabs_for_display(plain, out);
    EXPECT_EQ(same.data(), plain.data());  // no copy
    EXPECT_EQ(expand_tabs_for_display("\txy\tz", out), "    xy  z");
}

TEST(EditorLineLayout, CharactersAndSpaces) {
    EXPECT_EQ(char_count("é"), 1u);
    EXPECT_EQ(char_count("aé€😀"), 4u);
    // Invalid bytes count one each, and columns land on them consistently.
    const std::string bad = "a\xff\x80" "b\xe2\x82";
    // The cut-off sequence e2 82 at the end counts as two characters, so column and byte offset
    // are equal throughout this string.
    EXPECT_EQ(char_count(bad), 6u);
    EXPECT_EQ(byte_of_col(bad, 3), 3u);
    EXPECT_EQ(byte_of_col(bad, 6), bad.size());
    EXPECT_EQ(byte_of_col("é€", 1), 2u);
    EXPECT_EQ(prev_char_start("a€", 4), 1u);
    EXPECT_EQ(prev_char_start(bad, 3), 2u);
    EXPECT_EQ(leading_spaces("    key:"), "    ");
    // A leading tab stops the scan at once, even with spaces behind it.
    EXPECT_EQ(leading_spaces("\t  x"), "");
    std::string out;
    // One invalid byte becomes the three bytes of U+FFFD, so byte offsets in the painted text can
    // differ from those in the line.
    EXPECT_EQ(paintable_text("a\xff" "b", out), "a\xEF\xBF\xBD" "b");
}

TEST(EditorLineLayout, WordCharacters) {
    // The hyphen joins words, as do letters and digits outside ASCII.
    for (std::uint32_t cp : {U'a', U'Z', U'7', U'-', U'_', U'é', U'ж', U'٣'}) EXPECT_TRUE(is_word_char(cp)) << cp;
    for (std::uint32_t cp : {U' ', U'.', U':', U'/', U'\t'}) EXPECT_FALSE(is_word_char(cp)) << cp;
}

TEST(EditorLineLayout, PlainRunsColourCommentsOnly) {
    const ui::KelmoTheme th = ui::build_palette(true);
    struct Case {
        std::string line;
        // Run lengths in bytes. "  # note" splits into 2 bytes of indentation and 6 of comment,
        // while a marker after code leaves one plain run of 10.
        std::vector<std::size_t> lens;
        bool comment;
    } cases[] = {
        {"  # note", {2, 6}, true}, {"-- sql", {6}, true}, {"// c", {4}, true},
        {"; ini", {5}, true},       {"x = 1 # no", {10}, false},
    };
    for (const auto& c : cases) {
        const auto runs = line_runs(c.line, false, th);
        ASSERT_EQ(runs.size(), c.lens.size()) << c.line;
        for (std::size_t i = 0; i < runs.size(); ++i) EXPECT_EQ(runs[i].len, c.lens[i]) << c.line;
        EXPECT_EQ(runs.back().color, c.comment ? th.console_text_muted : th.console_text) << c.line;
        EXPECT_EQ(runs.front().font.family, "Consolas");
    }
    EXPECT_TRUE(line_runs("", false, th).empty());
    // YAML colouring covers every byte without gaps.
    const auto yaml = line_runs("  image: nginx:1.27 # pinned", true, th);
    std::size_t total = 0;
    for (const auto& r : yaml) total += r.len;
    // A sum equal to the byte length rules out dropped or doubled bytes; the run count below shows
    // that the line was really split.
    EXPECT_EQ(total, std::string("  image: nginx:1.27 # pinned").size());
    EXPECT_GT(yaml.size(), 2u);
}

}  // namespace
}  // namespace kelmo::app::code_editor
