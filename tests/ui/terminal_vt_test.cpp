/*
 * Checks the terminal emulator without any window: bytes go in through write(), and the effects
 * are read from row text, cells, cursor, modes and the queue of requests. That queue collects
 * replies, title changes, bells and clipboard writes in order until take_requests() empties it.
 * Many tests run their bytes through both_ways(), which repeats the check on input cut into single
 * bytes. Others build small grids, so that a few lines are enough to push text into the
 * scrollback. The last tests cover creation when memory runs out and the names of error codes.
 */
#include "ui/terminal/vt_terminal.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <utility>
#include <variant>

namespace kelmo::ui::terminal {
namespace {

// Drains the whole request queue and keeps the replies in order; requests of other kinds are lost,
// so a test that needs those must call take_requests() itself.
std::vector<std::string> replies(VtTerminal& t) {
    std::vector<std::string> out;
    for (auto& r : t.take_requests())
        if (auto* p = std::get_if<request::PtyReply>(&r)) out.push_back(p->bytes);
    return out;
}

// Feeds the bytes whole, then again one byte per write: sequences split by
// chunk boundaries must act exactly as whole ones.
template <class Check>
void both_ways(std::string_view bytes, Check check) {
    {
        // Each pass gets its own terminal, so a check may drain requests or change settings
        // without touching the other pass.
        VtTerminal t(80, 24);
        t.write(bytes);
        SCOPED_TRACE("whole");
        check(t);
    }
    {
        VtTerminal t(80, 24);
        // The view points at the loop variable, so write() must be finished with the byte when it
        // returns; a sequence cut in half has to be held by the terminal itself.
        for (char c : bytes) t.write(std::string_view(&c, 1));
        SCOPED_TRACE("byte by byte");
        check(t);
    }
}

TEST(VtTerminal, AnswersQueriesWithOurOwnReplies) {
    // The full list is compared, so an empty one demands that no reply is sent at all. Cursor
    // reports count from 1: a cursor moved to 3;5 is reported as 3;5.
    const struct {
        const char* input;
        std::vector<std::string> want;
    } cases[] = {
        {"\x1b[c", {"\x1b[?62;22c"}},
        {"\x1b[0c", {"\x1b[?62;22c"}},
        {"\x1b[>c", {"\x1b[>1;10;0c"}},
        {"\x1b[=c", {"\x1bP!|00000000\x1b\\"}},
        {"\x1b[>q", {}},       // no version text
        {"\x1b[18t", {}},      // no size known before the first resize
        {"ab\x1b[3;5H\x1b[6n", {"\x1b[3;5R"}},  // libvterm's own cursor report stays
        {"\x1b[6n\x1b[c", {"\x1b[1;1R", "\x1b[?62;22c"}},  // order kept
        {"\x05", {}},          // ENQ: empty answer-back
    };
    for (const auto& c : cases) {
        // Printed with escapes, since raw control bytes would garble the test log.
        SCOPED_TRACE(testing::PrintToString(std::string(c.input)));
        both_ways(c.input, [&](VtTerminal& t) { EXPECT_EQ(replies(t), c.want); });
    }
}

TEST(VtTerminal, SizeReportsAfterResize) {
    VtTerminal t(80, 24);
    // The last two arguments are the cell's width and height in pixels. The replies put height
    // first: 30 rows of 17 make 510, 100 columns of 8 make 800.
    t.resize(100, 30, 8, 17);
    t.write("\x1b[18t\x1b[16t\x1b[14t");
    EXPECT_EQ(replies(t), (std::vector<std::string>{"\x1b[8;30;100t", "\x1b[6;17;8t", "\x1b[4;510;800t"}));
    EXPECT_EQ(t.cols(), 100);
    EXPECT_EQ(t.rows(), 30);
}

TEST(VtTerminal, TextAroundInterceptedSequencesReachesTheScreen) {
    both_ways("left\x1b[cright\x1b[1mB\x1b[m", [](VtTerminal& t) {
        // The query between "left" and "right" leaves no gap: "right" fills columns 4 to 8 and the
        // bold "B" is column 9.
        EXPECT_EQ(t.row_text(0), "leftrightB");
        auto cells = t.row_cells(0);
        EXPECT_TRUE(cells[9].style.bold);
        EXPECT_FALSE(cells[8].style.bold);
        EXPECT_EQ(t.cursor().col, 10);
    });
}

TEST(VtTerminal, ColoursResolveToRgb) {
    VtTerminal t(80, 24);
    // One cell per letter: palette red, an indexed colour, direct foreground and background in one
    // sequence, everything reset, then four style flags at once.
    t.write("\x1b[31mR\x1b[38;5;196mX\x1b[38;2;1;2;3;48;2;9;8;7mT\x1b[0mD\x1b[7;4;3;9mS");
    auto cells = t.row_cells(0);
    ASSERT_TRUE(cells[0].fg.has_value());
    EXPECT_EQ(*cells[0].fg, t.palette(1));
    // 196 - 16 = 180 = 5 * 36, so red is at its top level and green and blue are at 0.
    EXPECT_EQ(*cells[1].fg, (Rgb{255, 0, 0}));  // 196 in the 6x6x6 cube
    EXPECT_EQ(*cells[2].fg, (Rgb{1, 2, 3}));
    EXPECT_EQ(*cells[2].bg, (Rgb{9, 8, 7}));
    // A default colour is an empty optional, not a concrete value, so whoever draws the cell can
    // choose it.
    EXPECT_FALSE(cells[3].fg.has_value());
    EXPECT_FALSE(cells[3].bg.has_value());
    EXPECT_TRUE(cells[4].style.inverse);
    EXPECT_TRUE(cells[4].style.underline);
    EXPECT_TRUE(cells[4].style.italic);
    EXPECT_TRUE(cells[4].style.strikethrough);
    EXPECT_FALSE(cells[5].fg.has_value());  // blank cells stay default
}

TEST(VtTerminal, WideAndCombiningCharacters) {
    // The literal is split because a hex escape takes in every hex digit that follows, so the
    // letters "a" and "e" would be read as part of the bytes before them. Fed byte by byte, this
    // also cuts characters in the middle of their UTF-8 form.
    both_ways("\xe4\xb8\xad" "a" "e\xcc\x81", [](VtTerminal& t) {  // 中 a e + combining acute
        auto cells = t.row_cells(0);
        EXPECT_EQ(cells[0].width, CellWidth::Wide);
        EXPECT_EQ(cells[0].text(), "\xe4\xb8\xad");
        // The wide character takes columns 0 and 1, the second an empty spacer. The accent joins
        // the "e" in column 3, so the cursor ends at 4.
        EXPECT_EQ(cells[1].width, CellWidth::SpacerTail);
        EXPECT_EQ(cells[1].text(), "");
        EXPECT_EQ(cells[2].text(), "a");
        EXPECT_EQ(cells[3].text(), "e\xcc\x81");
        EXPECT_EQ(t.cursor().col, 4);
    });
}

TEST(VtTerminal, CursorMovesAndErase) {
    VtTerminal t(20, 5);
    // Positions in the sequences count from 1. "x" lands in column 2 of row 1, the erase from
    // column 1 leaves only "h" of "hello", and "y" goes to column 4, with the cursor after it at
    // 5.
    t.write("hello\x1b[2;3Hx\x1b[1;2H\x1b[K\r\n\x1b[5Gy");
    EXPECT_EQ(t.row_text(0), "h");
    EXPECT_EQ(t.row_text(1), "  x y");
    EXPECT_EQ(t.cursor().row, 1);
    EXPECT_EQ(t.cursor().col, 5);
    t.write("\x1b[?25l\x1b[5 q");
    EXPECT_FALSE(t.cursor().visible);
    EXPECT_EQ(t.cursor().style, CursorStyle::Bar);
}

TEST(VtTerminal, AlternateScreenKeepsPrimaryAndScrollback) {
    VtTerminal t(10, 3);
    t.write("one\r\ntwo\r\nthree\r\nfour");
    // Four lines on three rows push "one" out, leaving "two" to "four" on the primary screen.
    ASSERT_EQ(t.scrollback_lines(), 1u);
    t.write("\x1b[?1049h");
    EXPECT_TRUE(t.alt_screen());
    EXPECT_EQ(t.row_text(0), "");
    // Also four lines, so the alternate screen scrolls by one as well.
    t.write("full\r\nscreen\r\napp\r\nscrolls");
    EXPECT_EQ(t.scrollback_lines(), 1u);  // the alternate screen never feeds scrollback
    t.write("\x1b[?1049l");
    EXPECT_FALSE(t.alt_screen());
    EXPECT_EQ(t.row_text(0), "two");
    EXPECT_EQ(t.row_text(2), "four");
}

TEST(VtTerminal, ScrollbackViewport) {
    VtTerminal t(10, 3);
    for (int i = 0; i < 10; ++i) t.write("line" + std::to_string(i) + "\r\n");
    // Screen: line8, line9, empty; scrollback line0..line7.
    EXPECT_EQ(t.scrollback_lines(), 8u);
    EXPECT_TRUE(t.viewport_active());
    // Negative values go back in history. The cursor on the last row then lies two rows below the
    // visible part.
    t.scroll_viewport(-2);
    EXPECT_FALSE(t.viewport_active());
    EXPECT_EQ(t.row_text(0), "line6");
    EXPECT_EQ(t.row_text(1), "line7");
    EXPECT_EQ(t.row_text(2), "line8");
    EXPECT_FALSE(t.cursor().in_viewport);
    // New output keeps a scrolled-back viewport on the same text.
    t.write("more\r\n");
    // The new line moved "line8" into the scrollback, so the distance from the bottom has to grow
    // from 2 to 3 for the text to stand still.
    EXPECT_EQ(t.row_text(0), "line6");
    // Steps beyond the oldest line stop there, and the next step forward counts from that line,
    // not from -100.
    t.scroll_viewport(-100);
    EXPECT_EQ(t.row_text(0), "line0");
    t.scroll_viewport(1);
    EXPECT_EQ(t.row_text(0), "line1");
    t.scroll_to_bottom();
    EXPECT_TRUE(t.viewport_active());
    // After "more" the screen holds "line9", "more" and an empty row.
    EXPECT_EQ(t.row_text(0), "line9");
}

TEST(VtTerminal, ScrollbackKeepsStylesAndComesBackOnGrow) {
    VtTerminal t(10, 2);
    t.write("\x1b[32mgreen\x1b[m\r\n\xe4\xb8\xad\r\nx\r\n");
    // The final line break leaves "x" and an empty row on screen, so the green and the wide line
    // are both in the scrollback.
    ASSERT_EQ(t.scrollback_lines(), 2u);
    t.scroll_viewport(-2);
    auto cells = t.row_cells(0);
    EXPECT_EQ(cells[0].fg, t.palette(2));
    EXPECT_EQ(t.row_cells(1)[0].width, CellWidth::Wide);
    EXPECT_EQ(t.row_cells(1)[1].width, CellWidth::SpacerTail);
    t.scroll_to_bottom();
    t.resize(10, 4, 8, 16);  // taller: libvterm pulls lines back from our store
    // Lines that return to the screen must leave the scrollback, or they would appear twice.
    EXPECT_EQ(t.scrollback_lines(), 0u);
    EXPECT_EQ(t.row_text(0), "green");
    EXPECT_EQ(t.row_cells(0)[0].fg, t.palette(2));
    EXPECT_EQ(t.row_cells(1)[0].width, CellWidth::Wide);
}

TEST(VtTerminal, ScrollbackStaysWithinItsByteBudget) {
    VtTerminal t(80, 5, 64 * 1024);
    const std::string line(80, 'x');
    // The text alone comes to 400,000 bytes against a budget of 65,536, so lines must be dropped;
    // the lower bound of 10 catches a store that drops nearly everything.
    for (int i = 0; i < 5000; ++i) t.write(line + "\r\n");
    EXPECT_LE(t.scrollback_bytes(), 64u * 1024);
    EXPECT_GT(t.scrollback_lines(), 10u);
    EXPECT_LT(t.scrollback_lines(), 5000u);
    t.scroll_viewport(-1'000'000);
    // The huge step is held to the number of lines kept, and the top one must still be complete.
    EXPECT_EQ(t.viewport_offset(), t.scrollback_lines());
    EXPECT_EQ(t.row_text(0), line);
}

// Faint (SGR 2) and concealed (SGR 8), which libvterm itself drops. Each
// case: the bytes, then the expected faint and concealed flags of the
// cells in row 0, one letter a cell ("-" plain, "f" faint, "c" concealed,
// "b" both).
TEST(VtTerminal, FaintAndConcealedTextIsKeptPerCell) {
    // Parameters act from left to right, so "0;2" ends faint and "2;0" ends plain. In
    // "38;2;1;2;3;2" the colour uses up everything to the 3, and only the last 2 means faint.
    const struct {
        std::string input;
        std::string want;
    } cases[] = {
        {"a\x1b[2mb\x1b[22mc", "-f-"},
        {"a\x1b[8mb\x1b[28mc", "-c-"},
        {"\x1b[2;8ma\x1b[0mb\x1b[8;2mc\x1b[mD", "b-b-"},
        {"\x1b[2ma\x1b[8mb\x1b[22mc\x1b[28md", "fbc-"},
        {"\x1b[0;2ma\x1b[2;0mb", "f-"},
        // Colour values are no attributes.
        {"\x1b[38;5;2ma\x1b[48;5;8mb\x1b[38;2;2;8;2mc\x1b[38:5:2md", "----"},
        {"\x1b[38;2;1;2;3;2ma", "f"},
        // A font a program picks does not stand for either.
        {"\x1b[11ma\x1b[13mb\x1b[2;12mc\x1b[12;2md", "--ff"},
        // Saved and restored with the cursor, like the rest of the pen.
        {"\x1b[2m\x1b" "7\x1b[0m\x1b" "8a\x1b[0mb", "f-"},
        {"\x1b[1;2ma\x1b[22mb", "f-"},
    };
    auto flags = [](const VtTerminal& t, std::size_t n) {
        std::string out;
        const auto cells = t.row_cells(0);
        for (std::size_t i = 0; i < n; ++i) {
            const CellStyle& s = cells[i].style;
            // Tests for both flags first; otherwise a cell that has both would be reported as
            // faint only.
            out += s.faint && s.invisible ? 'b' : s.faint ? 'f' : s.invisible ? 'c' : '-';
        }
        return out;
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        both_ways(c.input, [&](VtTerminal& t) {
            EXPECT_EQ(flags(t, c.want.size()), c.want);
            EXPECT_EQ(t.row_text(0).size(), c.want.size());  // every letter reached the screen
        });
    }
    {
        VtTerminal t(80, 24);
        t.write("\x1b[1;2ma\x1b[22mb");
        EXPECT_TRUE(t.row_cells(0)[0].style.bold);
        EXPECT_FALSE(t.row_cells(0)[1].style.bold);  // 22 still ends bold
    }
    // Through the scrollback and back.
    VtTerminal t(10, 2);
    // The reset before the space keeps that cell plain, hence the dash in the middle of the
    // expected flags.
    t.write("\x1b[2mdim\x1b[0m \x1b[8mhid\x1b[0m\r\nx\r\ny");
    ASSERT_EQ(t.scrollback_lines(), 1u);
    t.scroll_viewport(-1);
    EXPECT_EQ(flags(t, 7), "fff-ccc");
    t.scroll_to_bottom();
    t.resize(10, 3, 8, 16);
    // Concealed letters are still part of the row's text; only the cell's flag marks them.
    EXPECT_EQ(t.row_text(0), "dim hid");
    EXPECT_EQ(flags(t, 7), "fff-ccc");
}

TEST(VtTerminal, CursorColourFollowsThePrograms) {
    const Rgb fallback{0x8b, 0x9b, 0xff};
    // Short "#" digits fill the high half (#abc gives a0 b0 c0), while short "rgb:" digits are
    // scaled (f/8/0 gives ff 88 00). Longer values keep their top two digits: 1234 gives 12. Forms
    // that are not understood, such as four digits after "#" or a colour name, leave the earlier
    // colour in place.
    const struct {
        std::string input;
        std::optional<Rgb> want;
    } cases[] = {
        {"", fallback},
        {"\x1b]12;#ff0000\x07", Rgb{0xff, 0, 0}},
        {"\x1b]12;#0080Ff\x1b\\", Rgb{0, 0x80, 0xff}},
        {"\x1b]12;#abc\x07", Rgb{0xa0, 0xb0, 0xc0}},
        {"\x1b]12;#123456789abc\x07", Rgb{0x12, 0x56, 0x9a}},
        {"\x1b]12;rgb:ff/80/0\x07", Rgb{0xff, 0x80, 0}},
        {"\x1b]12;rgb:ffff/8000/0000\x07", Rgb{0xff, 0x80, 0}},
        {"\x1b]12;rgb:f/8/0;#00ff00\x07", Rgb{0xff, 0x88, 0}},  // the first colour only
        {"\x1b]12;#ff0000\x07\x1b]12;?\x07", Rgb{0xff, 0, 0}},  // a query changes nothing
        {"\x1b]12;#ff0000\x07\x1b]12;#ff00\x07\x1b]12;rgb:1/2\x07\x1b]12;red\x07", Rgb{0xff, 0, 0}},
        {"\x1b]12;#ff0000\x07\x1b]112\x07", fallback},
        {"\x1b]12;#ff0000\x07\x1b]112\x1b\\", fallback},
        {"\x1b]12;#ff0000\x07\x1b]112;\x07", fallback},
        {"\x1b]12;#ff0000\x07\x1b" "c", fallback},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        both_ways(c.input + "after", [&](VtTerminal& t) {
            // Set after the bytes are written, so this also shows that a later default does not
            // replace the program's colour.
            t.set_default_cursor_color(fallback);
            EXPECT_EQ(t.cursor_color(), c.want);
            // Text right behind the sequence must be printed, which shows that the terminator was
            // found and nothing after it was swallowed.
            EXPECT_EQ(t.row_text(0), "after");
        });
    }
    VtTerminal t(80, 24);
    // Without a default and without a program's choice there is no colour at all, and a full reset
    // returns to that state.
    EXPECT_EQ(t.cursor_color(), std::nullopt);
    t.write("\x1b]12;#102030\x07");
    EXPECT_EQ(t.cursor_color(), (Rgb{0x10, 0x20, 0x30}));
    t.full_reset();
    EXPECT_EQ(t.cursor_color(), std::nullopt);
}

TEST(VtTerminal, ModesTracked) {
    both_ways("\x1b[?2004h\x1b[?1h\x1b[?1002h", [](VtTerminal& t) {
        EXPECT_TRUE(t.bracketed_paste());
        EXPECT_TRUE(t.cursor_keys_application());
        EXPECT_EQ(t.mouse_mode(), MouseMode::Drag);
    });
    // One sequence may set several modes; switching one of them off must leave the other on.
    both_ways("\x1b[?1;2004h\x1b[?2004l", [](VtTerminal& t) {
        EXPECT_FALSE(t.bracketed_paste());
        EXPECT_TRUE(t.cursor_keys_application());
    });
    both_ways("\x1b[?2004h\x1b" "c", [](VtTerminal& t) { EXPECT_FALSE(t.bracketed_paste()); });
}

TEST(VtTerminal, TitleAndBell) {
    VtTerminal t(80, 24);
    // The first BEL ends the title sequence, and only the second one rings.
    t.write("\x1b]2;build: ok\x07\x07");
    EXPECT_EQ(t.title(), "build: ok");
    auto reqs = t.take_requests();
    ASSERT_EQ(reqs.size(), 2u);
    EXPECT_EQ(std::get<request::TitleChanged>(reqs[0]).title, "build: ok");
    EXPECT_TRUE(std::holds_alternative<request::Bell>(reqs[1]));
    // Taking the requests empties the queue, so nothing is handled twice.
    EXPECT_TRUE(t.take_requests().empty());
}

TEST(VtTerminal, ClipboardWrites) {
    // The selection name may be empty. The oversized payload decodes to three quarters of its
    // length, 1.5 times the limit, so it is too long before and after decoding.
    const struct {
        std::string input;
        std::optional<std::string> want;
    } cases[] = {
        {"\x1b]52;c;aGVsbG8=\x07", "hello"},
        {"\x1b]52;c;aGVsbG8=\x1b\\", "hello"},
        {"\x1b]52;;d29ybGQ=\x07", "world"},
        {"\x1b]52;c;?\x07", std::nullopt},          // reads are not answered
        {"\x1b]52;c;not base64!\x07", std::nullopt},
        {"\x1b]52;c;" + std::string(2 * VtTerminal::max_clipboard_bytes, 'Q') + "\x07", std::nullopt},
    };
    for (const auto& c : cases) {
        // Shortened, or the oversized case would flood the log.
        SCOPED_TRACE(c.input.substr(0, 24));
        both_ways(c.input + "after", [&](VtTerminal& t) {
            std::optional<std::string> got;
            for (auto& r : t.take_requests())
                if (auto* w = std::get_if<request::ClipboardWrite>(&r)) got = w->contents.at(0).data;
            EXPECT_EQ(got, c.want);
            EXPECT_EQ(t.row_text(0), "after");  // the payload never reaches the screen
        });
    }
}

TEST(VtTerminal, FullResetClearsScreenScrollbackAndModes) {
    VtTerminal t(10, 2);
    t.write("a\r\nb\r\nc\x1b[?2004h\x1b]2;t\x07");
    // Scrolled back first, so the reset has a viewport to bring down as well as text, mode and
    // title to clear. The grid's size must survive.
    t.scroll_viewport(-1);
    t.full_reset();
    EXPECT_EQ(t.scrollback_lines(), 0u);
    EXPECT_TRUE(t.viewport_active());
    EXPECT_FALSE(t.bracketed_paste());
    EXPECT_EQ(t.title(), "");
    EXPECT_EQ(t.row_text(0), "");
    EXPECT_EQ(t.cursor().col, 0);
    EXPECT_EQ(t.cols(), 10);
}

TEST(VtTerminal, DirtyRows) {
    VtTerminal t(10, 4);
    // Clears what creation marked, so that only the following write counts. Row 0, where the
    // cursor starts, is not checked.
    t.clear_dirty();
    t.write("\x1b[3;1Hz");
    const auto& d = t.dirty_rows();
    EXPECT_FALSE(d[1]);
    EXPECT_TRUE(d[2]);
    EXPECT_FALSE(d[3]);
    t.clear_dirty();
    // The cursor is on the last of four rows, so the line feed scrolls instead of moving down.
    t.write("\x1b[4;1H\n");  // scrolling touches every row
    for (bool row : t.dirty_rows()) EXPECT_TRUE(row);
}


// Memory that runs out stops the program with the creation step under way and
// the error's name; the library cannot go on with a missing block.
TEST(TerminalVtDeathTest, CreationWithoutMemoryStopsWithTheStep) {
    // In this style the child process starts the test program afresh instead of carrying on from a
    // fork, which matters once threads are running.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The source refuses the very first block, so the first creation step is the one named. The
    // next case serves blocks up to 16384 bytes and so fails at a later step.
    EXPECT_DEATH(VtTerminal(80, 24, 1024, [](std::size_t) -> void* { return nullptr; }),
                 "libghostty-vt terminal init: OutOfMemory");
    // The terminal's own blocks are small; the screen's cell buffer is the first large one.
    EXPECT_DEATH(VtTerminal(80, 24, 1024,
                            [](std::size_t size) -> void* { return size > 16384 ? nullptr : std::calloc(1, size); }),
                 "libghostty-vt render state init: OutOfMemory");
    // An injected source that gives memory makes a working terminal.
    VtTerminal t(20, 2, 1024, [](std::size_t size) { return std::calloc(1, size); });
    t.write("ok");
    EXPECT_EQ(t.row_text(0), "ok");
}

TEST(TerminalVt, ErrorNames) {
    // Codes without a name of their own share "InvalidValue", including the positive 1.
    const std::pair<int, const char*> cases[] = {{-1, "OutOfMemory"}, {-3, "OutOfSpace"},  {-5, "IoError"},
                                                 {-6, "LimitExceeded"}, {-7, "Rejected"},  {-8, "Unsupported"},
                                                 {-2, "InvalidValue"}, {-4, "InvalidValue"}, {1, "InvalidValue"}};
    for (const auto& [code, name] : cases) EXPECT_EQ(terminal_error_name(code), name) << code;
}

}  // namespace
}  // namespace kelmo::ui::terminal
