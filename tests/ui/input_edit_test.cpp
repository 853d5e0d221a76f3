/*
 * Exercises EditModel on its own, with no window, through a table of edits and three longer tests
 * on UTF-16 offsets and composition. For a table row, a model is built with the row's text and
 * selection, changes queued so far are taken away, the edit runs, and then text, selection,
 * direction and queued changes are compared. ByteRange values count UTF-8 bytes and Utf16Range
 * values count UTF-16 units, so the two differ as soon as the text is not plain ASCII.
 */
#include "ui/input/edit_model.h"

#include <gtest/gtest.h>

#include <functional>

namespace kelmo::ui::input {
namespace {

struct EditCase {
    const char* name;
    const char* text;
    // Given with start <= end even when the cursor is at the start; `reversed` carries the
    // direction.
    ByteRange selection;
    bool reversed;
    // Runs once on the prepared model. It may hold checks of its own, as the cut rows do for the
    // returned text.
    std::function<void(EditModel&)> edit;
    const char* want_text;
    ByteRange want_selection;
    bool want_reversed;
    // How many entries take_changes gives after the edit. A move gives 0, while a backspace at the
    // very start still gives 1.
    std::size_t want_changes;
    bool multi_line = false;
};

// Selects by placing the cursor at one end and extending to the other, so the end reached last
// holds the cursor. For {1, 4} reversed, the second pass anchors at 4 and extends to 1.
EditModel model_with(const EditCase& c) {
    EditModel m;
    m.multi_line = c.multi_line;
    m.set_text(c.text);
    m.move_to(c.selection.start);
    m.select_to(c.selection.end);
    if (c.reversed) {  // put the cursor at the start
        m.move_to(c.selection.end);
        m.select_to(c.selection.start);
    }
    return m;
}

// Joins several edits into one. The fold over the comma operator runs them left to right, and the
// copies captured by [=] keep them alive after this call. In "ends cross back" the selection goes
// from 3 to {2, 3}, {1, 3}, {2, 3}, {3, 3} and at last {3, 4}, no longer reversed.
template <class... F>
std::function<void(EditModel&)> steps(F... f) {
    return [=](EditModel& m) { (f(m), ...); };
}
const auto bs = [](EditModel& m) { m.backspace(); };
const auto del = [](EditModel& m) { m.delete_forward(); };
const auto left = [](EditModel& m) { m.left(); };
const auto right = [](EditModel& m) { m.right(); };
const auto sel_left = [](EditModel& m) { m.select_left(); };
const auto sel_right = [](EditModel& m) { m.select_right(); };
// Keeps the pointer, not the characters, so the argument must outlive the returned edit. String
// literals do.
const auto paste = [](const char* t) { return [t](EditModel& m) { m.paste(t); }; };

TEST(InputEdit, EditTable) {
    // Offsets follow from the byte lengths: a flag is two characters of 4 bytes, so after "x" the
    // cursor stands at 1 + 4 + 4 = 9, and U+FFFD is 3 bytes, so "a" with it ends at 4.
    const EditCase cases[] = {
        {"backspace at start still reports", "abc", {0, 0}, false, bs, "abc", {0, 0}, false, 1},
        // Backspace first selects back to the boundary, which leaves the cursor
        // at the start of the (now empty) selection.
        {"backspace takes a combining mark with its letter", "ae\u0301", {4, 4}, false, bs, "a", {1, 1}, true, 1},
        {"backspace takes a whole flag", "x\U0001F1E9\U0001F1EA", {9, 9}, false, bs, "x", {1, 1}, true, 1},
        {"backspace takes CR LF together", "a\r\nb", {3, 3}, false, bs, "ab", {1, 1}, true, 1},
        {"backspace removes the selection only", "abcdef", {1, 4}, false, bs, "aef", {1, 1}, false, 1},
        {"delete at the end still reports", "abc", {3, 3}, false, del, "abc", {3, 3}, false, 1},
        {"delete takes a joined emoji sequence", "\U0001F469\u200D\U0001F467z", {0, 0}, false, del, "z", {0, 0}, false, 1},
        {"left collapses to the selection start", "abcdef", {1, 4}, false, left, "abcdef", {1, 1}, false, 0},
        {"right collapses to the selection end", "abcdef", {1, 4}, true, right, "abcdef", {4, 4}, true, 0},
        {"left steps over a cluster", "xe\u0301", {4, 4}, false, left, "xe\u0301", {1, 1}, false, 0},
        {"right at the end stays", "ab", {2, 2}, false, right, "ab", {2, 2}, false, 0},
        {"select left twice reverses", "abcdef", {3, 3}, false, steps(sel_left, sel_left), "abcdef", {1, 3}, true, 0},
        {"ends cross back", "abcdef", {3, 3}, false, steps(sel_left, sel_left, sel_right, sel_right, sel_right),
         "abcdef", {3, 4}, false, 0},
        {"select all on empty", "", {0, 0}, false, [](EditModel& m) { m.select_all(); }, "", {0, 0}, false, 0},
        {"select all", "héllo", {2, 2}, false, [](EditModel& m) { m.select_all(); }, "héllo", {0, 6}, false, 0},
        {"home and end span the lines", "a\nb", {1, 1}, false, [](EditModel& m) { m.end(); }, "a\nb", {3, 3}, false, 0, true},
        {"home", "abc", {1, 2}, false, [](EditModel& m) { m.home(); }, "abc", {0, 0}, false, 0},
        {"paste folds line breaks on one line", "", {0, 0}, false, paste("a\r\nb\nc"), "a b c", {5, 5}, false, 1},
        {"paste keeps LF in multi-line", "", {0, 0}, false, paste("a\r\nb\nc"), "a\nb\nc", {5, 5}, false, 1, true},
        {"paste keeps a lone CR", "", {0, 0}, false, paste("a\rb"), "a\rb", {3, 3}, false, 1},
        {"paste replaces the selection", "abcdef", {1, 5}, false, paste("XY"), "aXYf", {3, 3}, false, 1},
        {"newline on one line does nothing", "ab", {1, 1}, false, [](EditModel& m) { m.insert_newline(); }, "ab", {1, 1}, false, 0},
        {"newline in multi-line", "ab", {1, 1}, false, [](EditModel& m) { m.insert_newline(); }, "a\nb", {2, 2}, false, 1, true},
        {"cut with nothing selected", "ab", {1, 1}, false, [](EditModel& m) { EXPECT_FALSE(m.cut()); }, "ab", {1, 1}, false, 0},
        {"cut", "abcd", {1, 3}, false, [](EditModel& m) { EXPECT_EQ(m.cut(), "bc"); }, "ad", {1, 1}, false, 1},
        {"masked cut removes nothing", "abcd", {1, 3}, false,
         [](EditModel& m) {
             // Set inside the edit, after the selection is in place, so the refusal comes from
             // masking and not from an empty selection.
             m.masked = true;
             EXPECT_FALSE(m.cut());
         },
         "abcd", {1, 3}, false, 0},
        {"set text puts the cursor at the end quietly", "x", {0, 0}, false, [](EditModel& m) { m.set_text("abc"); },
         "abc", {3, 3}, false, 0},
        {"broken UTF-8 comes in as replacement characters", "", {0, 0}, false,
         [](EditModel& m) { m.replace_text_in_range(std::nullopt, "a\xff"); }, "a\uFFFD", {4, 4}, false, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EditModel m = model_with(c);
        (void)m.take_changes();
        // What the setup queued has been taken by now, so the count below belongs to this edit
        // alone.
        c.edit(m);
        EXPECT_EQ(m.content(), c.want_text);
        EXPECT_EQ(m.selected_range(), c.want_selection);
        EXPECT_EQ(m.selection_reversed(), c.want_reversed);
        const auto changes = m.take_changes();
        EXPECT_EQ(changes.size(), c.want_changes);
        // Rows that expect no change have no last entry, and back() on an empty container is
        // undefined.
        if (!changes.empty()) {
            EXPECT_EQ(changes.back(), c.want_text);
        }
    }
}

TEST(InputEdit, Utf16Conversions) {
    EditModel m;
    m.set_text("a\U0001F600b");  // 1 + 4 + 1 bytes; 1 + 2 + 1 units
    // set_text leaves the cursor at the end: byte 6, which is unit 4.
    EXPECT_EQ(m.selected_text_range(), (Utf16Selection{{4, 4}, false}));
    m.move_to(5);
    EXPECT_EQ(m.selected_text_range(), (Utf16Selection{{3, 3}, false}));  // two units after the emoji's start
    EXPECT_EQ(m.offset_from_utf16(2), 5u);  // inside the pair: after the whole character
    // An offset past the end is clamped to the text's length in bytes.
    EXPECT_EQ(m.offset_from_utf16(99), 6u);
    EXPECT_EQ(m.offset_to_utf16(3), 3u);  // inside a character: counts all of it
    Utf16Range actual;
    // The range asked for is cut to the text, and `actual` reports the part that was used.
    EXPECT_EQ(m.text_for_range({1, 99}, &actual), "\U0001F600b");
    EXPECT_EQ(actual, (Utf16Range{1, 4}));
}

TEST(InputEdit, CompositionThenCommit) {
    EditModel m;
    m.set_text("ab");
    m.move_to(0);
    m.select_to(2);  // a composition replaces the selection
    // The last range counts units inside the new text: two characters of 3 bytes each put the
    // cursor at byte 6.
    m.replace_and_mark_text_in_range(std::nullopt, "\u65e5\u672c\u8a9e", Utf16Range{2, 2});
    EXPECT_EQ(m.content(), "\u65e5\u672c\u8a9e");
    EXPECT_EQ(m.marked_text_range(), (Utf16Range{0, 3}));
    EXPECT_EQ(m.selected_range(), (ByteRange{6, 6}));
    // An open composition blocks submitting and queues no change, though the content already shows
    // it.
    EXPECT_FALSE(m.can_submit());
    EXPECT_TRUE(m.take_changes().empty());

    // With no range given, the marked text is what gets replaced. The commit queues one change for
    // the whole composition.
    m.replace_text_in_range(std::nullopt, "\u65e5\u672c");
    EXPECT_EQ(m.content(), "\u65e5\u672c");
    EXPECT_EQ(m.marked_range(), std::nullopt);
    EXPECT_EQ(m.selected_range(), (ByteRange{6, 6}));
    EXPECT_EQ(m.take_changes().size(), 1u);
    EXPECT_TRUE(m.can_submit());
}

TEST(InputEdit, CompositionCancelAndUnmark) {
    EditModel m;
    m.set_text("x");
    m.replace_and_mark_text_in_range(std::nullopt, "ka", std::nullopt);
    // Empty composition text takes the marked "ka" out again and leaves no mark behind.
    m.replace_and_mark_text_in_range(std::nullopt, "", std::nullopt);
    EXPECT_EQ(m.content(), "x");
    EXPECT_EQ(m.marked_range(), std::nullopt);

    m.replace_and_mark_text_in_range(std::nullopt, "ka", std::nullopt);
    // Unmarking keeps the composed text as ordinary text. It queues no change, and neither did the
    // steps before it.
    m.unmark_text();
    EXPECT_EQ(m.content(), "xka");
    EXPECT_EQ(m.marked_range(), std::nullopt);
    EXPECT_TRUE(m.take_changes().empty());
}

}  // namespace
}  // namespace kelmo::ui::input
