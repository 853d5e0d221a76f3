// Key dispatch through a headless window: bindings over the focus path,
// action capture and bubble, app-wide handlers, raw key listeners, focus.
#include <gtest/gtest.h>

#include <QtGui/QKeyEvent>
#include <memory>
#include <string>
#include <vector>

#include "gui/gui.h"
#include "gui/input_event.h"
#include "gui/test_app.h"

namespace kelmo::gui {
namespace {

// Defines an empty struct whose name string joins both arguments, as in
// "kelmo_workspace::ToggleTheme". The first argument only goes into that string; the struct itself
// lands in the enclosing namespace. Handlers are chosen by this type, and bindings take an
// instance of it.
#define KELMO_TEST_ACTION(ns, Name)                              \
    struct Name {                                                \
        static constexpr std::string_view name = #ns "::" #Name; \
    };
KELMO_TEST_ACTION(kelmo_workspace, ToggleTheme)
KELMO_TEST_ACTION(kelmo_workspace, JumpOverview)
KELMO_TEST_ACTION(kelmo_workspace, DockTab1)
KELMO_TEST_ACTION(kelmo_workspace, SshLock)
KELMO_TEST_ACTION(kelmo_workspace, SshTab1)
KELMO_TEST_ACTION(kelmo_workspace, Quit)
KELMO_TEST_ACTION(test, Ping)
#undef KELMO_TEST_ACTION

using Log = std::shared_ptr<std::vector<std::string>>;

template <class A>
auto record(Log log, std::string what) {
    // The log pointer is copied into the handler, so the vector lives as long as any handler that
    // writes to it. The handler does not call propagate(), so a bubbling action ends here.
    return [log, what](const A&, Window&, App&) { log->push_back(what); };
}

// A workspace root with a dock below it and a list beside it.
struct Workspace {
    // Shared rather than held by value: the test keeps its own copy of the pointer and reads what
    // handlers from every render have written.
    Log log = std::make_shared<std::vector<std::string>>();
    // Takes effect only through render(), so whoever changes it must also call notify().
    bool ssh_mode = false;
    // The handles are made once with the view and not in render(), so focus still refers to the
    // same element after a redraw.
    FocusHandle dock = FocusHandle::create();
    FocusHandle list = FocusHandle::create();

