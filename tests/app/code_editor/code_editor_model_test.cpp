// The editor's text model: loading and reading text, the history with its
// typing runs and limit, scroll bounds and the owners' operations.
#include <gtest/gtest.h>

#include "app/kit/code_editor/code_editor.h"
#include "editor_fixture.h"

namespace kelmo::app::code_editor::test {
namespace {

// There is always at least one line, so empty text loads as one empty line, and a final newline
// loads as an extra empty line that lets text() give it back. Only CRLF is folded; a lone carriage
// return stays inside its line, and invalid UTF-8 bytes pass through unchanged.
TEST(CodeEditorModel, LoadsAndReadsText) {
    struct Case {
        std::string in;
        bool expand;
        std::vector<std::string> lines;
        std::string out;
    } cases[] = {
        {"", true, {""}, ""},
        {"a\r\nb\n", true, {"a", "b", ""}, "a\nb\n"},
        {"a\rb", true, {"a\rb"}, "a\rb"},
        {"\tx", true, {"  x"}, "  x"},
        {"\tx", false, {"\tx"}, "\tx"},
        {"k: \xff\xfe\n\x80", true, {"k: \xff\xfe", "\x80"}, "k: \xff\xfe\n\x80"},
    };
    for (const auto& c : cases) {
        // A new editor per row, so that the revision after its first load is 1.
        CodeEditor e;
        e.expand_tabs = c.expand;
        e.set_text(c.in);
        EXPECT_EQ(e.lines.to_vector(), c.lines) << c.in;
        EXPECT_EQ(e.text(), c.out) << c.in;
        EXPECT_EQ(e.tabs_kept, !c.expand);
        EXPECT_EQ(e.cursor, TextPos{});
        EXPECT_EQ(e.revision, 1u);
    }
}

TEST(CodeEditorModel, InvalidBytesEditAsCharacters) {
    CodeEditor e;
    // The literal is split because "b" is a hex digit and would otherwise be read as part of the
    // \xff escape. Each invalid byte takes one column, so column 3 is the end, and two backspaces
    // remove "b" and then the byte.
    e.set_text("a\xff" "b");
    e.cursor = {0, 3};
    e.backspace();
    e.backspace();
    EXPECT_EQ(e.text(), "a");
    // A three-byte sequence cut short counts as two columns, which puts the end behind "x" at 3.
    e.set_text("\xe2\x82x");
    e.move_text_end(false);
    EXPECT_EQ(e.cursor.col, 3u);
    e.move_horizontal(-1, false, true);
    EXPECT_EQ(e.selected_text(), "x");
}

TEST(CodeEditorModel, TypingRunsShareOneUndoStep) {
    CodeEditor e;
    e.set_text("");
    for (const char* c : {"a", "b", "c"}) e.insert_text(c);
    EXPECT_EQ(e.undo_stack.size(), 1u);
    // Moving the cursor ends the typing run, so "X" opens its own undo step instead of joining
    // "abc".
    e.move_horizontal(-1, false, false);
    e.insert_text("X");
    EXPECT_EQ(e.text(), "abXc");
    ASSERT_TRUE(e.undo());
    EXPECT_EQ(e.text(), "abc");
    ASSERT_TRUE(e.undo());
    EXPECT_EQ(e.text(), "");
    EXPECT_FALSE(e.undo());
    ASSERT_TRUE(e.redo());
    EXPECT_EQ(e.text(), "abc");
    e.insert_text("\n");  // a new edit empties the redo stack
    EXPECT_FALSE(e.redo());
    // Loading drops the history: undo must not lead back into the previous text.
    e.set_text("fresh");
    EXPECT_FALSE(e.undo());
}

// At the limit the oldest snapshots go first. Of 250 steps the first 50 can no longer be undone,
// so undoing everything stops at fifty "ab" before the "x", not at the loaded text.
TEST(CodeEditorModel, HistoryKeepsTwoHundredSteps) {
    CodeEditor e;
    e.set_text("x");
    for (int i = 0; i < 250; ++i) e.insert_text("ab");  // two characters: one step each
    EXPECT_EQ(e.undo_stack.size(), 200u);
    int undone = 0;
    while (e.undo()) ++undone;
    EXPECT_EQ(undone, 200);
    std::string want;  // the cursor started before "x"
    for (int i = 0; i < 50; ++i) want += "ab";
    want += "x";
    EXPECT_EQ(e.text(), want);
}

TEST(CodeEditorModel, SnapshotsShareUnchangedLines) {
    std::string big;
    for (int i = 0; i < 20000; ++i) big += "  key" + std::to_string(i) + ": value\n";
    CodeEditor e;
    e.set_text(big);
    e.cursor = {10000, 2};
    for (int i = 0; i < 50; ++i) e.insert_text("xy");
    // Every snapshot holds the same chunks but the edited one.
    const auto& first = e.undo_stack.front().lines;
    const auto& last = e.undo_stack.back().lines;
    EXPECT_EQ(first.chunk_count(), last.chunk_count());
    EXPECT_EQ(&first[0], &last[0]);
    EXPECT_EQ(&first[19999], &e.lines[19999]);
    EXPECT_NE(&first[10000], &e.lines[10000]);
}

TEST(CodeEditorModel, LineStoreEditsAcrossChunks) {
    std::vector<std::string> lines;
    for (int i = 0; i < 2000; ++i) lines.push_back(std::to_string(i));
    LineStore s(lines);
    LineStore copy = s;
    s.erase(100, 1500);
    EXPECT_EQ(s.size(), 500u);
    EXPECT_EQ(s[99], "99");
    EXPECT_EQ(s[100], "1600");
    std::vector<std::string> many(3000, "n");
    s.insert(50, many);
    EXPECT_EQ(s.size(), 3500u);
    EXPECT_EQ(s[49], "49");
    EXPECT_EQ(s[3049], "n");
    EXPECT_EQ(s[3050], "50");
    EXPECT_EQ(s.back(), "1999");
    EXPECT_EQ(copy.size(), 2000u);  // the copy never changed
    EXPECT_EQ(copy[1000], "1000");
    // Erasing everything still leaves one line, so an editor has a line for its cursor.
    s.erase(0, s.size());
    EXPECT_EQ(s.size(), 1u);
}

TEST(CodeEditorModel, ScrollStaysInsideTheContent) {
    CodeEditor e;
    e.set_text("a\nb\nc");
    *e.metrics = EditorMetrics{0, 10, 43, 7, 18, 600, 200};
    // Three lines of 18 plus 24 make 78, less than the view's 200, so there is nothing to scroll.
    e.scroll_y = 500;
    e.clamp_scroll();
    EXPECT_EQ(e.scroll_y, 0);
    std::string tall;
    for (int i = 0; i < 100; ++i) tall += "line\n";
    tall += std::string(120, 'x');
    e.set_text(tall);
    *e.metrics = EditorMetrics{0, 10, 43, 7, 18, 443, 200};
    e.scroll_y = 99999;
    e.scroll_x = 99999;
    // The return value is the widest line's width, 120 characters of 7 each. Horizontally the view
    // offers 443 less the 43 of the gutter, hence the 400 below, and the limit leaves 28 of space
    // behind the text.
    EXPECT_EQ(e.clamp_scroll(), 840);
    EXPECT_EQ(e.scroll_y, 101 * 18 + 24 - 200);
    EXPECT_EQ(e.scroll_x, 28 + 840 - 400);
    e.scroll_x = -5;
    e.clamp_scroll();
    EXPECT_EQ(e.scroll_x, 0);
}

TEST(CodeEditorModel, MarkLineAndDemoEdit) {
    EditorWindow f("0\n1\n2\n3\n4\n5\n6\n7\n8\n9");
    f.place({1, 1}, TextPos{0, 0});
    f.update([](CodeEditor& e, gui::Context<CodeEditor>& cx) { e.mark_line(40, cx); });
    EXPECT_EQ(f.ed().marked_line, 9u);
    EXPECT_EQ(f.ed().cursor, (TextPos{9, 0}));
    EXPECT_FALSE(f.ed().anchor);
    EXPECT_TRUE(f.ed().autoscroll);
    // A key that edits clears the mark.
    f.w->press("x");
    EXPECT_FALSE(f.ed().marked_line);
    f.update([](CodeEditor& e, gui::Context<CodeEditor>& cx) { e.mark_line(std::nullopt, cx); });
    EXPECT_FALSE(f.ed().marked_line);

    // The insertion falls at column 38 of the last line in these texts, or at its end if it is
    // shorter: in the image row that is right after "app:1".
    struct Case {
        std::string text, want;
    } cases[] = {
        {"a\nb\n" + std::string(20, 'c'), "a\nb\n" + std::string(20, 'c') + "-rc1"},
        {"image: registry.example.com/team/app:1.4.2-beta", "image: registry.example.com/team/app:1-rc1.4.2-beta"},
        {"short", "short-rc1"},
    };
    for (const auto& c : cases) {
        CodeEditor e;
        e.set_text(c.text);
        const auto rev = e.revision;
        e.demo_edit();
        EXPECT_EQ(e.text(), c.want);
        EXPECT_EQ(e.revision, rev + 1);
        // The edit must not pull the view to itself, so it leaves autoscroll off, unlike
        // mark_line.
        EXPECT_FALSE(e.autoscroll);
    }
}

}  // namespace
}  // namespace kelmo::app::code_editor::test
