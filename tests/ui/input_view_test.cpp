/*
 * Runs a KelmoInput in a test window and checks its key bindings, text entry, painted geometry and
 * pointer selection. Field does the setup: it registers the bindings, opens a window on a Form
 * around the input, records the input's events in a log and gives it focus. The tests then send
 * keys, text or pointer events through the window and read back the model, the log, the clipboard
 * or the last scene. Points are computed from the last paint, so a frame must have been drawn
 * before one is asked for; Field's constructor sees to the first.
 */
#include "ui/input/kelmo_input.h"

#include <QRectF>

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include "gui/scene.h"
#include "gui/test_app.h"
#include "ui/input/input_actions.h"
#include "ui/text_selection.h"
#include "ui/theme.h"

namespace kelmo::ui::input {
namespace {

using namespace kelmo::gui;

// Carries no data. It is bound to Escape in the form's context, so a count above zero in
// outer_escapes means the form got a key that the field should have taken.
struct OuterEscape {
    static constexpr std::string_view name = "test::OuterEscape";
};

// A form around one field, with its own binding for Escape; keys the field
// does not take reach the form's key listener.
struct Form {
    Entity<KelmoInput> input;
    int outer_escapes = 0;
    // Keystrokes in the order they arrived, so a test can compare the whole list and notice a lost
    // or repeated key.
    std::vector<std::string> outer_keys;
    AnyElement render(Window&, Context<Form>& cx) {
        const auto weak = cx.weak_entity();
        return div()
            .key_context("Outer")
            .size_full()
            .p(px(10))
            .on_action<OuterEscape>(cx.listener([](Form& f, const OuterEscape&, Window&, App&, Context<Form>&) {
                ++f.outer_escapes;
            }))
            .on_key_down([weak](const KeyDownEvent& e, Window&, App&) {
                weak.update([&](Form& form, Context<Form>&) { form.outer_keys.push_back(e.keystroke.text()); });
            })
            .child(div().w(px(300)).child(input));
    }
};

// Filled by position in the tests, so the order of the members matters: {true, false} is a masked
// field, {false, true, true} a bare multi-line one.
struct Flags {
    bool masked = false;
    bool multi_line = false;
    bool bare = false;
};

// The subscriptions capture `this`, so a Field has to stay where it was built. Members go in
// reverse order of declaration: the window and the subscriptions are gone before the log they
// write to, and the app goes last.
struct Field {
    TestApp t;
    Entity<Form> form;
    Entity<KelmoInput> input;
    // One entry per event, oldest first: "changed:" or "submitted:" followed by the text the event
    // carried, or "clear".
    std::vector<std::string> log;
    std::vector<Subscription> subs;
    // Optional because the window is opened in the constructor's body, after the theme and the
    // bindings are set.
    std::optional<TestWindow> w;