    // SSH mode is a second identifier in the root's key context, which the binding predicates test
    // for. The dock handle is tracked on the terminal inside the dock, so focusing it puts the
    // workspace, dock and terminal contexts on the path, while the list brings in only the
    // workspace.
    AnyElement render(Window&, Context<Workspace>&) {
        return div()
            .id("workspace")
            .key_context(ssh_mode ? "KelmoWorkspace ssh_mode" : "KelmoWorkspace")
            .on_action<ToggleTheme>(record<ToggleTheme>(log, "ToggleTheme"))
            .on_action<JumpOverview>(record<JumpOverview>(log, "JumpOverview"))
            .on_action<SshLock>(record<SshLock>(log, "SshLock"))
            .on_action<SshTab1>(record<SshTab1>(log, "SshTab1"))
            .child(div().id("list").track_focus(list).size(px(10)))
            .child(div()
                       .id("dock")
                       .key_context("KelmoDock")
                       .on_action<DockTab1>(record<DockTab1>(log, "DockTab1"))
                       .child(div().id("terminal").key_context("GhosttyTerminal").track_focus(dock)));
    }
};

// Several predicates can match at once. In SSH mode both ctrl-shift-l bindings match the root, and
// SshLock, bound later, is the one that runs. With the dock focused outside SSH mode both
// JumpOverview and DockTab1 match ctrl-1, and the binding for the deeper context runs. Clearing
// first keeps earlier bindings out of this contest.
void bind_workspace_keys(App& app) {
    Keymap& k = keymap(app);
    k.clear();
    constexpr const char* workspace = "KelmoWorkspace && !KelmoSettings";
    constexpr const char* ssh = "KelmoWorkspace && ssh_mode && !KelmoSettings";
    (void)k.bind("ctrl-shift-l", ToggleTheme{}, workspace);
    (void)k.bind("ctrl-1", JumpOverview{}, workspace);
    (void)k.bind("ctrl-1", DockTab1{}, "KelmoWorkspace && !ssh_mode && !KelmoSettings > KelmoDock");
    (void)k.bind("ctrl-shift-l", SshLock{}, ssh);
    (void)k.bind("ctrl-1", SshTab1{}, ssh);
}

TEST(InputKeys, BindingPrecedenceFollowsModeAndFocus) {
    TestApp t;
    bind_workspace_keys(t.app());
    std::optional<Entity<Workspace>> view;
    auto w = t.open_window({400, 300}, [&](Window&, App& app) {
        view = app.new_entity<Workspace>(Workspace{});
        return AnyView(*view);
    });
    w.draw();
    Log log = view->read().log;
    // Without notify() the view would keep the key context of its last render and the bindings
    // would not follow the mode.
    auto set_ssh = [&](bool on) {
        view->update([&](Workspace& ws, Context<Workspace>& cx) {
            ws.ssh_mode = on;
            cx.notify();
        });
    };

    // Nothing has focus yet, but the root's context still counts, so workspace bindings answer.
    EXPECT_TRUE(w.press("ctrl-shift-l"));
    EXPECT_TRUE(w.press("ctrl-1"));
    set_ssh(true);
    // One call sends both keystrokes in turn, which gives two entries in the log: SshLock, then
    // SshTab1.
    EXPECT_TRUE(w.press("ctrl-shift-l ctrl-1"));
    view->read().dock.focus(w.window());
    EXPECT_TRUE(w.press("ctrl-1"));  // SSH mode: the dock binding is off
    set_ssh(false);
    EXPECT_TRUE(w.press("ctrl-1"));
    // The list lies outside the dock, so ctrl-1 falls back from DockTab1 to JumpOverview.
    view->read().list.focus(w.window());
    EXPECT_TRUE(w.press("ctrl-1"));
    EXPECT_FALSE(w.press("ctrl-2"));
    // The four ctrl-1 presses after the first one run SshTab1 twice, without and with the dock
    // focused, then DockTab1 in the dock and JumpOverview on the list. The unbound ctrl-2 leaves
    // no entry.
    EXPECT_EQ(*log, (std::vector<std::string>{"ToggleTheme", "JumpOverview", "SshLock", "SshTab1", "SshTab1",
                                              "DockTab1", "JumpOverview"}));

    // Rebuilt keymap: the same view now answers the new bindings only.
    keymap(t.app()).clear();
    (void)keymap(t.app()).bind("ctrl-shift-j", ToggleTheme{}, "KelmoWorkspace");
    log->clear();
    EXPECT_FALSE(w.press("ctrl-shift-l"));
    EXPECT_TRUE(w.press("ctrl-shift-j"));
    EXPECT_EQ(*log, std::vector<std::string>{"ToggleTheme"});
}

// outer > middle > inner(focused), each with listeners for Ping.
struct Nest {
    Log log = std::make_shared<std::vector<std::string>>();
    FocusHandle inner = FocusHandle::create();
    // Decides whether the middle element's Ping handler hands the action on to the outer one.
    bool middle_passes = false;

