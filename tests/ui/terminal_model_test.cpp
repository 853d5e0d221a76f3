/*
 * Drives a TerminalModel the way a view does, with program output, key presses, mouse and wheel
 * input, and checks what it queues for its owner. Everything bound for the program or the owner
 * comes out as a TerminalEvent through take_events, which empties the queue, so a test that cares
 * about one step drains it beforehand. Redraw requests work in the same way through take_redraw.
 * The clipboard is passed into the calls that need it, which lets a fake record the writes.
 */
#include "ui/terminal/terminal_model.h"

#include <gtest/gtest.h>

namespace kelmo::ui::terminal {
namespace {


// Starts out empty. The write counter reveals a second write of the same text, which comparing
// contents alone would miss.
struct FakeClipboard : TerminalClipboard {
    std::optional<std::string> text;
    int writes = 0;
    std::optional<std::string> read_text() override { return text; }
    void write_text(const std::string& t) override {
        text = t;
        ++writes;
    }
};

TerminalEvent input(std::string bytes) { return TerminalEvent::input(std::move(bytes)); }

// GoogleTest builds a new fixture for each test, so model and clipboard start out fresh every
// time.
struct Term : testing::Test {
    TerminalModel m;
    FakeClipboard clip;

    // Refreshing the row text after the feed lets selection tests work on the text just written.
    // Tests that look at events or modes alone may call the model's own feed instead.
    void feed(std::string_view bytes) {
        m.feed(bytes, clip);
        m.refresh_rows_text();  // what a frame does
    }
    // The letters in mods stand for control, alt, shift and platform, in any order: "cs" is ctrl
    // with shift. Leaving out the text models a press that types nothing.
    TerminalKeyDown key(std::string name, std::optional<std::string> text = std::nullopt, std::string mods = "") {
        TerminalKeyDown k;
        k.name = std::move(name);
        k.text = std::move(text);
        k.control = mods.find('c') != std::string::npos;
        k.alt = mods.find('a') != std::string::npos;
        k.shift = mods.find('s') != std::string::npos;
        k.platform = mods.find('p') != std::string::npos;
        return k;
    }
    // Position of a cell's centre in the default layout.
    float x(int col) const { return (static_cast<float>(col) + 0.5f) * 7.2f; }
    // Half a cell is added so that rounding cannot push the point into a neighbour: y(2) is 2.5 *
    // 17.4 = 43.5 px, well within 34.8 to 52.2.
    float y(int row) const { return (static_cast<float>(row) + 0.5f) * 17.4f; }
};

TEST_F(Term, FeedAnswersQueriesAndEmptyFeedDoesNothing) {
    m.feed("", clip);
    // An empty feed must not ask for a repaint, as nothing can have changed.
    EXPECT_FALSE(m.take_redraw());
    EXPECT_TRUE(m.take_events().empty());
    m.feed("\x1b[c", clip);
    EXPECT_TRUE(m.take_redraw());
    // The reply to a device query goes out as an input event, the same route that typed keys take
    // to the program.
    EXPECT_EQ(m.take_events(), std::vector<TerminalEvent>{input("\x1b[?62;22c")});
}

// Requests the terminal queued outside a feed (written straight to it here,
// as a resize or a reset may) wait for the next feed, around the owner's own
// text, in order; the queries in that text are never answered.
TEST_F(Term, OwnTextKeepsEarlierRequestsForTheNextFeed) {
    // Three kinds of query are used so that their replies can be told apart: the secondary one
    // goes in before the owner's text, the tertiary one after it, and the primary one appears
    // inside that text and again in the final feed.
    m.vt().write("\x1b[>c");
    m.write_own("\x1b[c\x1b[38;2;142;142;148mStarting a debug pod on node-a\u2026\x1b[0m\r\n");
    m.vt().write("\x1b[=c");
    m.write_own("\x1b[c");
    EXPECT_TRUE(m.take_events().empty()) << "nothing is answered before the feed";
    feed("\x1b[c");
    // Exactly three replies in the order of asking. The two primary queries inside the owner's
    // text leave no trace; a fourth entry would mean the program received an answer it never asked
    // for.
    EXPECT_EQ(m.take_events(),
              (std::vector<TerminalEvent>{input("\x1b[>1;10;0c"), input("\x1bP!|00000000\x1b\\"), input("\x1b[?62;22c")}));
    feed("x");
    EXPECT_TRUE(m.take_events().empty()) << "each is handled once";
}

TEST_F(Term, ProgramClipboardWritesNeedFocusAndAreAnnounced) {
    // Written without focus, this request is dropped and not kept for later: gaining focus and
    // repeating it gives a total of one write at the end.
    m.feed("\x1b]52;c;aGVsbG8=\x07", clip);
    EXPECT_EQ(clip.writes, 0);
    EXPECT_TRUE(m.take_events().empty());
    m.set_focused(true);
    m.feed("\x1b]52;c;aGVsbG8=\x07", clip);
    EXPECT_EQ(clip.text, "hello");
    EXPECT_EQ(m.take_events(), (std::vector<TerminalEvent>{TerminalEvent::clipboard_written("hello")}));
    m.feed("\x1b]52;c;/w==\x07", clip);  // 0xFF: not UTF-8
    // A payload that is refused leaves the previous contents alone and does not reach the
    // clipboard at all, as the write count confirms.
    EXPECT_EQ(clip.text, "hello");
    EXPECT_EQ(clip.writes, 1);
}

TEST_F(Term, FontSizeClampsAndIgnoresSameValue) {
    // Sizes are held within 9 to 24, so 8 is raised and 30 is lowered.
    m.set_font_px(8);
    EXPECT_EQ(m.font_px(), 9.0f);
    m.set_font_px(30);
    EXPECT_EQ(m.font_px(), 24.0f);
    // Drops the redraw flag raised by the earlier changes; otherwise the check below could not
    // tell whether setting 24 again had caused one.
    m.take_redraw();
    m.set_font_px(24);
    EXPECT_FALSE(m.take_redraw());
}

TEST_F(Term, ResizeEmitsOnceAndClearsSelection) {
    // The model already starts at 80 by 24, so no event is due.
    m.apply_resize(80, 24, 7, 17);
    EXPECT_TRUE(m.take_events().empty());
    m.apply_resize(3, 2, 7, 17);  // raised to the minimum grid
    EXPECT_EQ(m.take_events(), (std::vector<TerminalEvent>{TerminalEvent::resize(10, 4)}));
    feed("hello");
    // Three clicks select the row, giving the resize a selection to clear.
    m.on_mouse_down(x(0), y(0), 3);
    m.apply_resize(100, 30, 8, 18);
    EXPECT_EQ(m.take_events(), (std::vector<TerminalEvent>{TerminalEvent::resize(100, 30)}));
    EXPECT_EQ(m.selection_state(), SelectionState::None);
    EXPECT_EQ(m.vt().cols(), 100);
    // Asks the emulator itself for its size, which shows that it was resized along with the model.
    // The reply lists rows before columns (30;100), the reverse of the resize event's order.
    m.feed("\x1b[18t", clip);
    EXPECT_EQ(m.take_events(), std::vector<TerminalEvent>{input("\x1b[8;30;100t")});
}

TEST_F(Term, ResetKeepsGridAndFont) {
    m.apply_resize(90, 20, 7, 17);
    m.set_font_px(14);
    // Leaves behind text and a program mode, bracketed paste, for the reset to remove.
    feed("text\x1b[?2004h");
    m.reset();
    EXPECT_EQ(m.cols(), 90);
    EXPECT_EQ(m.rows(), 20);
    EXPECT_EQ(m.font_px(), 14.0f);
    // The row text is empty until it is refreshed again, so code that runs right after a reset
    // must not index into it.
    EXPECT_TRUE(m.rows_text().empty());
    EXPECT_FALSE(m.vt().bracketed_paste());
}

TEST_F(Term, KeysToBytes) {
    // The text decides when there is some: ctrl with alt and "@" sends "@" with no ESC and no
    // control code, which AltGr layouts depend on. Keys without text go through the encoder.
    const struct {
        TerminalKeyDown key;
        std::optional<std::string> want;  // nullopt: not consumed
    } cases[] = {
        {key("c", std::nullopt, "c"), "\x03"},
        {key("C", std::nullopt, "c"), "\x03"},  // names are lower-cased first
        {key("a", "a"), "a"},
        {key("a", "A", "s"), "A"},
        {key("enter"), "\r"},
        {key("up"), "\x1b[A"},
        {key("f5"), "\x1b[15~"},
        {key("x", "x", "a"), "\x1bx"},
        {key("e", "\xc3\xa9", "a"), "\xc3\xa9"},  // non-ASCII text with alt: no ESC
        {key("q", "@", "ca"), "@"},                // AltGr+Q on a German layout
        {key("space"), " "},
        {key("space", std::nullopt, "a"), "\x1b "},
        {key("audiovolumeup"), std::nullopt},
        {key("1", std::nullopt, "c"), std::nullopt},  // no control code: left to key bindings
        {key("\xc3\xa9", "\xc3\xa9"), "\xc3\xa9"},     // a key outside the table types its text
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key.name);
        // Each case gets its own model, so neither events nor state can carry over from one key to
        // the next.
        TerminalModel fresh;
        const bool consumed = fresh.on_key_down(c.key, clip);
        EXPECT_EQ(consumed, c.want.has_value());
        auto events = fresh.take_events();
        if (c.want) {
            EXPECT_EQ(events, std::vector<TerminalEvent>{input(*c.want)});
        } else {
            // A key that is not consumed must not send anything either, or it would act twice:
            // once in the program and once as a key binding.
            EXPECT_TRUE(events.empty());
        }
    }
}

TEST_F(Term, ApplicationCursorKeysFollowTheProgram) {
    // The program turns on application cursor keys through its output, which changes how later
    // arrow keys are encoded: ESC O D here instead of ESC [ D.
    feed("\x1b[?1h");
    m.take_events();
    m.on_key_down(key("left"), clip);
    EXPECT_EQ(m.take_events(), std::vector<TerminalEvent>{input("\x1bOD")});
}

TEST_F(Term, CtrlCCopiesASelectionInsteadOfInterrupting) {
    feed("echo hello");
    // A double click on column 5, the "h", selects the word up to the end of "hello".
    m.on_mouse_down(x(5), y(0), 2);
    EXPECT_TRUE(m.on_key_down(key("c", std::nullopt, "c"), clip));
    EXPECT_EQ(clip.text, "hello");
    // The copied event is the whole list, so no 0x03 reached the program. With the selection
    // cleared afterwards, the next Ctrl+C is free to interrupt.
    EXPECT_EQ(m.take_events(), std::vector<TerminalEvent>{TerminalEvent::copied()});
    EXPECT_EQ(m.selection_state(), SelectionState::None);
    // Ctrl+Shift+C without a selection: consumed, nothing sent or copied.
    EXPECT_TRUE(m.on_key_down(key("c", std::nullopt, "cs"), clip));
    EXPECT_TRUE(m.take_events().empty());
    EXPECT_EQ(clip.writes, 1);
}

TEST_F(Term, Paste) {
    EXPECT_TRUE(m.on_key_down(key("v", std::nullopt, "c"), clip));  // empty clipboard: consumed, nothing sent
    EXPECT_TRUE(m.take_events().empty());
    // Line breaks follow the paste mode the program has chosen: CR in the first paste, LF between
    // brackets in the second.
    clip.text = "ls\npwd";
    m.on_key_down(key("v", std::nullopt, "c"), clip);
    EXPECT_EQ(m.take_events(), std::vector<TerminalEvent>{input("ls\rpwd")});
    feed("\x1b[?2004h");
    m.take_events();
    // Shift+Insert pastes just as Ctrl+V does.
    m.on_key_down(key("insert", std::nullopt, "s"), clip);
    EXPECT_EQ(m.take_events(), std::vector<TerminalEvent>{input("\x1b[200~ls\npwd\x1b[201~")});
}

TEST_F(Term, ShiftPageUpScrollsHalfAScreenAndTypingReturnsToTheBottom) {
    for (int i = 0; i < 100; ++i) feed("line " + std::to_string(i) + "\r\n");
    feed("$ ");
    m.on_mouse_down(x(0), y(0), 3);
    EXPECT_TRUE(m.on_key_down(key("pageup", std::nullopt, "s"), clip));
    // Half of the 24 rows is 12.
    EXPECT_EQ(m.vt().viewport_offset(), 12u);
    EXPECT_TRUE(m.scrolled_back());
    EXPECT_EQ(m.selection_state(), SelectionState::Done);  // the selection stays
    feed("more output\r\n");
    // New output must not pull a reader back down; typing, tested next, does.
    EXPECT_TRUE(m.scrolled_back());
    m.on_key_down(key("a", "a"), clip);
    EXPECT_FALSE(m.scrolled_back());
    EXPECT_TRUE(m.vt().viewport_active());

    m.apply_resize(80, 5, 7, 17);
    m.on_key_down(key("pageup", std::nullopt, "s"), clip);
    // Half of 5 rows rounds down to 2.
    EXPECT_EQ(m.vt().viewport_offset(), 2u);
}

TEST_F(Term, Wheel) {
    for (int i = 0; i < 50; ++i) feed("line\r\n");
    m.on_mouse_down(x(0), y(0), 3);
    // The flag tells pixels (false) from lines (true). Ten pixels are less than a 17.4 px row, so
    // nothing moves yet, but the amount is kept and added to the next event.
    m.on_scroll_wheel(10, false);
    EXPECT_TRUE(m.vt().viewport_active());
    EXPECT_EQ(m.selection_state(), SelectionState::Done);
    m.on_scroll_wheel(10, false);  // 20 px over 17.4 px cells: one row
    EXPECT_EQ(m.vt().viewport_offset(), 1u);
    // The wheel clears the selection once the view really moves, whereas Shift+PageUp leaves it in
    // place.
    EXPECT_EQ(m.selection_state(), SelectionState::None);
    m.on_scroll_wheel(3, true);
    // Three lines on top of the one already scrolled make 4.
    EXPECT_EQ(m.vt().viewport_offset(), 4u);
    // Scrolling further down than there is history stops at the bottom.
    m.on_scroll_wheel(-100, true);
    EXPECT_FALSE(m.scrolled_back());
}

TEST_F(Term, SelectionByDragAndClicks) {
    // Rows with a path, with double-width characters and trailing blanks, and with plain words.
    // The path fills columns 4 to 24 of row 0.
    feed("ab  /usr/local-1.2/bin.sh   x\r\n\xe4\xb8\xad\xe6\x96\x87 ok   \r\nthird row here");
    // A click without a drag leaves no selection.
    m.on_mouse_down(x(1), y(0), 1);
    EXPECT_EQ(m.selection_state(), SelectionState::Dragging);
    m.on_mouse_up();
    EXPECT_EQ(m.selection_state(), SelectionState::None);

    // Two clicks select the run of similar cells under the pointer and three select the row.
    // Column 3 of row 1 is the second half of a wide character, which must not upset the
    // selection, and that row's trailing blanks are left out of the text.
    const struct {
        int col, row, clicks;
        std::optional<std::string> want;
    } clicks[] = {
        {8, 0, 2, "/usr/local-1.2/bin.sh"},
        {2, 0, 2, std::nullopt},  // the run of blanks copies as nothing
        {3, 1, 3, "\xe4\xb8\xad\xe6\x96\x87 ok"},
        {7, 2, 2, "row"},
    };
    for (const auto& c : clicks) {
        SCOPED_TRACE(c.col);
        m.on_mouse_down(x(c.col), y(c.row), c.clicks);
        EXPECT_EQ(m.selection_text(), c.want);
    }

    // Drag from the middle of row 0 to the middle of row 2.
    m.on_mouse_down(x(23), y(0), 1);
    // Both end cells belong to the selection: it runs from the "s" in column 23 to the "d" in
    // column 4 of row 2. Rows are joined with LF, and blanks at the end of a row are trimmed.
    m.on_mouse_move(x(4), y(2), true);
    m.on_mouse_up();
    EXPECT_EQ(m.selection_state(), SelectionState::Done);
    EXPECT_EQ(m.selection_text(), "sh   x\n\xe4\xb8\xad\xe6\x96\x87 ok\nthird");
    EXPECT_TRUE(m.copy_selection(clip));
    EXPECT_EQ(m.take_events(), std::vector<TerminalEvent>{TerminalEvent::copied()});

    // Dragging into the margin below the last row keeps the head on it.
    m.on_mouse_down(x(0), y(23), 1);
    m.on_mouse_move(x(3), 10000, true);
    // The column still follows the pointer while the row is held at 23, the last one.
    EXPECT_EQ(m.head(), (CellPos{3, 23}));
    // Released outside the view: the next move without the button ends it.
    m.on_mouse_move(x(4), y(23), false);
    EXPECT_EQ(m.selection_state(), SelectionState::Done);
}

TEST(TerminalWordChars, Classes) {
    for (const char* yes : {"a", "Z", "7", "-", ".", "/", ":", "_", "~", "\xc3\xa9", "\xe4\xb8\xad",
                            "\xe0\xb8\xb1"})  // a Thai vowel sign: Alphabetic, though a mark
        EXPECT_TRUE(is_word_char(yes)) << yes;
    // The empty string has to be refused without reading a character from it; it is what the
    // second cell of a wide character contains.
    for (const char* no : {"", " ", "\"", "(", "|", "@"}) EXPECT_FALSE(is_word_char(no)) << no;
}

}  // namespace
}  // namespace kelmo::ui::terminal