    explicit Field(Flags flags = {}, std::string_view text = "") {
        set_theme_global(t.app(), apply_tint(true, Tint::Graphite));
        register_input_key_bindings(t.app());
        // Bound after the field's own keys, on the context around it. The tests expect the field's
        // Escape to win all the same, so being registered last does not decide it.
        keymap(t.app()).bind("escape", OuterEscape{}, "Outer");
        w.emplace(t.open_window({400, 200}, [&](Window& window, App& app) {
            input = app.new_entity<KelmoInput>(
                [&](Context<KelmoInput>& cx) { return KelmoInput("Search", window, cx); });
            input.update([&](KelmoInput& v, Context<KelmoInput>& cx) {
                v.set_masked(flags.masked);
                v.set_multi_line(flags.multi_line);
                v.bare = flags.bare;
                v.set_text(text, cx);
            });
            // Subscribed once the initial text is in place, because tests compare the log from its
            // first entry on.
            subs.push_back(app.subscribe_raw(input.id(), typeid(InputChanged), [this](const void* e) {
                // The event arrives as an untyped pointer, so the type in the cast must be the one
                // named by typeid in the same subscription.
                log.push_back("changed:" + static_cast<const InputChanged*>(e)->text);
            }));
            subs.push_back(app.subscribe_raw(input.id(), typeid(InputSubmitted), [this](const void* e) {
                log.push_back("submitted:" + static_cast<const InputSubmitted*>(e)->text);
            }));
            subs.push_back(app.subscribe_raw(input.id(), typeid(InputClearRequested),
                                             [this](const void*) { log.push_back("clear"); }));
            form = app.new_entity<Form>(Form{input, 0, {}});
            return AnyView(form);
        }));
        focus();
    }
    // Focus moves first and the draw follows, so that the frame the tests look at is that of a
    // focused field, caret included.
    void focus() {
        input.read().focus_handle().focus(w->window());
        w->draw();
        t.run_until_parked();
    }
    // Runs `f` on the view with its context, then lets pending work finish before the caller reads
    // anything back.
    template <class F>
    void with(F f) {
        input.update([&](KelmoInput& v, Context<KelmoInput>& cx) { f(v, cx); });
        t.run_until_parked();
    }
    const KelmoInput& view() { return input.read(); }
    std::optional<std::string> clipboard() { return t.clipboard().read_text(); }
    void set_clipboard(const std::string& s) { t.clipboard().write_text(s); }
    // Window point over display offset `i` of the painted line, at its middle.
    Point at(std::size_t i, float dx = 0.5f) {
        // The layout measures from the start of the text. Adding the bounds' origin gives window
        // coordinates, and taking off the scroll allows for a long line that has slid left. `i`
        // counts bytes of what is shown: in a masked field a bullet is 3 bytes, so the third one
        // starts at 6. `dx` moves the point a little off the boundary, to the left when negative.
        const auto& p = view().last_paint();
        return {p.bounds->origin.x + p.layout->x_for_index(i) - p.scroll + dx,
                p.bounds->origin.y + p.bounds->size.height / 2};
    }
    // Presses with Shift held and leaves the button down; the caller sends the release.
    void shift_down(Point p) {
        MouseDownEvent e;
        e.position = p;
        e.modifiers.shift = true;
        w->window().dispatch_mouse(e);
        t.run_until_parked();
    }
};

struct BindingCase {
    // Keystrokes separated by spaces, pressed in order with the cursor starting at the end of the
    // text.
    const char* keys;
    const char* text;
    const char* clip;  // before the keys; null leaves it alone
    bool multi_line;
    const char* want_text;
    // The complete log after the last key; empty means that no event may be sent at all.
    std::vector<std::string> want_log;
    const char* want_clip;  // null: unchanged
};

TEST(InputBindings, KeysRunTheirActions) {
    // In the first row the cursor goes from 5 to 3, Shift with Left selects the second "l" at {2,
    // 3}, and Backspace leaves "helo" with one change. The two shift-enter rows differ in
    // multi_line only: on one line the newline is dropped and just the submit is logged, otherwise
    // the change comes before the submit.
    const BindingCase cases[] = {
        {"left left shift-left backspace", "hello", nullptr, false, "helo", {"changed:helo"}, nullptr},
        {"home delete", "abc", nullptr, false, "bc", {"changed:bc"}, nullptr},
        {"right shift-left shift-left ctrl-x", "abcd", nullptr, false, "ab", {"changed:ab"}, "cd"},
        {"ctrl-a ctrl-c", "abc", "old", false, "abc", {}, "abc"},
        {"ctrl-a ctrl-v", "abc", "x\ny", false, "x y", {"changed:x y"}, nullptr},
        {"shift-insert", "ab", "z", false, "abz", {"changed:abz"}, nullptr},
        // "cmd-left" and "cmd-right" are the platform key (Super here) with an arrow.
        {"win-left delete", "ab", nullptr, false, "b", {"changed:b"}, nullptr},
        {"home win-right backspace", "ab", nullptr, false, "a", {"changed:a"}, nullptr},
        {"end home delete", "abc", nullptr, false, "bc", {"changed:bc"}, nullptr},
        {"home right right delete", "abc", nullptr, false, "ab", {"changed:ab"}, nullptr},
        {"shift-left shift-right shift-right", "abc", nullptr, false, "abc", {}, nullptr},
        {"shift-enter enter", "ab", nullptr, false, "ab", {"submitted:ab"}, nullptr},
        {"shift-enter enter", "ab", nullptr, true, "ab\n", {"changed:ab\n", "submitted:ab\n"}, nullptr},
        {"escape", "ab", nullptr, false, "ab", {"clear"}, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.keys);
        Field f({false, c.multi_line}, c.text);
        if (c.clip != nullptr) f.set_clipboard(c.clip);
        // Read after the row's own clipboard text is set, so a null want_clip means that this text
        // must survive the keys.
        const auto before = f.clipboard();
        EXPECT_TRUE(f.w->press(c.keys));
        EXPECT_EQ(f.view().content(), c.want_text);
        EXPECT_EQ(f.log, c.want_log);
        EXPECT_EQ(f.clipboard(), c.want_clip != nullptr ? std::optional<std::string>(c.want_clip) : before);
        EXPECT_EQ(f.form.read().outer_escapes, 0);  // the field's Escape wins
    }
}

TEST(InputBindings, KeysWithoutABindingReachTheEnclosingView) {
    // No word movement, no Up/Down, Tab or Shift with Home/End in a field:
    // those keys are the enclosing view's, and the text stays as it is.
    Field f({}, "abc");
    const std::vector<std::string> keys = {"ctrl-left", "ctrl-right", "up", "down", "tab", "shift-home", "shift-end"};
    // false tells that no binding took the key, which then goes on to the form's listener.
    for (const auto& k : keys) EXPECT_FALSE(f.w->press(k)) << k;
    EXPECT_EQ(f.form.read().outer_keys, keys);
    EXPECT_EQ(f.view().content(), "abc");
    EXPECT_EQ(f.view().model().cursor_offset(), 3u);
    EXPECT_TRUE(f.log.empty());
}

TEST(InputBindings, SurviveAKeymapRebuild) {
    Field f({}, "abc");
    // Clearing drops the form's binding along with the field's, so both are registered again, in
    // the same order as in Field.
    keymap(f.t.app()).clear();
    register_input_key_bindings(f.t.app());
    keymap(f.t.app()).bind("escape", OuterEscape{}, "Outer");
    EXPECT_TRUE(f.w->press("backspace escape"));
    EXPECT_EQ(f.log, (std::vector<std::string>{"changed:ab", "clear"}));
    EXPECT_EQ(f.form.read().outer_escapes, 0);
    // Binding files name the actions; arguments given with them are ignored.
    const auto paste = action_registry(f.t.app()).build("kelmo_input::Paste", nlohmann::json{{"text", "x"}});
    // The next line dereferences the result, so the test has to stop here if the name is unknown.
    ASSERT_TRUE(paste);
    EXPECT_TRUE(paste->is<Paste>());
}

TEST(InputBindings, CopyWithNothingSelectedTakesTheWindowsSelection) {
    Field f({}, "abc");
    f.set_clipboard("old");
    EXPECT_TRUE(f.w->press("ctrl-c"));  // no selection anywhere: nothing changes
    EXPECT_EQ(f.clipboard(), "old");
    ensure_text_selection(f.t.app());
    // The selection starts at byte 4, just past "pod ", and is dragged to 9, the end of the text,
    // which leaves "nginx". The three calls must pass the same id, here 7.
    begin_single_selection(f.t.app(), 7, shared_text("pod nginx"), 4, 1, false);
    drag_single_selection(f.t.app(), 7, 9);
    end_single_drag(f.t.app(), 7);
    EXPECT_TRUE(f.w->press("ctrl-c"));
    EXPECT_EQ(f.clipboard(), "nginx");
}

TEST(InputText, TypingAndCompositionReachTheFocusedField) {
    Field f({}, "x");
    f.w->type_text("ab");
    EXPECT_EQ(f.view().content(), "xab");
    // Typing has logged changes of its own; they are dropped so that the checks below see the
    // composition alone.
    f.log.clear();

    ASSERT_TRUE(f.w->ime_preedit("\u65e5\u672c\u8a9e", 2));
    EXPECT_EQ(f.view().content(), "xab\u65e5\u672c\u8a9e");
    // Units here, bytes in the next check. "xab" is 3 of either, so three composed characters are
    // units 3 to 6, while the cursor after two of them is at byte 3 + 2 * 3 = 9.
    EXPECT_EQ(f.view().model().marked_text_range(), (Utf16Range{3, 6}));
    EXPECT_EQ(f.view().model().selected_range(), (ByteRange{9, 9}));  // after the second character
    EXPECT_TRUE(f.log.empty());
    // The key counts as taken although nothing is submitted, so it does not pass to the form in
    // the middle of a composition.
    EXPECT_TRUE(f.w->press("enter"));  // submitting waits for the composition
    EXPECT_TRUE(f.log.empty());

    ASSERT_TRUE(f.w->ime_commit("\u65e5\u672c"));
    EXPECT_EQ(f.view().content(), "xab\u65e5\u672c");
    EXPECT_EQ(f.view().model().marked_range(), std::nullopt);
    // The same offset as during the composition, but now the end of the text: the commit is one
    // character shorter.
    EXPECT_EQ(f.view().model().selected_range(), (ByteRange{9, 9}));
    EXPECT_EQ(f.log, std::vector<std::string>{"changed:xab\u65e5\u672c"});
    EXPECT_TRUE(f.w->press("enter"));
    EXPECT_EQ(f.log.back(), "submitted:xab\u65e5\u672c");

    // The cursor rectangle the input method places its window at.
    const QRectF r = f.w->ime_query(Qt::ImCursorRectangle).toRectF();
    const Bounds line = *f.view().last_paint().bounds;
    // Byte 9 is where the commit left the cursor. The line is short enough not to be scrolled, so
    // no scroll is taken off.
    EXPECT_FLOAT_EQ(static_cast<float>(r.x()), line.origin.x + f.view().last_paint().layout->x_for_index(9));
    EXPECT_FLOAT_EQ(static_cast<float>(r.height()), line.size.height);
    EXPECT_EQ(f.w->ime_query(Qt::ImSurroundingText).toString().toStdString(), "xab\u65e5\u672c");
}

TEST(InputText, MaskedFieldTellsTheInputMethodNothing) {
    Field f({true, false}, "secret");
    const auto hints = Qt::InputMethodHints(f.w->ime_query(Qt::ImHints).toInt());
    EXPECT_TRUE(hints.testFlag(Qt::ImhHiddenText));
    EXPECT_TRUE(hints.testFlag(Qt::ImhNoPredictiveText));
    // The field holds "secret" at this point, yet the query gives an empty string.
    EXPECT_EQ(f.w->ime_query(Qt::ImSurroundingText).toString(), QString());
    f.w->type_text("1");  // typing still works
    EXPECT_EQ(f.view().content(), "secret1");
}

TEST(InputText, GeometryQueriesWorkOnWhatIsShown) {
    // Three ways of counting meet here. The characters start at bytes 0, 1 and 5 of the text, at
    // units 0, 1 and 3, and at bytes 0, 3 and 6 of the bullets shown. The view is asked in units,
    // while the layout is asked in bytes of the bullets.
    Field f({true, false}, "a\U0001F600b");  // bullets over characters of 1, 4 and 1 bytes
    const Bounds line = *f.view().last_paint().bounds;
    std::optional<std::size_t> last_half, beyond, above;
    std::optional<Bounds> emoji;
    f.input.update([&](KelmoInput& v, Context<KelmoInput>& cx) {
        Window& win = f.w->window();
        const auto& layout = v.last_paint().layout;
        // Three quarters of the way across the last bullet. The answer must be the character under
        // the point, 3, and not the nearer boundary, which would be 4.
        const float right_half = (layout->x_for_index(6) + 3 * layout->x_for_index(9)) / 4;
        last_half = v.character_index_for_point({line.origin.x + right_half, line.origin.y + 1}, win, cx);
        // One pixel past the end of the text, or above the line, there is no character, and the
        // answer is empty rather than clamped.
        beyond = v.character_index_for_point({line.origin.x + layout->size().width + 1, line.origin.y + 1}, win, cx);
        above = v.character_index_for_point({line.origin.x + 1, line.origin.y - 1}, win, cx);
        // Units 1 to 3 are the emoji, shown as the second bullet at display bytes 3 to 6.
        emoji = v.bounds_for_range({1, 3}, line, win, cx);
        EXPECT_FLOAT_EQ(emoji->origin.x, line.origin.x + layout->x_for_index(3));
        EXPECT_FLOAT_EQ(emoji->size.width, layout->x_for_index(6) - layout->x_for_index(3));
    });
    EXPECT_EQ(last_half, 3u);  // the "b" starts three units in
    EXPECT_EQ(beyond, std::nullopt);
    EXPECT_EQ(above, std::nullopt);

    Field empty;
    const Bounds l2 = *empty.view().last_paint().bounds;
    // An empty field still answers for {0, 0}, with a box of no width at the line's left edge,
    // even though a placeholder is painted there.
    empty.input.update([&](KelmoInput& v, Context<KelmoInput>& cx) {
        const auto b = v.bounds_for_range({0, 0}, l2, empty.w->window(), cx);
        ASSERT_TRUE(b);
        EXPECT_EQ(b->origin.x, l2.origin.x);
        EXPECT_EQ(b->size.width, 0);
    });
}

TEST(InputText, OnlyTheFocusedFieldTakesText) {
    Field f({}, "a");
    f.w->window().blur();
    f.w->draw();
    f.t.run_until_parked();
    f.w->type_text("b");
    // Without a focused field the composition is refused, and the typed "b" before it is lost
    // rather than kept for later.
    EXPECT_FALSE(f.w->ime_preedit("c", 1));
    EXPECT_EQ(f.view().content(), "a");
}

TEST(InputView, MaskedFieldShowsBulletsAndKeepsItsText) {
    Field f({true, false}, "a\u00e9\u20ac");  // 1, 2 and 3 bytes
    // One bullet per character, not per byte: three for 6 bytes of text.
    EXPECT_EQ(f.w->text("kelmo-input-line"), "\u2022\u2022\u2022");
    f.set_clipboard("kept");
    // Copy and cut are taken as keys but change neither the clipboard nor the text.
    EXPECT_TRUE(f.w->press("ctrl-a ctrl-c ctrl-x"));
    EXPECT_EQ(f.clipboard(), "kept");
    EXPECT_EQ(f.view().content(), "a\u00e9\u20ac");
    // Between the second and third bullet: where the third character starts.
    f.w->click_at(f.at(6, 0));
    // Display byte 6 is two bullets of 3 bytes; the same place in the text is 1 + 2 = 3.
    EXPECT_EQ(f.view().model().selected_range(), (ByteRange{3, 3}));
    EXPECT_TRUE(f.w->press("ctrl-v"));  // pasting works in masked fields
    EXPECT_EQ(f.view().content(), "a\u00e9kept\u20ac");
}

TEST(InputView, PlaceholderLineBreaksAndBoxHeight) {
    {
        Field f;
        const auto line = f.w->find("kelmo-input-line");
        ASSERT_TRUE(line) << f.w->dump();
        EXPECT_EQ(line->text, "Search");
        EXPECT_EQ(line->text_color, KelmoTheme::global(f.t.app()).text_faint);
        EXPECT_EQ(f.w->bounds("kelmo-input")->size.height, 32);
    }
    {
        Field f({false, true, true}, "a\nb");
        // The line feed is drawn as a visible symbol, so a multi-line text still fits on one
        // painted line.
        EXPECT_EQ(f.w->text("kelmo-input-line"), "a\u21b5b");
        EXPECT_EQ(f.w->bounds("kelmo-input")->size.height, 20);
        f.with([](KelmoInput& v, Context<KelmoInput>& cx) { v.move_to(1, cx); });
        EXPECT_TRUE(f.w->press("shift-right"));
        // The symbol takes 3 bytes on display but the line feed takes 1 in the text, so the
        // selection ends at 2, not at 4.
        EXPECT_EQ(f.view().model().selected_range(), (ByteRange{1, 2}));  // just the line feed
    }
}

// Quads of the last frame filled with `color`.
std::vector<Bounds> quads_filled(const TestWindow& w, Hsla color) {
    std::vector<Bounds> out;
    for (const auto& item : w.window().scene().items()) {
        const auto* q = std::get_if<Quad>(&item);
        // Looks at the kind of fill before reading it as a colour, since std::get throws on any
        // other kind. Quads without a background or with another kind of fill are passed over.
        if (q != nullptr && q->background && std::get_if<Hsla>(&*q->background) != nullptr &&
            std::get<Hsla>(*q->background) == color)
            out.push_back(q->bounds);
    }
    return out;
}

// Looks at the top edge only: one pixel wide and of the given colour.
bool has_border(const TestWindow& w, Hsla color) {
    for (const auto& item : w.window().scene().items()) {
        const auto* q = std::get_if<Quad>(&item);
        if (q != nullptr && q->border_widths.top == 1 && q->border_colors.top == color) return true;
    }
    return false;
}

// Where the line's text was drawn in the last frame.
std::optional<Point> text_origin(const TestWindow& w, std::string_view text) {
    // Compares the whole string and gives the first match, or nothing if the text was not drawn.
    for (const auto& item : w.window().scene().items())
        if (const auto* t = std::get_if<TextPrimitive>(&item); t && t->text->text() == text) return t->origin;
    return std::nullopt;
}

TEST(InputView, TheCaretStandsOverThePlaceholderAndALongLineShowsItsEnd) {
    // An empty field draws its placeholder from the line's left edge, in the placeholder
    // colour, and the focused field's caret stands at that edge over the first letter.
    for (const Flags flags : {Flags{}, Flags{false, false, true}, Flags{true, false, false}}) {
        SCOPED_TRACE(flags.bare ? "bare" : flags.masked ? "masked" : "boxed");
        Field f(flags);
        const KelmoTheme& th = KelmoTheme::global(f.t.app());
        const auto& p = f.view().last_paint();
        ASSERT_TRUE(p.bounds && p.layout);
        // The masked case looks for the same word, so a placeholder must not be turned into
        // bullets.
        const auto placeholder = text_origin(*f.w, "Search");
        ASSERT_TRUE(placeholder) << f.w->dump();
        EXPECT_FLOAT_EQ(placeholder->x, p.bounds->origin.x);
        EXPECT_EQ(f.w->find("kelmo-input-line")->text_color, th.text_faint);
        // A glyph may start to the right of the text's origin, so its own position is added before
        // asking whether the caret reaches it.
        const float first_letter = placeholder->x + p.layout->glyphs().front().position.x;
        const auto caret = quads_filled(*f.w, th.accent);
        // Exactly one quad in the accent colour, and the checks below index it, so the test stops
        // here otherwise.
        ASSERT_EQ(caret.size(), 1u);
        EXPECT_FLOAT_EQ(caret[0].origin.x, p.bounds->origin.x);
        EXPECT_GT(caret[0].right(), first_letter) << "the caret covers the first letter's start";
        // Losing focus removes the caret but must not move the placeholder.
        f.w->window().blur();
        f.w->draw();
        f.t.run_until_parked();
        EXPECT_TRUE(quads_filled(*f.w, th.accent).empty());
        EXPECT_FLOAT_EQ(text_origin(*f.w, "Search")->x, f.view().last_paint().bounds->origin.x);
    }
    {
        // An image reference wider than the field, as the Set image dialog fills it in: the tag shows.
        const std::string image = "registry.kelmo-demo.example/platform/services/kelmo/api-gateway:v2.14.3";
        Field f({}, image);
        const auto& p = f.view().last_paint();
        // Unless the text is wider than its box, the line has no need to slide and the checks
        // below would prove nothing.
        ASSERT_GT(p.layout->size().width, p.bounds->size.width);
        const auto origin = text_origin(*f.w, image);
        ASSERT_TRUE(origin);
        EXPECT_LT(origin->x, p.bounds->origin.x) << "the line slid left";
        // The cursor is at the end after set_text, so the line slides until that end is 2 pixels
        // short of the right edge, which leaves room for the caret.
        EXPECT_NEAR(origin->x + p.layout->size().width, p.bounds->right() - 2, 0.5f) << "its end in sight";
        const KelmoTheme& th = KelmoTheme::global(f.t.app());
        const auto caret = quads_filled(*f.w, th.accent);
        ASSERT_EQ(caret.size(), 1u);
        EXPECT_LE(caret[0].right(), p.bounds->right());
        // A press on the tag's first letter puts the caret there.
        const std::size_t tag = image.rfind(':') + 1;
        // The line has slid left, and at() takes that into account. A point 0.2 pixels into the
        // letter is nearest to the boundary before it.
        f.w->mouse_down(f.at(tag, 0.2f));
        f.w->mouse_up(f.at(tag, 0.2f));
        EXPECT_EQ(f.view().model().cursor_offset(), tag);
    }
}

TEST(InputView, CursorFollowsFocusAndTheSelectionStays) {
    Field f({}, "abc");
    const KelmoTheme& th = KelmoTheme::global(f.t.app());
    const Bounds line = *f.view().last_paint().bounds;
    auto cursor = quads_filled(*f.w, th.accent);
    ASSERT_EQ(cursor.size(), 1u);
    EXPECT_FLOAT_EQ(cursor[0].origin.x, line.origin.x + f.view().last_paint().layout->x_for_index(3));
    EXPECT_FLOAT_EQ(cursor[0].size.width, 1.5f);
    EXPECT_FLOAT_EQ(cursor[0].size.height, line.size.height);
    EXPECT_TRUE(has_border(*f.w, th.border_strong));

    // Extends from the cursor at 3 back to 1, so that there is a selection to look for once focus
    // is gone.
    f.with([](KelmoInput& v, Context<KelmoInput>& cx) { v.select_to(1, cx); });
    f.w->window().blur();
    f.w->draw();
    f.t.run_until_parked();
    EXPECT_TRUE(quads_filled(*f.w, th.accent).empty());
    // The selection is filled with a fainter accent, a different colour for quads_filled, so it
    // cannot be mistaken for the caret.
    EXPECT_EQ(quads_filled(*f.w, alpha_times(th.accent, 0.28f)).size(), 1u);
    EXPECT_TRUE(has_border(*f.w, th.border));
}

TEST(InputView, PointerSelection) {
    Field f({}, "abcdef");
    // Half a pixel left of the boundary still gives 1: a click goes to the nearest boundary, not
    // to the start of the letter under it.
    f.w->click_at(f.at(1, -0.5f));
    EXPECT_EQ(f.view().model().selected_range(), (ByteRange{1, 1}));
    // A press with Shift keeps the anchor at 1 from the click before and moves the other end to 4.
    f.shift_down(f.at(4, -0.5f));
    f.w->mouse_up(f.at(4, -0.5f));
    EXPECT_EQ(f.view().model().selected_range(), (ByteRange{1, 4}));

    // A drag follows the pointer inside the box only, and ends wherever the button comes up.
    f.w->mouse_down(f.at(2, -0.5f));
    f.w->move_mouse(f.at(5, -0.5f), MouseButton::Left);
    EXPECT_EQ(f.view().model().selected_range(), (ByteRange{2, 5}));
    // Far outside the box, which is 300 pixels wide at most, the selection keeps the end it had.
    // Back inside, it follows again and can shrink.
    f.w->move_mouse({390, 190}, MouseButton::Left);
    EXPECT_EQ(f.view().model().selected_range(), (ByteRange{2, 5}));
    f.w->move_mouse(f.at(3, -0.5f), MouseButton::Left);
    EXPECT_EQ(f.view().model().selected_range(), (ByteRange{2, 3}));
    // The release comes outside the box and must still end the drag; otherwise the move below
    // would go on selecting.
    f.w->mouse_up({390, 190});
    EXPECT_FALSE(f.view().is_selecting());
    f.w->move_mouse(f.at(6, -0.5f));
    EXPECT_EQ(f.view().model().selected_range(), (ByteRange{2, 3}));

    // Above the line's area goes to the start, below it to the end.
    const Bounds box = *f.w->bounds("kelmo-input");
    const Bounds line = *f.view().last_paint().bounds;
    // The height is halfway between the box's top edge and the line's. The next click is halfway
    // between the two bottom edges, with the same x near the first letter, so reaching 6 there is
    // due to the height alone.
    f.w->click_at({line.origin.x + 5, (box.origin.y + line.origin.y) / 2});
    EXPECT_EQ(f.view().model().selected_range(), (ByteRange{0, 0}));
    f.w->click_at({line.origin.x + 5, (box.origin.y + box.size.height + line.origin.y + line.size.height) / 2});
    EXPECT_EQ(f.view().model().selected_range(), (ByteRange{6, 6}));
}

}  // namespace
}  // namespace kelmo::ui::input
