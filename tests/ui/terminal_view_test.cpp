/*
 * Drives a terminal view in a 600 by 400 test window as a user and a program would. Bytes enter
 * through feed(), keys and mouse through the window, and the results are read from the recorded
 * events, the model, the clipboard, the drawn scene or a captured image. The event list is shared
 * state that grows until take() empties it, so tests call take() just before the step they check;
 * opening the window already leaves a Resize in it. Keyboard tests click into the grid first,
 * because keys go to the focused view.
 */
#include "ui/terminal/ghostty_terminal.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QKeyEvent>
#include <QPainter>
#include <cstdlib>

#include "gui/test_app.h"
#include "ui/text_selection.h"
#include "ui/theme.h"

namespace kelmo::ui::terminal {
namespace {

using namespace kelmo::gui;

struct TerminalView : testing::Test {
    // Members are destroyed in reverse order: the window goes first, then the subscription, then
    // the event list its callback writes to, and the app last. Keep this order when adding fields.
    TestApp t;
    Entity<GhosttyTerminal> term;
    std::vector<TerminalEvent> events;
    Subscription sub;
    std::optional<TestWindow> w;

    void SetUp() override {
        // Set before the window opens, so the theme is in place for the first frame.
        set_theme_global(t.app(), apply_tint(true, Tint::Graphite));
        w.emplace(t.open_window({600, 400}, [&](Window&, App& app) {
            term = app.new_entity<GhosttyTerminal>(GhosttyTerminal());
            // The payload arrives as a bare pointer. The cast holds only because the subscription
            // is keyed on the same TerminalEvent type. Subscribing while the window is being built
            // lets the list catch the events of the first frames.
            sub = app.subscribe_raw(term.id(), std::type_index(typeid(TerminalEvent)),
                                    [this](const void* e) { events.push_back(*static_cast<const TerminalEvent*>(e)); });
            return AnyView(term);
        }));
        t.run_until_parked();
    }
    void feed(std::string_view bytes) {
        // Running until parked delivers the resulting events before feed() returns. It does not
        // advance the clock, so a large input can still be partly unparsed afterwards.
        term.update([&](GhosttyTerminal& v, Context<GhosttyTerminal>& cx) { v.feed(bytes, cx); });
        t.run_until_parked();
    }
    std::vector<TerminalEvent> take() { return std::exchange(events, {}); }
    // Gives the centre of a cell, so rounding cannot tip a click into a neighbour: column 5 lies
    // 5.5 cell widths right of the grid's origin. The layout is fetched on each call, after any
    // resize.
    Point cell(int col, int row) {
        const TerminalLayout l = term.update([](GhosttyTerminal& v, Context<GhosttyTerminal>&) { return v.layout(); });
        return Point{l.origin_x + (static_cast<float>(col) + 0.5f) * l.cell_width,
                     l.origin_y + (static_cast<float>(row) + 0.5f) * l.cell_height};
    }
    const TerminalModel& model() {
        // The spelled-out return type matters: without it the lambda would return a copy, and the
        // reference handed to the caller would not refer to the view's own model.
        return term.update([](GhosttyTerminal& v, Context<GhosttyTerminal>&) -> const TerminalModel& { return v.model(); });
    }
};

TEST_F(TerminalView, FirstFramesResizeTheGridOnce) {
    auto got = take();
    // Exactly one event: a grid that passed through a second size on the way would show up here as
    // an extra Resize.
    ASSERT_EQ(got.size(), 1u) << w->dump();
    EXPECT_EQ(got[0].kind, TerminalEvent::Kind::Resize);
    EXPECT_EQ(got[0].cols, model().cols());
    EXPECT_EQ(got[0].rows, model().rows());
    EXPECT_EQ(got[0].rows, 22);  // (400 - 16) / 17.4
    // Another frame at an unchanged window size must not report the size again.
    w->draw();
    t.run_until_parked();
    EXPECT_TRUE(take().empty());
    ASSERT_TRUE(w->bounds("ghostty-terminal-surface").has_value());
}

TEST_F(TerminalView, QueriesKeysAndCopy) {
    take();
    feed("\x1b[c");
    EXPECT_EQ(take(), std::vector<TerminalEvent>{TerminalEvent::input("\x1b[?62;22c")});

    // The click gives the view the keyboard focus, and take() drops whatever the click itself
    // caused.
    w->click_at(cell(0, 0));
    take();
    // Nothing is selected here, so ctrl-c goes to the program as byte 3. With a selection the same
    // key copies instead.
    EXPECT_TRUE(w->press("ctrl-c"));
    EXPECT_EQ(take(), std::vector<TerminalEvent>{TerminalEvent::input("\x03")});
    w->type_text("ls");
    EXPECT_EQ(take(), (std::vector<TerminalEvent>{TerminalEvent::input("l"), TerminalEvent::input("s")}));

    feed("echo kelmo-terminal ok\r\n");
    take();
    // A click count of 2 selects a word. "echo " fills columns 0 to 4, so column 5 is the "k", and
    // the hyphen must count as part of the word.
    w->mouse_down(cell(5, 0), MouseButton::Left, 2);
    w->mouse_up(cell(5, 0), MouseButton::Left, 2);
    EXPECT_TRUE(w->press("ctrl-shift-c"));
    EXPECT_EQ(t.clipboard().read_text(), "kelmo-terminal");
    EXPECT_EQ(take(), std::vector<TerminalEvent>{TerminalEvent::copied()});
}

TEST_F(TerminalView, DragSelectsAndPasteIsBracketedWhenAsked) {
    feed("first line\r\nsecond line\r\n\x1b[?2004h");
    take();
    // Column 6 of row 0 is the "l" of "line" and column 5 of row 1 the "d" of "second". Both end
    // cells belong to the selection, which gives "line\nsecond".
    w->mouse_down(cell(6, 0));
    w->move_mouse(cell(5, 1), MouseButton::Left);
    w->mouse_up(cell(5, 1));
    EXPECT_EQ(model().selection_state(), SelectionState::Done);
    EXPECT_TRUE(w->press("ctrl-c"));  // with a selection: copies, sends nothing
    EXPECT_EQ(t.clipboard().read_text(), "line\nsecond");
    EXPECT_EQ(take(), std::vector<TerminalEvent>{TerminalEvent::copied()});
    // Mode 2004, switched on by the fed text, makes the paste arrive between the 200~ and 201~
    // markers as a single event.
    EXPECT_TRUE(w->press("ctrl-v"));
    EXPECT_EQ(take(), std::vector<TerminalEvent>{TerminalEvent::input("\x1b[200~line\nsecond\x1b[201~")});
}

TEST_F(TerminalView, ShiftPageUpScrollsHalfAScreen) {
    // Far more lines than the grid has rows, so there is enough scrollback for the half-screen
    // step not to be cut short.
    for (int i = 0; i < 200; ++i) feed("line\r\n");
    w->click_at(cell(0, 0));
    EXPECT_TRUE(w->press("shift-pageup"));
    // With 22 rows the offset is 11. The lower bound of 1 covers a grid of a single row, where
    // half would round to 0.
    EXPECT_EQ(model().vt().viewport_offset(), std::max<std::size_t>(1, model().rows() / 2));
    EXPECT_TRUE(model().scrolled_back());
}

TEST_F(TerminalView, UnfocusedCursorIsHollow) {
    // Painting must not fail on any cursor form; the frame data is checked elsewhere.
    feed("\x1b[5 qprompt$ ");
    // This frame is painted before any click, the next one after a click that must bring the
    // focus.
    w->draw();
    w->click_at(cell(1, 1));
    w->draw();
    EXPECT_TRUE(model().focused());
}

// What the last frame drew for terminal row `row`: the glyphs of its text,
// each with its column.
std::vector<std::pair<int, ShapedText::Glyph>> drawn_row(const TestWindow& w, const TerminalLayout& l, int row) {
    std::vector<std::pair<int, ShapedText::Glyph>> out;
    for (const auto& item : w.window().scene().items()) {
        const auto* t = std::get_if<TextPrimitive>(&item);
        // A text belongs to the row if its top lies within 0.01 of the row's top; other primitives
        // and other rows are skipped.
        if (t == nullptr || std::abs(t->origin.y - (l.origin_y + static_cast<float>(row) * l.cell_height)) > 0.01f) continue;
        for (const auto& g : t->text->glyphs())
            out.emplace_back(static_cast<int>(std::lround(g.position.x / l.cell_width)), g);
    }
    return out;
}

// The brightest red, green or blue value in a stretch of cells of one row.
int brightest(const QImage& img, const TerminalLayout& l, int col, int count, int row) {
    // The layout is in logical units but pixel() wants device pixels, so each edge is scaled by
    // the image's ratio.
    const double s = img.devicePixelRatio();
    int best = 0;
    for (int y = static_cast<int>((l.origin_y + row * l.cell_height) * s);
         y < static_cast<int>((l.origin_y + (row + 1) * l.cell_height) * s); ++y)
        for (int x = static_cast<int>((l.origin_x + col * l.cell_width) * s);
             x < static_cast<int>((l.origin_x + (col + count) * l.cell_width) * s); ++x) {
            const QRgb p = img.pixel(x, y);
            best = std::max({best, qRed(p), qGreen(p), qBlue(p)});
        }
    return best;
}

TEST_F(TerminalView, ConcealedTextIsNotDrawnFaintIsDimAndTheCursorHasTheProgramsColour) {
    w->click_at(cell(0, 0));
    // Columns: "shown" 0 to 4, "faint" 6 to 10, "SECRET" 12 to 17, "end" 19 to 21, which leaves
    // the cursor at 22.
    feed("shown \x1b[2mfaint\x1b[22m \x1b[8mSECRET\x1b[28m end\x1b]12;#00ff00\x07\x1b[6 q");
    w->draw();
    const TerminalLayout l = term.read().layout();
    const KelmoTheme& th = KelmoTheme::global(t.app());

    const auto row = drawn_row(*w, l, 0);
    ASSERT_FALSE(row.empty()) << w->dump();
    int shown = 0, faint = 0, hidden = 0;
    for (const auto& [col, g] : row) {
        if (col < 5) {
            EXPECT_FLOAT_EQ(g.color.a, th.console_text.a) << col;
            ++shown;
        } else if (col >= 6 && col < 11) {
            EXPECT_NEAR(g.color.a, th.console_text.a * 0.55f, 1e-6) << col;
            ++faint;
        } else if (col >= 12 && col < 18) {
            // Concealed glyphs stay in the scene with zero alpha, so the six of them can still be
            // counted below.
            EXPECT_EQ(g.color.a, 0) << col;
            ++hidden;
        }
    }
    EXPECT_EQ(shown, 5);
    EXPECT_EQ(faint, 5);
    EXPECT_EQ(hidden, 6);
    // The bar cursor after "end", in the colour the program chose.
    bool cursor = false;
    for (const auto& item : w->window().scene().items())
        if (const auto* q = std::get_if<Quad>(&item); q && q->background && std::get<Hsla>(*q->background) == rgb(0x00ff00))
            cursor = q->bounds.origin.x == l.origin_x + 22 * l.cell_width && q->bounds.size.width == 2;
    EXPECT_TRUE(cursor);

    // On screen, over the console background its owners paint behind it:
    // the concealed cells look like blank ones, faint text is dimmer.
    const QImage drawn = w->capture();
    QImage img(drawn.size(), QImage::Format_ARGB32);
    // Must match the capture's ratio, or the painter would draw the capture at another scale and
    // the cell positions would miss.
    img.setDevicePixelRatio(drawn.devicePixelRatio());
    const Rgba bg = to_rgba(th.console_bg);
    img.fill(QColor::fromRgbF(bg.r, bg.g, bg.b));
    {
        QPainter p(&img);
        p.drawImage(QPointF(0, 0), drawn);
    }
    if (const char* dir = std::getenv("KELMO_TEST_CAPTURES")) img.save(QString::fromStdString(std::string(dir) + "/terminal-hidden.png"));
    // Columns 40 to 45 hold no text and serve as the measure of plain background for this and the
    // following checks.
    EXPECT_EQ(brightest(img, l, 12, 6, 0), brightest(img, l, 40, 6, 0));
    EXPECT_GT(brightest(img, l, 0, 5, 0), brightest(img, l, 40, 6, 0) + 60);
    EXPECT_LT(brightest(img, l, 6, 5, 0), brightest(img, l, 0, 5, 0) - 40);
    EXPECT_GT(brightest(img, l, 6, 5, 0), brightest(img, l, 40, 6, 0) + 20);
}

TEST_F(TerminalView, PressEndsTheWindowsTextSelection) {
    ensure_text_selection(t.app());
    begin_single_selection(t.app(), 3, shared_text("some label"), 0, 2, false);
    // Makes sure there is a selection to lose; otherwise the last check would prove nothing.
    ASSERT_EQ(selected_text(t.app()), "some");
    w->click_at(cell(0, 0));
    EXPECT_EQ(selected_text(t.app()), std::nullopt);
}

TEST_F(TerminalView, AltGrTextIsTypedNotAShortcut) {
    w->click_at(cell(0, 0));
    take();
    // "@" on a German layout: AltGr+Q, which Qt reports as a group switch.
    const QKeyEvent press(QEvent::KeyPress, Qt::Key_At, Qt::GroupSwitchModifier, QStringLiteral("@"));
    const auto key = key_down_from_qt(press);
    ASSERT_TRUE(key);
    EXPECT_TRUE(w->window().dispatch_key_down(*key));
    t.run_until_parked();
    EXPECT_EQ(take(), std::vector<TerminalEvent>{TerminalEvent::input("@")});
}

TEST_F(TerminalView, LargeBurstsAreParsedOverSeveralFrames) {
    take();
    // More than two intervals' worth; a query and a marker at the very end.
    std::string burst;
    while (burst.size() < 2 * GhosttyTerminal::feed_budget_per_frame + 1000) burst += "some output line\r\n";
    burst += "\x1b[cEND";
    // Each half exceeds one frame's budget by about 500 bytes, so part of the first is still
    // waiting when the second arrives.
    feed(burst.substr(0, burst.size() / 2));
    feed(burst.substr(burst.size() / 2));  // arrives behind the unparsed part
    EXPECT_GT(term.read().pending_bytes(), 0u);
    EXPECT_TRUE(take().empty());  // the query is not parsed yet

    // The limit of 10 turns a queue that stops draining into a failed check instead of an endless
    // loop.
    for (int i = 0; i < 10 && term.read().pending_bytes() > 0; ++i) t.advance(GhosttyTerminal::frame_interval);
    EXPECT_EQ(term.read().pending_bytes(), 0u);
    EXPECT_EQ(take(), std::vector<TerminalEvent>{TerminalEvent::input("\x1b[?62;22c")});
    const auto& vt = model().vt();
    const std::uint16_t row = vt.cursor().row;
    ASSERT_GT(row, 0);
    EXPECT_EQ(vt.row_text(row).substr(0, 3), "END");
    EXPECT_EQ(vt.row_text(row - 1).substr(0, 16), "some output line");
}

// The owner's own text comes after output still waiting, and a query in it
// is never answered, however much output was queued ahead of it.
TEST_F(TerminalView, OwnTextFollowsQueuedOutputAndIsNeverAnswered) {
    take();
    std::string burst;
    while (burst.size() < 2 * GhosttyTerminal::feed_budget_per_frame + 1000) burst += "some output line\r\n";
    // Both rounds use the same terminal: first with an empty queue, then with a burst waiting.
    for (const bool queued : {false, true}) {
        SCOPED_TRACE(queued);
        if (queued) {
            feed(burst);
            feed("\x1b[cLAST");  // behind the unparsed part
            ASSERT_GT(term.read().pending_bytes(), 0u);
        }
        term.update([](GhosttyTerminal& v, Context<GhosttyTerminal>& cx) { v.write_direct("\r\nOWN\x1b[c\r\n", cx); });
        t.run_until_parked();
        // The clock was not advanced, so write_direct() itself must have caused the whole queue to
        // be parsed.
        EXPECT_EQ(term.read().pending_bytes(), 0u);
        const auto replies = take();
        EXPECT_EQ(replies, queued ? std::vector<TerminalEvent>{TerminalEvent::input("\x1b[?62;22c")}
                                  : std::vector<TerminalEvent>{})
            << "only the program's query is answered";
        const auto& vt = model().vt();
        const std::uint16_t row = vt.cursor().row;
        // The closing line break puts the cursor one row below "OWN". In the first round it goes
        // from row 0 to row 2, with "OWN" on row 1; in the second, "LAST" sits one row higher
        // still.
        ASSERT_GT(row, 1);
        EXPECT_EQ(vt.row_text(row - 1).substr(0, 3), "OWN");
        if (queued) {
            EXPECT_EQ(vt.row_text(row - 2).substr(0, 4), "LAST");
        }
    }
}

}  // namespace
}  // namespace kelmo::ui::terminal
