// The text input path: typed keys and the input method reaching the focused
// element's handler, through the same bridge the platform window uses.
#include <gtest/gtest.h>

#include <QtCore/QRectF>

#include "gui/gui.h"
#include "gui/input_handler.h"
#include "gui/test_app.h"
#include "text_field.h"

namespace kelmo::gui {
namespace {

using test::Field;
using test::kGlyph;

// field is declared before w because members initialize in declaration order and the callback
// passed to open_window assigns it. The callback also captures this, so the fixture has to stay
// where it was built.
struct FieldFixture {
    TestApp t;
    Entity<Field> field;
    TestWindow w = t.open_window({400, 100}, [this](Window&, App& app) {
        field = app.new_entity<Field>(Field{});
        return AnyView(field);
    });

    const Field& f() const { return field.read(); }
    // Focusing alone is not enough: running until parked lets the window paint, and painting is
    // what registers the field's handler.
    void focus() {
        field.update([&](Field& v, Context<Field>&) { v.focus.focus(w.window()); });
        t.run_until_parked();
    }
};

TEST(TextInput, TypedKeysAndCompositionReachTheFocusedField) {
    FieldFixture fx;
    // Nothing focused: no handler, the input method is off.
    EXPECT_FALSE(fx.w.ime_query(Qt::ImEnabled).toBool());
    EXPECT_FALSE(fx.w.ime_commit("x"));
    fx.w.type_text("hi");
    EXPECT_EQ(fx.f().content, "");

    fx.focus();
    EXPECT_TRUE(fx.w.ime_query(Qt::ImEnabled).toBool());
    fx.w.type_text("hi");
    EXPECT_EQ(fx.f().content, "hi");
    // Ctrl+letter types nothing.
    fx.w.press("ctrl-b");
    EXPECT_EQ(fx.f().content, "hi");
    // Each typed character is its own commit, so "hi" makes two and ctrl-b adds none.
    EXPECT_EQ(fx.f().changes, 2);

    // Three characters composed with the caret after the second.
    ASSERT_TRUE(fx.w.ime_preedit("你好吗", 2));
    EXPECT_EQ(fx.w.text("field"), "hi你好吗") << fx.w.dump();
    auto mark = fx.field.update([&](Field& v, Context<Field>& cx) { return v.marked_text_range(fx.w.window(), cx); });
    // The mark is stored as bytes 2 to 11, three characters of three bytes each, and reported in
    // UTF-16 units.
    EXPECT_EQ(mark, (Utf16Range{2, 5}));
    EXPECT_EQ(fx.f().sel_end, 2 + 6u);  // bytes: after 你好
    // Qt keeps the composition out of the surrounding text; the caret sits
    // where it starts, and the window goes to the composition's cursor.
    EXPECT_EQ(fx.w.ime_query(Qt::ImSurroundingText).toString().toStdString(), "hi");
    EXPECT_EQ(fx.w.ime_query(Qt::ImCursorPosition).toInt(), 2);
    Bounds field = *fx.w.bounds("field");
    // Four units precede the caret: "hi" and the first two composed characters, so it sits 40 px
    // from the field's left edge. A caret has no width.
    EXPECT_EQ(fx.w.ime_query(Qt::ImCursorRectangle).toRectF(),
              QRectF(field.left() + 4 * kGlyph, field.top(), 0, field.size.height));
    EXPECT_EQ(fx.f().changes, 2);  // composing is not a change yet

    ASSERT_TRUE(fx.w.ime_commit("你好吗"));
    // The commit carries no range, so it replaces the marked text; inserting at the caret would
    // have doubled the characters.
    EXPECT_EQ(fx.f().content, "hi你好吗");
    EXPECT_FALSE(fx.f().marked);
    EXPECT_EQ(fx.f().sel_start, fx.f().content.size());
    EXPECT_EQ(fx.f().changes, 3);  // exactly one for the commit
    EXPECT_EQ(fx.w.ime_query(Qt::ImSurroundingText).toString().toStdString(), "hi你好吗");
    // Qt counts UTF-16 units: the caret is at unit 5 although sel_end is byte 11.
    EXPECT_EQ(fx.w.ime_query(Qt::ImCursorPosition).toInt(), 5);
}

// Runs each input sequence on a field with preset text and selection, then compares text, caret,
// mark and commit count. Expected cursors are bytes, so accented and Chinese characters move them
// by more than one.
TEST(TextInput, CompositionEdits) {
    struct Case {
        const char* name;
        std::string content;
        std::size_t sel_start, sel_end;  // bytes
        std::function<void(TestWindow&)> input;
        std::string want;
        std::size_t want_cursor;  // bytes
        bool want_marked;
        int want_changes;
    };
    // In the replacement case the caret is at 5, so start -2 and length 2 select bytes 3 to 5:
    // "lo" gives way to "p!" and "hello" becomes "help!".
    const Case cases[] = {
        {"preedit replaces the selection", "hello", 1, 4, [](TestWindow& w) { w.ime_preedit("E", 1); }, "hEo", 2,
         true, 0},
        {"an empty event cancels the composition", "ab", 2, 2,
         [](TestWindow& w) {
             w.ime_preedit("ü", 1);
             // Cancelling removes the two bytes of "ü" again and leaves the change count at 0.
             w.ime_cancel();
         },
         "ab", 2, false, 0},
        {"a dead key: preedit then its commit", "ab", 2, 2,
         [](TestWindow& w) {
             w.ime_preedit("´", 1);
             w.ime_commit("é");
         },
         "abé", 4, false, 1},
        {"commit replaces text before the cursor", "hello", 5, 5, [](TestWindow& w) { w.ime_commit("p!", -2, 2); },
         "help!", 5, false, 1},
        {"replacement counts from the composition's start", "teh", 3, 3,
         [](TestWindow& w) {
             w.ime_preedit("x", 1);
             // The composition began at 3, so -3 reaches 0 and "teh" is replaced, with the
             // composed "x" gone too. Counting from the caret after "x" would start at 1 and leave
             // the "t".
             w.ime_commit("the", -3, 3);
         },
         "the", 3, false, 1},
        {"commit then a new preedit", "", 0, 0,
         [](TestWindow& w) {
             w.ime_preedit("ni", 2);
             w.ime_commit("你");
             // The committed character ends at byte 3, so the new composition covers bytes 3 to 4
             // and the caret is at 4. Only the commit counts as a change.
             w.ime_preedit("h", 1);
         },
         "你h", 4, true, 1},
    };
    for (const auto& c : cases) {
        FieldFixture fx;
        // Setting the members directly bypasses the handler, so changes is still 0 when the input
        // starts.
        fx.field.update([&](Field& v, Context<Field>& cx) {
            v.content = c.content;
            v.sel_start = c.sel_start;
            v.sel_end = c.sel_end;
            cx.notify();
        });
        fx.focus();
        c.input(fx.w);
        EXPECT_EQ(fx.f().content, c.want) << c.name;
        EXPECT_EQ(fx.f().sel_end, c.want_cursor) << c.name;
        EXPECT_EQ(fx.f().marked.has_value(), c.want_marked) << c.name;
        EXPECT_EQ(fx.f().changes, c.want_changes) << c.name;
    }
}

TEST(TextInput, MaskedFieldTellsTheInputMethodNothing) {
    FieldFixture fx;
    fx.field.update([&](Field& v, Context<Field>& cx) {
        v.masked = true;
        v.content = "s3cret";
        v.sel_start = 0;
        v.sel_end = 6;
        cx.notify();
    });
    fx.focus();
    EXPECT_TRUE(fx.w.ime_query(Qt::ImEnabled).toBool());
    auto hints = Qt::InputMethodHints(fx.w.ime_query(Qt::ImHints).toInt());
    EXPECT_TRUE(hints.testFlags(Qt::ImhHiddenText | Qt::ImhNoPredictiveText | Qt::ImhSensitiveData));
    for (auto q : {Qt::ImSurroundingText, Qt::ImCurrentSelection, Qt::ImTextBeforeCursor, Qt::ImTextAfterCursor})
        EXPECT_EQ(fx.w.ime_query(q).toString(), QString()) << q;
    // The selection spans 0 to 6, so a cursor and an anchor both at 0 show that even its length is
    // withheld.
    EXPECT_EQ(fx.w.ime_query(Qt::ImCursorPosition).toInt(), 0);
    EXPECT_EQ(fx.w.ime_query(Qt::ImAnchorPosition).toInt(), 0);
    // Typing still works.
    fx.w.type_text("x");
    // All six characters were selected, so the typed one replaces them.
    EXPECT_EQ(fx.f().content, "x");
}

TEST(TextInput, FocusMovingAwayKeepsTheComposedText) {
    FieldFixture fx;
    fx.focus();
    fx.w.ime_preedit("かな", 2);
    ASSERT_TRUE(fx.f().marked);
    fx.w.window().blur();
    fx.t.run_until_parked();
    // Blurring unmarks the composition in place: the text stays, and changes remains 0 because
    // nothing was committed.
    EXPECT_EQ(fx.f().content, "かな");
    EXPECT_FALSE(fx.f().marked);
    EXPECT_FALSE(fx.w.ime_commit("x"));  // nobody is focused now
    EXPECT_EQ(fx.f().changes, 0);
}

TEST(TextInput, Utf16Offsets) {
    // "a😀é": a (1 byte, 1 unit), 😀 (4 bytes, 2 units), é (2 bytes, 1 unit).
    const std::string s = "a\xF0\x9F\x98\x80\xC3\xA9";
    EXPECT_EQ(utf16_length(s), 4u);
    // Unit 2 falls between the halves of the emoji's surrogate pair and goes back to its first
    // byte, 1. Unit 99 clamps to the length, 7.
    const std::pair<std::size_t, std::size_t> to8[] = {{0, 0}, {1, 1}, {2, 1}, {3, 5}, {4, 7}, {99, 7}};
    for (auto [u16, u8] : to8) EXPECT_EQ(utf16_to_utf8_offset(s, u16), u8) << u16;
    // Bytes 3 and 6 lie inside the emoji and "é", so they round down to units 1 and 3, where those
    // characters start.
    const std::pair<std::size_t, std::size_t> to16[] = {{0, 0}, {1, 1}, {3, 1}, {5, 3}, {6, 3}, {7, 4}, {99, 4}};
    for (auto [u8, u16] : to16) EXPECT_EQ(utf8_to_utf16_offset(s, u8), u16) << u8;
}

// A clickable card that takes the focus itself, around a field (a sheet's card
// around its inputs).
struct ClickableCard {
    Entity<Field> field;
    // Separate from the field's own handle, so the test can focus either the card or the field
    // inside it.
    FocusHandle focus = FocusHandle::create();
    int clicks = 0;
    AnyElement render(Window&, Context<ClickableCard>& cx) {
        return div()
            .id("card")
            .size_full()
            .track_focus(focus)
            .on_click(cx.listener([](ClickableCard& c, const ClickEvent&, Window&, App&, Context<ClickableCard>&) {
                ++c.clicks;
            }))
            .child(AnyView(field));
    }
};

// Space and Enter click a focused clickable element only while it holds the
// focus itself: typed into a field inside it, they are the field's keys.
TEST(TextInput, KeysTypedInAFieldInsideAClickableElementStayTheFields) {
    TestApp t;
    // Optional because the card is only created inside the window callback, while the test needs
    // it afterwards.
    std::optional<Entity<ClickableCard>> card;
    auto w = t.open_window({400, 100}, [&](Window&, App& app) {
        Entity<Field> field = app.new_entity<Field>(Field{});
        card = app.new_entity<ClickableCard>(ClickableCard{field});
        return AnyView(*card);
    });
    const Entity<Field> field = card->read().field;
    field.read().focus.focus(w.window());
    t.run_until_parked();
    // The spaces matter here: with the field focused they must arrive as text and not click the
    // surrounding card.
    w.type_text("my dir ");
    EXPECT_EQ(field.read().content, "my dir ");
    EXPECT_EQ(card->read().clicks, 0);
    card->read().focus.focus(w.window());
    t.run_until_parked();
    EXPECT_TRUE(w.press("space"));
    EXPECT_TRUE(w.press("enter"));
    // With the focus on the card itself, Space and Enter click once each, and the field's text
    // does not change.
    EXPECT_EQ(card->read().clicks, 2);
    EXPECT_EQ(field.read().content, "my dir ");
}

TEST(Clipboard, HarnessKeepsItsOwnPlainTextClipboard) {
    TestApp t;
    // Before the first write, reading gives no value, which is distinct from an empty string.
    EXPECT_EQ(read_clipboard_text(t.app()), std::nullopt);
    write_clipboard_text(t.app(), "kubectl get pods\n");
    EXPECT_EQ(read_clipboard_text(t.app()), "kubectl get pods\n");
    EXPECT_EQ(t.clipboard().read_text(), "kubectl get pods\n");
    // The first harness is still alive and holding text, so an empty read here shows that the two
    // do not share a clipboard.
    TestApp other;  // one clipboard per harness
    EXPECT_EQ(read_clipboard_text(other.app()), std::nullopt);
}

}  // namespace
}  // namespace kelmo::gui
