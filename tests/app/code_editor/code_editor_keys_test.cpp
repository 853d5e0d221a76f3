// The editor's keys through the window: each case starts from a text, a
// cursor and maybe an anchor, presses keys and checks text, cursor,
// selection, events and the revision.
#include <gtest/gtest.h>

#include "editor_fixture.h"
#include "gui/clipboard.h"

namespace kelmo::app::code_editor::test {
namespace {

// One row of a table. Columns count characters, not bytes, so "aéb" has "b" at column 2. A row
// that leaves out want_anchor expects no selection afterwards, because the default is nullopt and
// run() compares it like the other fields.
struct KeyCase {
    const char* name;
    std::string text;
    TextPos cursor;
    std::optional<TextPos> anchor;
    std::string keys;  // pressed in order; "type:" prefix types the rest
    std::string want;
    TextPos want_cursor;
    std::optional<TextPos> want_anchor = std::nullopt;
};

// Builds a new window for each row, so text, undo history and clipboard edits made through one
// editor's state do not decide the next row's start. The checks are EXPECT, so one wrong field
// still lets the others be reported, labelled with the row's name.
void run(const KeyCase& c) {
    EditorWindow f(c.text);
    f.place(c.cursor, c.anchor);
    // Typed text takes a different entry than key presses: "type:i" drops the five prefix
    // characters and hands "i" to type_text, while any other string goes to press as
    // space-separated key names.
    if (c.keys.starts_with("type:")) {
        f.w->type_text(c.keys.substr(5));
    } else {
        f.w->press(c.keys);
    }
    EXPECT_EQ(f.ed().text(), c.want) << c.name;
    EXPECT_EQ(f.ed().cursor, c.want_cursor) << c.name << " at " << f.ed().cursor.line << ":" << f.ed().cursor.col;
    EXPECT_EQ(f.ed().anchor, c.want_anchor) << c.name;
}

// Enter carries the indent on and deepens it by two after a trailing colon: "  key:" continues at
// column 4. After "  - a: b" it also goes to 4, under the key "a", but after "  - a" it stays at
// 2. Backspace within leading spaces returns to the previous even column, so both 4 and 3 lead to
// 2; after a letter it removes one character.
TEST(CodeEditorKeys, EditingTable) {
    // Ctrl-/ uncomments only if every non-blank line in the range is commented; otherwise all get
    // a hash, which is why "# a" next to "b" becomes "# # a". The cursor keeps its column, cut to
    // the new length: column 3 of "# a" becomes 1 in "a". Indenting, in contrast, moves cursor and
    // anchor along with the text.
    const KeyCase cases[] = {
        {"enter after key", "  key:", {0, 6}, {}, "enter", "  key:\n    ", {1, 4}},
        {"enter after key and blanks", "  key:  ", {0, 8}, {}, "enter", "  key:  \n    ", {1, 4}},
        {"enter after list mapping", "  - a: b", {0, 8}, {}, "enter", "  - a: b\n    ", {1, 4}},
        {"enter after list word", "  - a", {0, 5}, {}, "enter", "  - a\n  ", {1, 2}},
        {"enter after key value", "  a: b", {0, 6}, {}, "enter", "  a: b\n  ", {1, 2}},
        {"enter mid word", "abc", {0, 1}, {}, "enter", "a\nbc", {1, 0}},
        {"enter replaces selection", "abcd", {0, 3}, TextPos{0, 1}, "enter", "a\nd", {1, 0}},
        {"backspace even column", "    ", {0, 4}, {}, "backspace", "  ", {0, 2}},
        {"backspace odd column", "    ", {0, 3}, {}, "backspace", "   ", {0, 2}},
        {"backspace letter", "  ab", {0, 4}, {}, "backspace", "  a", {0, 3}},
        {"backspace joins", "ab\ncd", {1, 0}, {}, "backspace", "abcd", {0, 2}},
        {"backspace at start", "ab", {0, 0}, {}, "backspace", "ab", {0, 0}},
        {"backspace selection", "abcd", {0, 1}, TextPos{0, 3}, "backspace", "ad", {0, 1}},
        {"word backspace", "foo bar-baz", {0, 11}, {}, "ctrl-backspace", "foo ", {0, 4}},
        {"alt word backspace at col 0", "ab\ncd", {1, 0}, {}, "alt-backspace", "abcd", {0, 2}},
        {"delete joins", "ab\ncd", {0, 2}, {}, "delete", "abcd", {0, 2}},
        {"delete at end", "ab", {0, 2}, {}, "delete", "ab", {0, 2}},
        {"delete char", "aéb", {0, 1}, {}, "delete", "ab", {0, 1}},
        {"tab inserts spaces", "ab", {0, 1}, {}, "tab", "a  b", {0, 3}},
        {"tab indents lines", "a\nb", {1, 1}, TextPos{0, 0}, "tab", "  a\n  b", {1, 3}, TextPos{0, 2}},
        {"shift tab one space", " a", {0, 1}, {}, "shift-tab", "a", {0, 0}},
        {"shift tab two lines", "    a\n b", {1, 2}, TextPos{0, 4}, "shift-tab", "  a\nb", {1, 1}, TextPos{0, 2}},
        {"ctrl ] and [", "a", {0, 1}, {}, "ctrl-] ctrl-] ctrl-[", "  a", {0, 3}},
        {"comment letter", "a", {0, 1}, {}, "ctrl-/", "# a", {0, 1}},
        {"comment indented", "  a", {0, 0}, {}, "ctrl-/", "  # a", {0, 0}},
        {"uncomment hash space", "# a", {0, 3}, {}, "ctrl-/", "a", {0, 1}},
        {"uncomment bare hash", "#a", {0, 1}, {}, "ctrl-/", "a", {0, 1}},
        {"comment mixed range", "# a\nb", {1, 1}, TextPos{0, 0}, "ctrl-/", "# # a\n# b", {1, 1}, TextPos{0, 0}},
        {"uncomment range with blank", "# a\n\n  #b", {2, 1}, TextPos{0, 0}, "ctrl-/", "a\n\n  b", {2, 1},
         TextPos{0, 0}},
        {"typing replaces selection", "hello", {0, 5}, TextPos{0, 1}, "type:i", "hi", {0, 2}},
        {"typing space", "ab", {0, 1}, {}, "space", "a b", {0, 2}},
        {"ctrl letter types nothing", "ab", {0, 1}, {}, "ctrl-b", "ab", {0, 1}},
        {"ctrl z restores run", "", {0, 0}, {}, "a b c ctrl-z", "", {0, 0}},
        {"ctrl shift z redoes", "", {0, 0}, {}, "a b ctrl-z ctrl-shift-z", "ab", {0, 2}},
    };
    for (const auto& c : cases) run(c);
}

// These keys must leave the text alone, so each row wants the text it began with. Vertical moves
// remember a goal column: from column 10, "abc" holds the cursor at 3, yet the next long line
// brings it back to 10. Up on the first line goes to the text's start and down on the last to its
// end, without losing the goal.
TEST(CodeEditorKeys, MovementTable) {
    // The hyphen belongs to the word: ctrl-right from 0 stops at 7, after "abc-def", and then at
    // 11. Moves to the right stop at a word's end, moves to the left at its start, so alt-left
    // from 11 lands on 8.
    const std::string words = "abc-def ghi";
    const KeyCase cases[] = {
        {"right wraps", "ab\ncd", {0, 2}, {}, "right", "ab\ncd", {1, 0}},
        {"right at end", "ab", {0, 2}, {}, "right", "ab", {0, 2}},
        {"left at start", "ab", {0, 0}, {}, "left", "ab", {0, 0}},
        {"left collapses", "abcdef", {0, 5}, TextPos{0, 2}, "left", "abcdef", {0, 2}},
        {"right collapses", "abcdef", {0, 2}, TextPos{0, 5}, "right", "abcdef", {0, 5}},
        {"ctrl right stops", words, {0, 0}, {}, "ctrl-right", words, {0, 7}},
        {"ctrl right twice", words, {0, 0}, {}, "ctrl-right ctrl-right", words, {0, 11}},
        {"alt left word", words, {0, 11}, {}, "alt-left", words, {0, 8}},
        {"ctrl left word", words, {0, 7}, {}, "ctrl-left", words, {0, 0}},
        // Devanagari vowel signs are Alphabetic though not letters: the words stay whole.
        {"ctrl right over a vowel sign", "किताब घर", {0, 0}, {}, "ctrl-right",
         "किताब घर", {0, 5}},
        {"alt left over vowel signs", "किताब घर", {0, 5}, {}, "alt-left",
         "किताब घर", {0, 0}},
        {"ctrl left to the word's start", "किताब घर", {0, 8}, {}, "ctrl-left ctrl-left",
         "किताब घर", {0, 0}},
        {"down keeps goal", "0123456789ab\nabc\n" + std::string(20, 'x'), {0, 10}, {}, "down down",
         "0123456789ab\nabc\n" + std::string(20, 'x'), {2, 10}},
        {"down on short line", "0123456789ab\nabc", {0, 10}, {}, "down", "0123456789ab\nabc", {1, 3}},
        {"up on first line", "abc", {0, 2}, {}, "up", "abc", {0, 0}},
        {"down on last then up aims at goal", "0123456\nab", {0, 5}, {}, "down down up", "0123456\nab", {0, 5}},
        {"home smart", "    word", {0, 8}, {}, "home", "    word", {0, 4}},
        {"home twice", "    word", {0, 8}, {}, "home home", "    word", {0, 0}},
        {"home on spaces", "   ", {0, 3}, {}, "home", "   ", {0, 0}},
        {"shift home extends", "    word", {0, 8}, {}, "shift-home", "    word", {0, 4}, TextPos{0, 8}},
        {"end", "abc\nd", {0, 1}, {}, "end", "abc\nd", {0, 3}},
        {"ctrl shift end", "ab\ncd", {0, 1}, {}, "ctrl-shift-end", "ab\ncd", {1, 2}, TextPos{0, 1}},
        {"ctrl home", "ab\ncd", {1, 1}, {}, "ctrl-home", "ab\ncd", {0, 0}},
        {"ctrl up", "ab\ncd", {1, 1}, {}, "ctrl-up", "ab\ncd", {0, 0}},
        {"ctrl down", "ab\ncd", {0, 1}, {}, "ctrl-down", "ab\ncd", {1, 2}},
        {"select all", "ab\ncd", {0, 1}, {}, "ctrl-a", "ab\ncd", {1, 2}, TextPos{0, 0}},
        {"page down on last line", "abc", {0, 1}, {}, "pagedown", "abc", {0, 3}},
        {"escape drops empty anchor", "abc", {0, 1}, TextPos{0, 1}, "escape", "abc", {0, 1}},
    };
    for (const auto& c : cases) run(c);
}

// press() returns whether the editor consumed the key, which is separate from whether an event was
// sent or the revision rose. The steps share one window and depend on their order.
TEST(CodeEditorKeys, EndingsEventsAndRevision) {
    EditorWindow f("abc");
    // Kept as a baseline because loading text raises the revision too; the later checks only count
    // from here.
    const auto rev0 = f.ed().revision;
    EXPECT_TRUE(f.w->press("ctrl-s"));
    EXPECT_TRUE(f.w->press("ctrl-enter"));
    // Both keys report Submit and neither edits: ctrl-enter must not fall through to plain Enter,
    // which would split the line.
    EXPECT_EQ(f.events, (std::vector{CodeEditorEvent::Submit, CodeEditorEvent::Submit}));
    EXPECT_EQ(f.ed().revision, rev0);
    EXPECT_EQ(f.ed().text(), "abc");

    f.events.clear();
    EXPECT_TRUE(f.w->press("ctrl-z"));  // nothing to undo: consumed, no change
    EXPECT_TRUE(f.events.empty());
    EXPECT_EQ(f.ed().revision, rev0);

    EXPECT_TRUE(f.w->press("backspace"));  // removes nothing at (0, 0) yet takes the edit ending
    EXPECT_EQ(f.events, std::vector{CodeEditorEvent::Changed});
    // The revision counts edit actions, not differences in the text, so an equal text can still
    // come with a higher revision and a Changed event.
    EXPECT_EQ(f.ed().revision, rev0 + 1);

    f.events.clear();
    // Escape works in two stages. With "abc" selected, the first press only drops the selection
    // and stays silent; the second finds no selection and sends Cancel.
    f.place({0, 3}, TextPos{0, 0});
    EXPECT_TRUE(f.w->press("escape"));
    EXPECT_TRUE(f.events.empty());
    EXPECT_FALSE(f.ed().anchor);
    EXPECT_TRUE(f.w->press("escape"));
    EXPECT_EQ(f.events, std::vector{CodeEditorEvent::Cancel});

    // Keys without a binding come back as not consumed, which leaves them to whoever handles keys
    // outside the editor.
    for (const char* ignored : {"ctrl-b", "ctrl-tab", "ctrl-delete", "f5"}) EXPECT_FALSE(f.w->press(ignored)) << ignored;
    EXPECT_EQ(f.ed().text(), "abc");
}

TEST(CodeEditorKeys, Clipboard) {
    EditorWindow f("one\ntwo");
    // A known value to begin with, so a copy or cut without a selection would show up if it
    // overwrote the clipboard with an empty string.
    gui::write_clipboard_text(f.t.app(), "kept");
    EXPECT_TRUE(f.w->press("ctrl-c"));  // no selection: clipboard unchanged
    EXPECT_TRUE(f.w->press("ctrl-x"));
    EXPECT_EQ(gui::read_clipboard_text(f.t.app()), "kept");
    EXPECT_EQ(f.ed().text(), "one\ntwo");

    // The selection runs from after "o" in "one" to before "o" in "two", across the line break.
    // Cutting it joins the two remaining letters into "oo", and a single undo brings both lines
    // back.
    f.place({1, 2}, TextPos{0, 1});
    EXPECT_TRUE(f.w->press("ctrl-c"));
    EXPECT_EQ(gui::read_clipboard_text(f.t.app()), "ne\ntw");
    EXPECT_TRUE(f.w->press("ctrl-x"));
    EXPECT_EQ(f.ed().text(), "oo");
    EXPECT_TRUE(f.w->press("ctrl-z"));
    EXPECT_EQ(f.ed().text(), "one\ntwo");

    // Pasted text is normalized like loaded text: CRLF becomes one line break and the tab two
    // spaces. The cursor ends behind the pasted "b", at column 3 of the second line, with the old
    // "one" following it.
    gui::write_clipboard_text(f.t.app(), "a\r\n\tb");
    f.place({0, 0});
    EXPECT_TRUE(f.w->press("ctrl-v"));
    EXPECT_EQ(f.ed().text(), "a\n  bone\ntwo");
    EXPECT_EQ(f.ed().cursor, (TextPos{1, 3}));

    EditorWindow kept("");
    kept.update([](CodeEditor& e, gui::Context<CodeEditor>& cx) {
        // The flag has to be set before set_text, since loading is what expands tabs. With it off,
        // a paste keeps its tab as well.
        e.expand_tabs = false;
        e.set_text("\tx", cx);
    });
    gui::write_clipboard_text(kept.t.app(), "\ty");
    EXPECT_TRUE(kept.w->press("ctrl-v"));
    EXPECT_EQ(kept.ed().text(), "\ty\tx");
}

// The expected sizes fit the whole rows in view less two, but at least four: 360 / 18 gives 20
// rows and a page of 18, while 100 / 18 gives 5 rows and is raised to 4. A height of zero, as
// before any layout, also yields 4. Metrics are written directly, so no window is needed.
TEST(CodeEditorKeys, PageSizeFromTheView) {
    CodeEditor e;
    for (auto [height, want] : {std::pair{100.0f, 4u}, {360.0f, 18u}, {0.0f, 4u}}) {
        e.metrics->view_height = height;
        e.metrics->line_height = 18;
        EXPECT_EQ(e.page_size(), want) << height;
    }
}

}  // namespace
}  // namespace kelmo::app::code_editor::test
