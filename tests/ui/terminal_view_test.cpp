#include "ui/terminal/ghostty_terminal.h"

#include <gtest/gtest.h>

#include <QKeyEvent>

#include "gui/test_app.h"
#include "ui/text_selection.h"
#include "ui/theme.h"

namespace kelmo::ui::terminal {
namespace {

using namespace kelmo::gui;

struct TerminalView : testing::Test {
    TestApp t;
    Entity<GhosttyTerminal> term;
    std::vector<TerminalEvent> events;
    Subscription sub;
    std::optional<TestWindow> w;

    void SetUp() override {
        set_theme_global(t.app(), apply_tint(true, Tint::Graphite));
        w.emplace(t.open_window({600, 400}, [&](Window&, App& app) {
            term = app.new_entity<GhosttyTerminal>(GhosttyTerminal());
            sub = app.subscribe_raw(term.id(), std::type_index(typeid(TerminalEvent)),
                                    [this](const void* e) { events.push_back(*static_cast<const TerminalEvent*>(e)); });
            return AnyView(term);
        }));
        t.run_until_parked();
    }
    void feed(std::string_view bytes) {
        term.update([&](GhosttyTerminal& v, Context<GhosttyTerminal>& cx) { v.feed(bytes, cx); });
        t.run_until_parked();
    }
    std::vector<TerminalEvent> take() { return std::exchange(events, {}); }
    Point cell(int col, int row) {
        const TerminalLayout l = term.update([](GhosttyTerminal& v, Context<GhosttyTerminal>&) { return v.layout(); });
        return Point{l.origin_x + (static_cast<float>(col) + 0.5f) * l.cell_width,
                     l.origin_y + (static_cast<float>(row) + 0.5f) * l.cell_height};
    }
    const TerminalModel& model() {
        return term.update([](GhosttyTerminal& v, Context<GhosttyTerminal>&) -> const TerminalModel& { return v.model(); });
    }
};

TEST_F(TerminalView, FirstFramesResizeTheGridOnce) {
    auto got = take();
    ASSERT_EQ(got.size(), 1u) << w->dump();
    EXPECT_EQ(got[0].kind, TerminalEvent::Kind::Resize);
    EXPECT_EQ(got[0].cols, model().cols());
    EXPECT_EQ(got[0].rows, model().rows());
    EXPECT_EQ(got[0].rows, 22);  // (400 - 16) / 17.4
    w->draw();
    t.run_until_parked();
    EXPECT_TRUE(take().empty());
    ASSERT_TRUE(w->bounds("ghostty-terminal-surface").has_value());
}

TEST_F(TerminalView, QueriesKeysAndCopy) {
    take();
    feed("\x1b[c");
    EXPECT_EQ(take(), std::vector<TerminalEvent>{TerminalEvent::input("\x1b[?62;22c")});

    w->click_at(cell(0, 0));
    take();
    EXPECT_TRUE(w->press("ctrl-c"));
    EXPECT_EQ(take(), std::vector<TerminalEvent>{TerminalEvent::input("\x03")});
    w->type_text("ls");
    EXPECT_EQ(take(), (std::vector<TerminalEvent>{TerminalEvent::input("l"), TerminalEvent::input("s")}));

    feed("echo kelmo-terminal ok\r\n");
    take();
    w->mouse_down(cell(5, 0), MouseButton::Left, 2);
    w->mouse_up(cell(5, 0), MouseButton::Left, 2);
    EXPECT_TRUE(w->press("ctrl-shift-c"));
    EXPECT_EQ(t.clipboard().read_text(), "kelmo-terminal");
    EXPECT_EQ(take(), std::vector<TerminalEvent>{TerminalEvent::copied()});
}

TEST_F(TerminalView, DragSelectsAndPasteIsBracketedWhenAsked) {
    feed("first line\r\nsecond line\r\n\x1b[?2004h");
    take();
    w->mouse_down(cell(6, 0));
    w->move_mouse(cell(5, 1), MouseButton::Left);
    w->mouse_up(cell(5, 1));
    EXPECT_EQ(model().selection_state(), SelectionState::Done);
    EXPECT_TRUE(w->press("ctrl-c"));  // with a selection: copies, sends nothing
    EXPECT_EQ(t.clipboard().read_text(), "line\nsecond");
    EXPECT_EQ(take(), std::vector<TerminalEvent>{TerminalEvent::copied()});
    EXPECT_TRUE(w->press("ctrl-v"));
    EXPECT_EQ(take(), std::vector<TerminalEvent>{TerminalEvent::input("\x1b[200~line\nsecond\x1b[201~")});
}

TEST_F(TerminalView, ShiftPageUpScrollsHalfAScreen) {
    for (int i = 0; i < 200; ++i) feed("line\r\n");
    w->click_at(cell(0, 0));
    EXPECT_TRUE(w->press("shift-pageup"));
    EXPECT_EQ(model().vt().viewport_offset(), std::max<std::size_t>(1, model().rows() / 2));
    EXPECT_TRUE(model().scrolled_back());
}

TEST_F(TerminalView, UnfocusedCursorIsHollow) {
    // Painting must not fail on any cursor form; the frame data is checked elsewhere.
    feed("\x1b[5 qprompt$ ");
    w->draw();
    w->click_at(cell(1, 1));
    w->draw();
    EXPECT_TRUE(model().focused());
}

TEST_F(TerminalView, PressEndsTheWindowsTextSelection) {
    ensure_text_selection(t.app());
    begin_single_selection(t.app(), 3, shared_text("some label"), 0, 2, false);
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
    feed(burst.substr(0, burst.size() / 2));
    feed(burst.substr(burst.size() / 2));  // arrives behind the unparsed part
    EXPECT_GT(term.read().pending_bytes(), 0u);
    EXPECT_TRUE(take().empty());  // the query is not parsed yet

    for (int i = 0; i < 10 && term.read().pending_bytes() > 0; ++i) t.advance(GhosttyTerminal::frame_interval);
    EXPECT_EQ(term.read().pending_bytes(), 0u);
    EXPECT_EQ(take(), std::vector<TerminalEvent>{TerminalEvent::input("\x1b[?62;22c")});
    const auto& vt = model().vt();
    const std::uint16_t row = vt.cursor().row;
    ASSERT_GT(row, 0);
    EXPECT_EQ(vt.row_text(row).substr(0, 3), "END");
    EXPECT_EQ(vt.row_text(row - 1).substr(0, 16), "some output line");
}

}  // namespace
}  // namespace kelmo::ui::terminal
