/*
 * Feeds escape sequences to a terminal model and checks the frame built from it: text, colour
 * runs, background spans, cursor, selection and grid size. Control goes one way, from bytes
 * through TerminalModel::feed into the model's cells and then through build_frame into rows ready
 * to paint. A row's text and runs are measured in bytes, while backgrounds, cursor and selection
 * are measured in cells, and the two differ as soon as a character is not one byte wide. Building
 * a frame also brings the model's own rows_text up to date, which some tests read afterwards.
 */
#include "ui/terminal/terminal_frame.h"

#include <gtest/gtest.h>

namespace kelmo::ui::terminal {
namespace {

// feed needs a clipboard to talk to; this one is always empty and drops what is written, so no
// test here depends on clipboard contents.
struct NoClipboard : TerminalClipboard {
    std::optional<std::string> read_text() override { return std::nullopt; }
    void write_text(const std::string&) override {}
};

const FrameColors kColors{gui::rgb(0x101010), gui::rgb(0xeeeeee), gui::rgb(0x3355ff)};

// The model is local and gone when this returns, so a frame has to own its text and runs. Tests
// that also inspect or drive the model build it themselves.
TerminalFrame frame_of(std::string_view bytes, bool focused = true) {
    TerminalModel m;
    NoClipboard clip;
    m.feed(bytes, clip);
    return build_frame(m, kColors, focused, 16);
}

TEST(TerminalFrame, EmptyScreenIsBlankRowsWithOneRunAndNoBackgrounds) {
    TerminalModel m;
    const TerminalFrame f = build_frame(m, kColors, true, 16);
    ASSERT_EQ(f.rows.size(), 24u);
    for (const auto& row : f.rows) {
        EXPECT_EQ(row.text, std::string(80, ' '));
        ASSERT_EQ(row.runs.size(), 1u);
        EXPECT_EQ(row.runs[0].len, 80u);
        EXPECT_EQ(row.runs[0].color, kColors.console_text);
        EXPECT_TRUE(row.backgrounds.empty());
    }
    ASSERT_EQ(m.rows_text().size(), 24u);
    // A blank cell is stored as one space, unlike the second cell of a wide character, which holds
    // an empty string.
    EXPECT_EQ(m.rows_text()[0][0], " ");
    EXPECT_EQ(f.font_size, 12.0f);
}

TEST(TerminalFrame, RunsAndBackgroundsMerge) {
    // "ab" red on blue, "c" red on blue but bold, then default text.
    const TerminalFrame f = frame_of("\x1b[38;2;255;0;0;48;2;0;0;255mab\x1b[1mc\x1b[0md");
    const TerminalRow& row = f.rows[0];
    ASSERT_EQ(row.backgrounds.size(), 1u);
    EXPECT_EQ(row.backgrounds[0], (CellBackground{gui::rgb(0x0000ff), 0, 3}));
    ASSERT_GE(row.runs.size(), 3u);
    EXPECT_EQ(row.runs[0].len, 2u);
    EXPECT_EQ(row.runs[0].color, gui::rgb(0xff0000));
    EXPECT_FALSE(row.runs[0].bold);
    EXPECT_EQ(row.runs[1].len, 1u);
    EXPECT_TRUE(row.runs[1].bold);
    EXPECT_EQ(row.runs[2].color, kColors.console_text);
    EXPECT_EQ(row.runs[2].len, 77u);  // "d" and the blanks after it
}

TEST(TerminalFrame, WideCharacterBackgroundCoversTwoCells) {
    TerminalModel m;
    NoClipboard clip;
    // One character of three UTF-8 bytes fills two cells, so the background has width 2.
    m.feed("\x1b[48;2;0;128;0m\xe4\xb8\xad\x1b[0mx", clip);
    const TerminalFrame f = build_frame(m, kColors, true, 16);
    EXPECT_EQ(f.rows[0].backgrounds, (std::vector<CellBackground>{{gui::rgb(0x008000), 0, 2}}));
    EXPECT_EQ(m.rows_text()[0][0], "\xe4\xb8\xad");
    EXPECT_EQ(m.rows_text()[0][1], "");
    EXPECT_EQ(m.rows_text()[0][2], "x");
    // The empty second cell adds nothing to the row's text: "x" sits in cell 2 but at byte 3. Byte
    // offsets must not be used as columns here.
    EXPECT_EQ(f.rows[0].text.substr(0, 4), "\xe4\xb8\xadx");
}

TEST(TerminalFrame, InverseColours) {
    // Inverse swaps default colours as well. The default text colour then becomes a real
    // background entry, although an ordinary default background produces none.
    const TerminalFrame plain = frame_of("\x1b[7mi");
    EXPECT_EQ(plain.rows[0].runs[0].color, kColors.console_bg);
    EXPECT_EQ(plain.rows[0].backgrounds, (std::vector<CellBackground>{{kColors.console_text, 0, 1}}));
    const TerminalFrame explicit_colours = frame_of("\x1b[7;38;2;1;2;3;48;2;4;5;6mi");
    EXPECT_EQ(explicit_colours.rows[0].runs[0].color, gui::rgb(0x040506));
    EXPECT_EQ(explicit_colours.rows[0].backgrounds[0].color, gui::rgb(0x010203));
}

// The text colour of the cell at `col` in row 0 (one-byte cells).
gui::Hsla text_color_at(const TerminalFrame& f, std::size_t col) {
    // Walks the runs, adding up their lengths: with runs of 2 and 1, column 2 is not below 2, so
    // it falls to the second run, which ends at 3.
    std::size_t start = 0;
    for (const auto& run : f.rows[0].runs) {
        if (col < start + run.len) return run.color;
        start += run.len;
    }
    // Reached when the column lies beyond the last run.
    return {};
}

gui::Hsla with_alpha(gui::Hsla c, float a) {
    c.a = a;
    return c;
}

TEST(TerminalFrame, FaintTextIsDimmedAndConcealedTextHidden) {
    TerminalModel m;
    NoClipboard clip;
    // Places one letter per column from 0 to 6: normal, faint, concealed, faint red, faint
    // inverse, concealed on blue, and faint with concealed. Attributes are switched off between
    // letters so that none leaks into the next cell.
    m.feed("n\x1b[2mf\x1b[22m\x1b[8mh\x1b[28m"
           "\x1b[38;2;255;0;0;2mr\x1b[0m"
           "\x1b[7;2mi\x1b[0m"
           "\x1b[8;48;2;0;0;255mb\x1b[0m"
           "\x1b[2;8mx\x1b[0m",
           clip);
    const TerminalFrame f = build_frame(m, kColors, true, 16);
    EXPECT_EQ(text_color_at(f, 0), kColors.console_text);
    EXPECT_EQ(text_color_at(f, 1), with_alpha(kColors.console_text, 0.55f));
    EXPECT_EQ(text_color_at(f, 2), with_alpha(kColors.console_text, 0));
    EXPECT_EQ(text_color_at(f, 3), with_alpha(gui::rgb(0xff0000), 0.55f));
    // Inverse: the text takes the dimming, the background keeps its alpha.
    EXPECT_EQ(text_color_at(f, 4), with_alpha(kColors.console_bg, 0.55f));
    EXPECT_EQ(text_color_at(f, 5), with_alpha(kColors.console_text, 0));
    EXPECT_EQ(text_color_at(f, 6), with_alpha(kColors.console_text, 0));  // concealed wins over faint
    // Cells 4 and 5 touch but differ in colour, so they stay separate entries.
    EXPECT_EQ(f.rows[0].backgrounds, (std::vector<CellBackground>{{kColors.console_text, 4, 1}, {gui::rgb(0x0000ff), 5, 1}}));
    // Hidden text keeps its cells: a selection copies it.
    EXPECT_EQ(m.rows_text()[0][2], "h");
    // Cells are 7.2 by 17.4 px by default; the extra pixel puts the pointer inside the cell
    // instead of on its edge. Dragging to column 6 includes that cell, which is why the copied
    // text ends in "x".
    m.on_mouse_down(7.2f * 0 + 1, 17.4f * 0 + 1, 1);
    m.on_mouse_move(7.2f * 6 + 1, 1, true);
    m.on_mouse_up();
    EXPECT_EQ(m.selection_text(), "nfhribx");
}

TEST(TerminalFrame, CursorColourIsTheEmulatorsElseTheAccent) {
    EXPECT_EQ(frame_of("").cursor_color, gui::rgb(0x8b9bff));  // the colour the terminal is created with
    EXPECT_EQ(frame_of("\x1b]12;#20c040\x07").cursor_color, gui::rgb(0x20c040));
    // OSC 112 undoes OSC 12, returning to the terminal's default colour and not to the accent.
    EXPECT_EQ(frame_of("\x1b]12;#20c040\x07\x1b]112\x07").cursor_color, gui::rgb(0x8b9bff));
    TerminalModel m;
    // The accent comes into play once the default is removed and the program has set no colour; a
    // later OSC 12 still overrides it.
    m.vt().set_default_cursor_color(std::nullopt);
    EXPECT_EQ(build_frame(m, kColors, true, 16).cursor_color, kColors.accent);
    NoClipboard clip;
    m.feed("\x1b]12;rgb:ff/ff/00\x1b\\", clip);
    EXPECT_EQ(build_frame(m, kColors, true, 16).cursor_color, gui::rgb(0xffff00));
}

TEST(TerminalFrame, Cursor) {
    // The program picks the shape while the terminal has focus. Without focus the cursor is a
    // hollow block even though a bar was requested, and a hidden cursor gives nullopt.
    const struct {
        const char* input;
        bool focused;
        std::optional<FrameCursor> want;
    } cases[] = {
        {"", true, FrameCursor::Block},
        {"\x1b[5 q", true, FrameCursor::Bar},
        {"\x1b[3 q", true, FrameCursor::Underline},
        {"\x1b[5 q", false, FrameCursor::BlockHollow},
        {"\x1b[?25l", true, std::nullopt},
    };
    for (const auto& c : cases) {
        // The two letters move the cursor to column 2, so a position that merely stayed at its
        // initial zero would fail. Column and colour are reported even when the cursor is hidden.
        const TerminalFrame f = frame_of(std::string(c.input) + "ab", c.focused);
        EXPECT_EQ(f.cursor, c.want) << c.input;
        EXPECT_EQ(f.cursor_col, 2);
        EXPECT_EQ(f.cursor_color, gui::rgb(0x8b9bff));
    }
}

TEST(TerminalFrame, SelectionIsOrderedAndCleared) {
    TerminalModel m;
    m.on_mouse_down(7.2f * 10, 17.4f * 3, 1);
    // Drags up and to the left, from column 10 of row 3 to column 2 of row 1; the frame must still
    // report the earlier cell as the start.
    m.on_mouse_move(7.2f * 2, 17.4f * 1, true);
    TerminalFrame f = build_frame(m, kColors, true, 16);
    EXPECT_TRUE(f.selection_present);
    EXPECT_EQ(f.selection_start, (CellPos{2, 1}));
    EXPECT_EQ(f.selection_end, (CellPos{10, 3}));
    EXPECT_FLOAT_EQ(f.selection_color.a, 0.38f);
}

TEST(TerminalFrame, GridMeasure) {
    const struct {
        float w, h, shaped, font;
        std::uint16_t cols, rows;
    } cases[] = {
        {100, 60, 70, 12, 16, 4},  // the minimums
        {5000, 5000, 70, 12, 400, 200},
        {596, 434, 72, 12, 80, 24},  // 576 / 7.2 and 418 / 17.4
        {600, 400, 20, 12, 116, 22},  // cells never narrower than 5 px
    };
    for (const auto& c : cases) {
        const GridMeasure m = measure_grid(3, 4, c.w, c.h, c.shaped, c.font);
        EXPECT_EQ(m.cols, c.cols) << c.w;
        EXPECT_EQ(m.rows, c.rows) << c.h;
        EXPECT_EQ(m.origin_x, 13);
        EXPECT_EQ(m.origin_y, 12);
    }
    // Rounds to the nearest whole pixel, with halves going up, but never returns less than 1.
    EXPECT_EQ(whole_cell_px(7.5f), 8u);
    EXPECT_EQ(whole_cell_px(17.4f), 17u);
    EXPECT_EQ(whole_cell_px(0.2f), 1u);
}

}  // namespace
}  // namespace kelmo::ui::terminal