    AnyElement render(Window&, Context<Nest>&) {
        // Copied so that the handler holds the value of this render; a change to the member
        // reaches it only after notify() and a new render.
        bool passes = middle_passes;
        return div()
            .id("outer")
            .capture_action<Ping>(
                [log = log](const Ping&, Window& w, App&) {
                    log->push_back("outer capture");
                    // Passes the action on explicitly after noting it on the way down.
                    w.propagate();
                })
            .on_action<Ping>(record<Ping>(log, "outer bubble"))
            .on_key_down([log = log](const KeyDownEvent& e, Window&, App&) { log->push_back("outer key " + e.text); })
            .child(div()
                       .id("middle")
                       .on_action<Ping>([log = log, passes](const Ping&, Window& w, App&) {
                           log->push_back("middle bubble");
                           // A bubbling action stops at the first handler unless that handler
                           // calls propagate(). Key listeners work the other way round: the event
                           // goes on unless one calls stop_propagation().
                           if (passes) w.propagate();
                       })
                       .capture_key_down([log = log](const KeyDownEvent& e, Window&, App&) {
                           // Logs the keystroke, while the key-down listeners log the typed text.
                           // For ctrl-x that gives "middle capture ctrl-x" here but an empty text
                           // after "inner key ".
                           log->push_back("middle capture " + e.keystroke.text());
                       })
                       .child(div()
                                  .id("inner")
                                  .track_focus(inner)
                                  .on_key_down([log = log](const KeyDownEvent& e, Window& w, App&) {
                                      log->push_back("inner key " + e.text);
                                      // Compares the typed text and not the key, so ctrl-x, which
                                      // types nothing, goes on to the outer element.
                                      if (e.text == "x") w.stop_propagation();
                                  })));
    }
};

TEST(InputKeys, ActionsRunCaptureThenBubbleAndStopAtTheFirstHandler) {
    TestApp t;
    std::optional<Entity<Nest>> view;
    auto w = t.open_window({200, 200}, [&](Window&, App& app) {
        view = app.new_entity<Nest>(Nest{});
        return AnyView(*view);
    });
    w.draw();
    view->read().inner.focus(w.window());
    (void)keymap(t.app()).bind("ctrl-p", Ping{});
    Log log = view->read().log;
    std::vector<std::string> app_calls;
    // The returned subscription must be kept: dropping it removes the handler, as the Quit part
    // below shows.
    auto handler = on_app_action<Ping>(t.app(), [&](const Ping&, App&) { app_calls.push_back("app"); });

    EXPECT_TRUE(w.press("ctrl-p"));
    // The middle handler consumes the action, so neither the outer bubble handler nor the app-wide
    // one runs. The key listeners stay silent too, since the bound key was handled.
    EXPECT_EQ(*log, (std::vector<std::string>{"outer capture", "middle bubble"}));
    EXPECT_TRUE(app_calls.empty());

    view->update([](Nest& n, Context<Nest>& cx) {
        n.middle_passes = true;
        cx.notify();
    });
    log->clear();
    EXPECT_TRUE(w.press("ctrl-p"));
    // The outer handler does not pass the action on, so the app-wide handler for Ping is still not
    // reached. The check that app_calls holds just "quit" further down confirms it.
    EXPECT_EQ(*log, (std::vector<std::string>{"outer capture", "middle bubble", "outer bubble"}));

    // Nothing on the path handles it: the app-wide handler does; once its
    // subscription is dropped the key falls through to key listeners.
    w.window().blur();
    (void)keymap(t.app()).bind("ctrl-q", Quit{});
    auto quit = on_app_action<Quit>(t.app(), [&](const Quit&, App&) { app_calls.push_back("quit"); });
    log->clear();
    EXPECT_TRUE(w.press("ctrl-q"));
    EXPECT_EQ(app_calls, std::vector<std::string>{"quit"});
    quit.reset();
    // The binding for ctrl-q still exists, but with no handler left the press is reported as
    // unhandled and the key goes to the listeners. With no focus only the outer one hears it, and
    // ctrl-q types no text, hence the bare "outer key ".
    EXPECT_FALSE(w.press("ctrl-q"));
    EXPECT_EQ(*log, std::vector<std::string>{"outer key "});
}

TEST(InputKeys, UnboundKeysReachKeyListenersCaptureThenBubble) {
    TestApp t;
    std::optional<Entity<Nest>> view;
    auto w = t.open_window({200, 200}, [&](Window&, App& app) {
        view = app.new_entity<Nest>(Nest{});
        return AnyView(*view);
    });
    w.draw();
    view->read().inner.focus(w.window());
    Log log = view->read().log;

    // Typing turns each character into a key press: "A" arrives as shift-a with the text "A", and
    // the blank as the key "space" with the text " ".
    w.type_text("A ");
    // The entries ending in two blanks hold the blank of the label followed by the typed one.
    EXPECT_EQ(*log, (std::vector<std::string>{"middle capture shift-a", "inner key A", "outer key A",
                                              "middle capture space", "inner key  ", "outer key  "}));
    log->clear();
    // Stopping propagation counts as handling the key, so press() returns true although no action
    // is bound to it.
    EXPECT_TRUE(w.press("x"));  // the inner listener stops what types "x"
    EXPECT_FALSE(w.press("ctrl-x"));
    EXPECT_EQ(*log, (std::vector<std::string>{"middle capture x", "inner key x", "middle capture ctrl-x",
                                              "inner key ", "outer key "}));
}

TEST(InputKeys, InterceptorSeesKeysFirstUntilDropped) {
    TestApp t;
    std::optional<Entity<Nest>> view;
    auto w = t.open_window({200, 200}, [&](Window&, App& app) {
        view = app.new_entity<Nest>(Nest{});
        return AnyView(*view);
    });
    w.draw();
    (void)keymap(t.app()).bind("ctrl-p", Ping{});
    Log log = view->read().log;
    std::vector<std::string> recorded;
    // A shortcut recorder: lone modifiers go on, anything else is taken.
    auto recorder = intercept_keystrokes(t.app(), [&](const KeyDownEvent& e, Window& win, App&) {
        // Returning without stopping lets a lone modifier go on to the usual dispatch.
        if (e.keystroke.key == "shift" || e.keystroke.key == "control") return;
        recorded.push_back(e.keystroke.text());
        // Keeps the key from bindings and listeners alike: ctrl-p is bound to Ping, yet no Ping
        // entry shows up in the log while the recorder is active.
        win.stop_propagation();
    });
    EXPECT_TRUE(w.press("ctrl-p"));
    EXPECT_TRUE(w.press("ctrl-shift-k"));
    // The recorder lets this one through and no one else takes it, so it is reported as unhandled.
    EXPECT_FALSE(w.press("shift"));
    EXPECT_EQ(recorded, (std::vector<std::string>{"ctrl-p", "ctrl-shift-k"}));
    EXPECT_EQ(*log, (std::vector<std::string>{"outer key "}));  // only the lone shift went on

    recorder.reset();
    log->clear();
    // With the recorder gone the same key reaches its binding again, and the recorded list stays
    // at two entries.
    EXPECT_TRUE(w.press("ctrl-p"));
    EXPECT_EQ(recorded.size(), 2u);
    EXPECT_EQ(*log, (std::vector<std::string>{"outer capture", "outer bubble"}));  // nothing focused: root only
}

// The form tracks a handle of its own around the two fields, which tells "is focused" apart from
// "contains the focus": focusing a field makes only the second true for the form.
struct TwoFields {
    FocusHandle form = FocusHandle::create();
    FocusHandle first = FocusHandle::create();
    FocusHandle second = FocusHandle::create();
    FocusHandle hidden = FocusHandle::create();  // never rendered

