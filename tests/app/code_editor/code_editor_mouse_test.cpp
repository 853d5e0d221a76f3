// The editor's mouse and render: positions under the pointer, word and line
// selection, drags, the measured metrics, cursor following and the wheel.
#include <gtest/gtest.h>

#include "editor_fixture.h"
#include "gui/scene.h"
#include "ui/theme.h"

namespace kelmo::app::code_editor::test {
namespace {

gui::Point at(const EditorWindow& f, std::size_t line, float col) {
    const EditorMetrics m = *f.ed().metrics;
    return {m.origin_x + m.gutter_width + col * m.char_width - f.ed().scroll_x,
            m.origin_y + (static_cast<float>(line) + 0.5f) * m.line_height - f.ed().scroll_y};
}

TEST(CodeEditorRender, MeasuresItsMetrics) {
    EditorWindow f("a\nb");
    const EditorMetrics m = *f.ed().metrics;
    EXPECT_EQ(m.line_height, 18);  // 11.5 px font at a 16 px rem
    EXPECT_GE(m.char_width, 4);
    EXPECT_FLOAT_EQ(m.gutter_width, 3 * m.char_width + 22);
    EXPECT_EQ(m.origin_y, 10);
    EXPECT_EQ(m.view_width, 640);
    EXPECT_EQ(m.view_height, 390);
    ASSERT_TRUE(f.w->find("ka-code-editor"));

    std::string thousand;
    for (int i = 0; i < 999; ++i) thousand += "x\n";
    f.update([&](CodeEditor& e, gui::Context<CodeEditor>& cx) { e.set_text(thousand, cx); });  // 1000 lines
    f.w->draw();
    EXPECT_FLOAT_EQ(f.ed().metrics->gutter_width, 4 * f.ed().metrics->char_width + 22);
}

TEST(CodeEditorRender, FollowsTheCursor) {
    EditorWindow f(std::string(120, 'x') + "\n" + std::string(100, 'y'), {640, 400});
    f.update([](CodeEditor& e, gui::Context<CodeEditor>& cx) {
        e.cursor = {0, 100};
        e.autoscroll = true;
        cx.notify();
    });
    f.w->draw();
    const EditorMetrics m = *f.ed().metrics;
    const float room = m.view_width - m.gutter_width;
    EXPECT_FLOAT_EQ(f.ed().scroll_x, 100 * m.char_width + 6 * m.char_width - room);
    EXPECT_FALSE(f.ed().autoscroll);
    f.update([](CodeEditor& e, gui::Context<CodeEditor>& cx) {
        e.cursor = {0, 2};
        e.autoscroll = true;
        cx.notify();
    });
    f.w->draw();
    EXPECT_EQ(f.ed().scroll_x, 0);

    // Following before the first layout consumes the flag without moving.
    CodeEditor fresh;
    fresh.set_text(std::string(50, '\n'));
    fresh.cursor = {49, 0};
    *fresh.metrics = EditorMetrics{};
    EXPECT_EQ(fresh.scroll_y, 0);
}

// Quads of the last frame filled with exactly `color`.
std::vector<gui::Bounds> quads_of(const EditorWindow& f, gui::Hsla color) {
    std::vector<gui::Bounds> out;
    for (const auto& item : f.w->window().scene().items()) {
        const auto* q = std::get_if<gui::Quad>(&item);
        if (q && q->background && std::get_if<gui::Hsla>(&*q->background) &&
            std::get<gui::Hsla>(*q->background) == color)
            out.push_back(q->bounds);
    }
    return out;
}

// The current-line band, the cursor bar, the selection and the marked line:
// which of them a frame paints, focused or not.
TEST(CodeEditorRender, BandsSelectionAndCursorBar) {
    EditorWindow f("abcd\nef\ngh");
    const auto& th = ui::KelmoTheme::global(f.t.app());
    const gui::Hsla band = ui::alpha_times(th.console_text, 0.045f), marked = ui::alpha_times(th.danger, 0.16f);
    const gui::Hsla selection = ui::alpha_times(th.accent, 0.34f), bar = th.accent;
    f.place({1, 1});
    f.w->draw();
    const EditorMetrics m = *f.ed().metrics;
    const auto bands = quads_of(f, band);
    ASSERT_EQ(bands.size(), 1u) << "focused, no selection";
    EXPECT_FLOAT_EQ(bands[0].origin.x, m.origin_x);
    EXPECT_FLOAT_EQ(bands[0].size.width, m.view_width) << "across gutter and text";
    EXPECT_FLOAT_EQ(bands[0].origin.y, m.origin_y + m.line_height);
    const auto bars = quads_of(f, bar);
    ASSERT_EQ(bars.size(), 1u);
    EXPECT_FLOAT_EQ(bars[0].size.width, 2);
    EXPECT_FLOAT_EQ(bars[0].origin.x, m.origin_x + m.gutter_width + m.char_width - 0.5f);

    // From the middle of a line to the start of the next: one cell past the
    // first line's end, nothing on the second; the band goes, the bar stays.
    f.place({1, 0}, TextPos{0, 2});
    f.w->draw();
    EXPECT_TRUE(quads_of(f, band).empty());
    const auto sel = quads_of(f, selection);
    ASSERT_EQ(sel.size(), 1u);
    EXPECT_FLOAT_EQ(sel[0].origin.x, m.origin_x + m.gutter_width + 2 * m.char_width);
    EXPECT_FLOAT_EQ(sel[0].size.width, 3 * m.char_width);
    EXPECT_EQ(quads_of(f, bar).size(), 1u);

    // Unfocused: no band and no bar, but a marked line keeps its band.
    f.place({0, 0});
    f.update([&](CodeEditor& e, gui::Context<CodeEditor>& cx) {
        e.mark_line(2, cx);
        f.w->window().blur();
    });
    f.w->draw();
    EXPECT_TRUE(quads_of(f, band).empty());
    EXPECT_TRUE(quads_of(f, bar).empty());
    const auto marks = quads_of(f, marked);
    ASSERT_EQ(marks.size(), 1u);
    EXPECT_FLOAT_EQ(marks[0].origin.y, m.origin_y + 2 * m.line_height);
}

TEST(CodeEditorRender, WheelScrollsInsideTheContent) {
    std::string text;
    for (int i = 0; i < 60; ++i) text += "line " + std::to_string(i) + "\n";
    EditorWindow f(text);
    f.w->scroll_wheel({200, 200}, {0, -54});
    EXPECT_EQ(f.ed().scroll_y, 54);
    f.w->scroll_wheel({200, 200}, {0, -100000});
    EXPECT_EQ(f.ed().scroll_y, 61 * 18 + 24 - 390);
    f.w->scroll_wheel({200, 200}, {0, 100000});
    EXPECT_EQ(f.ed().scroll_y, 0);
}

TEST(CodeEditorMouse, ClicksPlaceAndSelect) {
    EditorWindow f("alpha beta\nsecond line\nend");
    f.w->click_at(at(f, 1, 3.2f));
    EXPECT_EQ(f.ed().cursor, (TextPos{1, 3}));
    EXPECT_FALSE(f.ed().anchor);
    EXPECT_TRUE(f.ed().focus_handle.is_focused(f.w->window()));

    f.w->click_at(at(f, 0, 40));  // right of the line's end
    EXPECT_EQ(f.ed().cursor, (TextPos{0, 10}));
    f.w->click_at({at(f, 0, 2).x, 380});  // below the last line
    EXPECT_EQ(f.ed().cursor, (TextPos{2, 0}));

    f.w->click_at(at(f, 0, 5), 2);  // right after "alpha": the word before the space
    EXPECT_EQ(f.ed().anchor, (TextPos{0, 0}));
    EXPECT_EQ(f.ed().cursor, (TextPos{0, 5}));
    f.w->click_at(at(f, 1, 2), 3);
    EXPECT_EQ(f.ed().anchor, (TextPos{1, 0}));
    EXPECT_EQ(f.ed().cursor, (TextPos{2, 0}));
    f.w->click_at(at(f, 2, 1), 3);  // the last line ends at its end
    EXPECT_EQ(f.ed().cursor, (TextPos{2, 3}));

    f.w->click_at(at(f, 0, 2));
    f.update([](CodeEditor& e, gui::Context<CodeEditor>&) { e.dragging = false; });
    gui::MouseDownEvent shift_click;
    shift_click.position = at(f, 1, 4);
    shift_click.modifiers.shift = true;
    f.update([&](CodeEditor& e, gui::Context<CodeEditor>&) { e.mouse_down(shift_click); });
    EXPECT_EQ(f.ed().anchor, (TextPos{0, 2}));
    EXPECT_EQ(f.ed().cursor, (TextPos{1, 4}));
}

// A double click selects a word written with vowel signs whole, as the
// word moves and the text selection see it.
TEST(CodeEditorMouse, DoubleClickTakesAWordWithVowelSigns) {
    EditorWindow f("\u0915\u093f\u0924\u093e\u092c \u0918\u0930");
    f.w->click_at(at(f, 0, 1.5f), 2);  // inside, between the two vowel signs
    EXPECT_EQ(f.ed().anchor, (TextPos{0, 0}));
    EXPECT_EQ(f.ed().cursor, (TextPos{0, 5}));
    f.w->click_at(at(f, 0, 6.5f), 2);
    EXPECT_EQ(f.ed().anchor, (TextPos{0, 6}));
    EXPECT_EQ(f.ed().cursor, (TextPos{0, 8}));
}

TEST(CodeEditorMouse, DragsExtendByCharacters) {
    EditorWindow f("alpha beta\nsecond line");
    f.w->mouse_down(at(f, 0, 1));
    f.w->move_mouse(at(f, 0, 1), gui::MouseButton::Left);  // same point: no anchor yet
    EXPECT_FALSE(f.ed().anchor);
    f.w->move_mouse(at(f, 1, 4), gui::MouseButton::Left);
    EXPECT_EQ(f.ed().anchor, (TextPos{0, 1}));
    EXPECT_EQ(f.ed().cursor, (TextPos{1, 4}));
    EXPECT_EQ(f.ed().selected_text(), "lpha beta\nseco");
    f.w->move_mouse(at(f, 0, 1), gui::MouseButton::Left);  // back over the start: an empty selection
    EXPECT_EQ(f.ed().anchor, f.ed().cursor);
    EXPECT_FALSE(f.ed().selected_text());
    f.w->mouse_up(at(f, 0, 1));
    EXPECT_FALSE(f.ed().dragging);
    f.w->move_mouse(at(f, 1, 6));
    EXPECT_EQ(f.ed().cursor, (TextPos{0, 1}));
}

TEST(CodeEditorMouse, TabsMapByTheirMiddles) {
    EditorWindow f("\tab");
    f.update([](CodeEditor& e, gui::Context<CodeEditor>& cx) {
        e.expand_tabs = false;
        e.set_text("\tab", cx);
    });
    f.w->draw();
    const CodeEditor& e = f.ed();
    for (auto [col, want] : {std::pair{1.9f, 0u}, {2.1f, 1u}, {4.4f, 1u}, {4.6f, 2u}, {9.0f, 3u}})
        EXPECT_EQ(e.pos_from_point(at(f, 0, col)).col, want) << col;
}

}  // namespace
}  // namespace kelmo::app::code_editor::test