    AnyElement render(Window&, Context<TwoFields>&) {
        return div()
            .id("root")
            .key_context("Root")
            .child(div()
                       .id("form")
                       .key_context("Form")
                       .track_focus(form)
                       .child(div().id("first").key_context("KelmoInput").track_focus(first))
                       .child(div().id("second").key_context("KelmoInput").track_focus(second)));
    }
};

TEST(InputKeys, FocusPathWithinAndFocusEvents) {
    TestApp t;
    std::optional<Entity<TwoFields>> view;
    auto w = t.open_window({200, 200}, [&](Window&, App& app) {
        view = app.new_entity<TwoFields>(TwoFields{});
        return AnyView(*view);
    });
    w.draw();
    const TwoFields& f = view->read();
    Window& win = w.window();
    std::vector<std::string> events;
    // The subscriptions are held in variables to keep the listeners registered for the whole test.
    // A listener on the form also hears focus arriving at or leaving its descendants, not just the
    // form itself.
    auto s1 = win.on_focus_in(f.form, [&](Window&, App&) { events.push_back("form in"); });
    auto s2 = win.on_focus_out(f.form, [&](Window&, App&) { events.push_back("form out"); });
    auto s3 = win.on_focus_in(f.second, [&](Window&, App&) { events.push_back("second in"); });
    auto s4 = win.on_focus_out(f.first, [&](Window&, App&) { events.push_back("first out"); });
    // Joins the first identifier of each context on the focus path, outermost first, as in "Root /
    // Form / KelmoInput". Each context on the path needs at least one identifier, or at(0) throws.
    auto contexts = [&] {
        std::string out;
        for (const auto& c : win.context_stack()) out += (out.empty() ? "" : " / ") + c.identifiers().at(0);
        return out;
    };
    EXPECT_EQ(contexts(), "Root");

    f.first.focus(win);
    // The events are checked only after pending work has run.
    t.run_until_parked();
    EXPECT_TRUE(f.first.is_focused(win));
    EXPECT_FALSE(f.form.is_focused(win));
    EXPECT_TRUE(f.form.contains_focused(win));
    EXPECT_FALSE(f.second.contains_focused(win));
    EXPECT_EQ(contexts(), "Root / Form / KelmoInput");
    EXPECT_EQ(events, std::vector<std::string>{"form in"});

    // Saved, moved within the form (no form events), restored.
    FocusHandle saved = win.focused();
    f.second.focus(win);
    t.run_until_parked();
    // Both fields lie inside the form, so the form holds the focus throughout and reports nothing;
    // only the fields themselves report the move.
    EXPECT_EQ(events, (std::vector<std::string>{"form in", "first out", "second in"}));
    f.hidden.focus(win);  // not rendered: the path is the root alone
    t.run_until_parked();
    EXPECT_EQ(contexts(), "Root");
    EXPECT_FALSE(f.form.contains_focused(win));
    // Focus on a handle outside the rendered tree counts as leaving the form.
    EXPECT_EQ(events.back(), "form out");
    // The saved handle still refers to the first field, so focus can return there after the
    // detour, and the form reports it as a new entry.
    saved.focus(win);
    t.run_until_parked();
    EXPECT_TRUE(f.first.is_focused(win));
    EXPECT_EQ(events.back(), "form in");
    win.blur();
    t.run_until_parked();
    EXPECT_FALSE(f.form.contains_focused(win));
    // With nothing focused the window returns a handle that tests false.
    EXPECT_FALSE(win.focused());
}

// Tab stops by index, then tree order; a tracked handle without an index
// is not one.
struct TabForm {
    // One handle per field, in tree order; the tab indexes given in render() are 1, 0, none and 1.
    std::vector<FocusHandle> fields{FocusHandle::create(), FocusHandle::create(), FocusHandle::create(),
                                    FocusHandle::create()};
    AnyElement render(Window&, Context<TabForm>&) {
        // Tab moves the focus only because of this listener. It sits on the root, which receives
        // keys even when nothing is focused, so the first tab works as well.
        return div()
            .id("form")
            .on_key_down([](const KeyDownEvent& e, Window& w, App&) {
                if (e.keystroke.key != "tab") return;
                e.keystroke.modifiers.shift ? w.focus_prev() : w.focus_next();
            })
            .child(div().id("f0").track_focus(fields[0]).tab_index(1))
            .child(div().id("f1").track_focus(fields[1]).tab_index(0))
            .child(div().id("f2").track_focus(fields[2]))
            .child(div().id("f3").track_focus(fields[3]).tab_index(1));
    }
};

TEST(InputKeys, TabOrderFollowsIndexThenTree) {
    TestApp t;
    std::optional<Entity<TabForm>> view;
    auto w = t.open_window({200, 200}, [&](Window&, App& app) {
        view = app.new_entity<TabForm>(TabForm{});
        return AnyView(*view);
    });
    const auto& fields = view->read().fields;
    // Gives the position of the focused field, or -1 if none of them has the focus.
    auto focused = [&] {
        for (std::size_t i = 0; i < fields.size(); ++i)
            if (fields[i].is_focused(w.window())) return static_cast<int>(i);
        return -1;
    };
    std::vector<int> order;
    for (int i = 0; i < 4; ++i) {
        (void)w.press("tab");
        order.push_back(focused());
    }
    (void)w.press("shift-tab");
    order.push_back(focused());
    (void)w.press("shift-tab");
    order.push_back(focused());
    // Sorted by index and then by tree, the stops are f1, f0, f3. Four tabs give 1, 0, 3 and wrap
    // to 1; two shift-tabs wrap back to 3 and go on to 0. Field 2 never appears.
    EXPECT_EQ(order, (std::vector<int>{1, 0, 3, 1, 3, 0}));
    // Focus on a handle that is no tab stop: tab goes to the first stop.
    fields[2].focus(w.window());
    (void)w.press("tab");
    EXPECT_EQ(focused(), 1);
}

TEST(InputKeys, QtKeyEventsBecomeKeystrokes) {
    ensure_qt_application();  // key events need Qt's keyboard device
    // The first three members go into the Qt event and the last two are what must come out.
    // Control characters that Qt delivers as text, such as "\r" for Return, must not count as
    // typed text. Letters are named in lower case with shift kept as a modifier, so a shifted K
    // gives "shift-k" but types "K".
    struct Case {
        int key;
        Qt::KeyboardModifiers modifiers;
        const char* text;
        const char* keystroke;  // nullptr: no keystroke
        const char* typed;
    };
    const Case cases[] = {
        {Qt::Key_K, Qt::ControlModifier | Qt::ShiftModifier, "\x0b", "ctrl-shift-k", ""},
        {Qt::Key_K, Qt::ShiftModifier, "K", "shift-k", "K"},
        {Qt::Key_Return, Qt::NoModifier, "\r", "enter", ""},
        {Qt::Key_Enter, Qt::KeypadModifier, "\r", "enter", ""},
        {Qt::Key_Escape, Qt::NoModifier, "\x1b", "escape", ""},
        {Qt::Key_Backtab, Qt::ShiftModifier, "", "shift-tab", ""},
        {Qt::Key_Backspace, Qt::NoModifier, "\b", "backspace", ""},
        {Qt::Key_Delete, Qt::NoModifier, "\x7f", "delete", ""},
        {Qt::Key_PageDown, Qt::NoModifier, "", "pagedown", ""},
        {Qt::Key_Home, Qt::AltModifier, "", "alt-home", ""},
        {Qt::Key_Left, Qt::NoModifier, "", "left", ""},
        {Qt::Key_F12, Qt::NoModifier, "", "f12", ""},
        {Qt::Key_QuoteLeft, Qt::ControlModifier, "", "ctrl-`", ""},
        {Qt::Key_Minus, Qt::ControlModifier, "", "ctrl--", ""},
        {Qt::Key_BraceRight, Qt::ControlModifier | Qt::ShiftModifier, "", "ctrl-shift-}", ""},
        {Qt::Key_Space, Qt::NoModifier, " ", "space", " "},
        {Qt::Key_Adiaeresis, Qt::ShiftModifier, "Ä", "shift-ä", "Ä"},
        // AltGr+q on a German layout: "@", neither ctrl nor alt.
        {Qt::Key_At, Qt::GroupSwitchModifier | Qt::ControlModifier | Qt::AltModifier, "@", "@", "@"},
        // Qt drops a modifier key's own flag; recorders skip these by name.
        {Qt::Key_Control, Qt::ControlModifier, "", "control", ""},
        {Qt::Key_unknown, Qt::NoModifier, "", nullptr, ""},
    };
    for (const auto& c : cases) {
        // The literals hold UTF-8, which matters for the "Ä" case.
        QKeyEvent e(QEvent::KeyPress, c.key, c.modifiers, QString::fromUtf8(c.text));
        auto down = key_down_from_qt(e);
        if (!c.keystroke) {
            EXPECT_FALSE(down) << c.key;
            continue;
        }
        // Ends the test on an empty result, since the lines below dereference it.
        ASSERT_TRUE(down) << c.keystroke;
        EXPECT_EQ(down->keystroke.text(), c.keystroke);
        EXPECT_EQ(down->text, c.typed) << c.keystroke;
    }
    // What arrives for ctrl+shift+] runs both spellings of the binding.
    QKeyEvent brace(QEvent::KeyPress, Qt::Key_BraceRight, Qt::ControlModifier | Qt::ShiftModifier);
    // The event carries no text here, so the match rests on key and modifiers alone.
    auto k = key_down_from_qt(brace)->keystroke;
    // The keystroke is "ctrl-shift-}". One binding names the shifted character and leaves shift
    // out, the other names the unshifted key together with shift, and both have to match.
    EXPECT_TRUE(Keystroke::parse("ctrl-}")->matches(k));
    EXPECT_TRUE(Keystroke::parse("ctrl-shift-]")->matches(k));
}

}  // namespace
}  // namespace kelmo::gui
