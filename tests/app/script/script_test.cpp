// The KELMO_KA script: cutting its text, the player's waits and its end, and
// the steps on the demo cluster's main window.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <limits>
#include <sstream>

#include "app/main/script/script_player.h"
#include "app/main/script/script_step.h"
#include "app/main/script/script_text.h"
#include "app/workspace/workspace.h"
#include "gui/app.h"
#include "app/workspace/workspace_fixture.h"

namespace kelmo::app::test {
namespace {

using kube::ResourceKind;
using std::chrono::milliseconds;

// Steps are cut at `;` and trimmed, and blank pieces are dropped. The trimming covers Unicode
// spaces too: the \xC2\xA0 before `zoom:2` is a no-break space and the \xE2\x80\x83 after it an em
// space.
TEST(ScriptText, StepsAndWaitSteps) {
    EXPECT_TRUE(script_steps(" ; ;  ").empty());
    EXPECT_TRUE(script_steps("").empty());
    EXPECT_EQ(script_steps(" kind:nodes ;shot:C:\\x.png;\xC2\xA0zoom:2\xE2\x80\x83"),
              (std::vector<std::string>{"kind:nodes", "shot:C:\\x.png", "zoom:2"}));
    // The cut falls at the first colon, so the colon of a Windows drive stays in the argument.
    // Without a colon the whole step is the verb, and a leading colon gives an empty verb.
    const auto shot = split_step("shot:C:\\out\\a.png");
    EXPECT_EQ(shot.verb, "shot");
    EXPECT_EQ(shot.arg, "C:\\out\\a.png");
    EXPECT_EQ(split_step("ctx").verb, "ctx");
    EXPECT_EQ(split_step(":x").verb, "");

    // The count is a whole unsigned 64-bit number with an optional plus sign. 18446744073709551615
    // still fits; one more is refused rather than wrapped round to 0.
    EXPECT_EQ(wait_step_ms("wait:+250"), 250u);
    EXPECT_EQ(wait_step_ms("wait:0"), 0u);
    EXPECT_EQ(wait_step_ms("wait:18446744073709551615"), UINT64_MAX);
    for (const char* bad : {"wait:", "wait:-1", "wait:1.5", "wait:+", "wait:-", "wait:1e3",
                            "wait:99999999999999999999", "wait:18446744073709551616", "Wait:5", "wait: 5"})
        EXPECT_FALSE(wait_step_ms(bad)) << bad;
}

// The whole text has to be a number, with at most one sign and no spaces around it. `inf` and
// `nan` do parse, so steps that take a number must deal with them, as `zoom` does further down.
TEST(ScriptText, Numbers) {
    EXPECT_EQ(read_script_float("1.25"), 1.25f);
    EXPECT_EQ(read_script_float("+2"), 2.0f);
    EXPECT_EQ(read_script_float("-0.5"), -0.5f);
    EXPECT_EQ(read_script_float("1e1"), 10.0f);
    EXPECT_TRUE(std::isinf(*read_script_float("inf")));
    EXPECT_TRUE(std::isnan(*read_script_float("nan")));
    for (const char* bad : {"", "abc", "1.2x", " 1", "1 ", "+", "++1", "+-1", "1,5"})
        EXPECT_FALSE(read_script_float(bad)) << bad;
}

// Fixture for driving the script in two ways: step() runs one step at once, while play() starts
// the timed player, whose progress the tests follow by moving the virtual clock with at().
class Script : public WorkspaceTest {
protected:
    void SetUp() override {
        WorkspaceTest::SetUp();
        // A window opened with KELMO_KA set starts its own player, so the variable is cleared for
        // each test. Tests that want that start set it again with their own ScopedEnv.
        no_script_ = std::make_unique<ScopedEnv>("KELMO_KA", nullptr);
    }
    void TearDown() override {
        // The player goes before the app it runs on.
        if (t) act([](Workspace& x, auto&) { x.action_dialogs.script_task.abort(); });
        WorkspaceTest::TearDown();
        no_script_.reset();
    }
    // Contexts and KELMO_VIEW have to be in place before open(). The variable lasts until this
    // function returns, so a window opened later in the test does not see it.
    gui::TestWindow open_demo(const char* view = "pods", gui::Size size = {1440, 900}) {
        contexts = {kube::demo_context(true)};
        ScopedEnv v("KELMO_VIEW", view);
        auto w = open(size);
        w.draw();
        return w;
    }
    // One step as the player runs it, with what it wrote on standard error.
    std::string step(gui::TestWindow& w, const std::string& s) {
        // gtest allows one stderr capture at a time, so step() can't be used while a test holds a
        // capture of its own. Tests that capture the player's output use play() instead.
        testing::internal::CaptureStderr();
        act([&](Workspace& x, auto& cx) { run_script_step(x, s, w.window(), cx); });
        return testing::internal::GetCapturedStderr();
    }
    void play(gui::TestWindow& w, std::vector<std::string> steps) {
        // The task is stored in the workspace, where finished() looks for it and TearDown() aborts
        // it.
        act([&](Workspace& x, auto& cx) { x.action_dialogs.script_task = play_script(w.window(), cx, std::move(steps)); });
    }
    bool has_toast(const std::string& title) {
        for (const auto& toast : read().toasts.toasts())
            if (toast.title == title) return true;
        return false;
    }
    bool finished() { return read().action_dialogs.script_task.is_finished(); }
    // Moves the clock to `at` ms after the start (the clock only goes forward).
    void at(std::int64_t ms) {
        // Times passed to at() are absolute and count from 0 at the start of the test, so a test
        // calls play() before its first at(). A direct t->advance() is not counted in now_.
        t->advance(milliseconds(ms - now_));
        now_ = ms;
    }

private:
    std::unique_ptr<ScopedEnv> no_script_;
    std::int64_t now_ = 0;
};

// Two kinds of step that do nothing: a verb or form the runner doesn't know is reported with the
// step's full text, while a known verb whose argument or target is missing stays silent. Verbs are
// case-sensitive, so `Kind:pods` is unknown, whereas `kind:Pods` is a known verb with a kind that
// matches nothing.
TEST_F(Script, UnknownStepsAreReportedAndChangeNothing) {
    auto w = open_demo();
    const struct {
        const char* step;
        const char* out;
    } cases[] = {
        {"view:pods", "KELMO_KA: unknown step `view:pods`\n"},
        {"view", "KELMO_KA: unknown step `view`\n"},
        {":x", "KELMO_KA: unknown step `:x`\n"},
        {"Kind:pods", "KELMO_KA: unknown step `Kind:pods`\n"},
        {"wait:1.5", "KELMO_KA: unknown step `wait:1.5`\n"},
        {"kind:Pods", ""},
        {"find:no-such-row", ""},
        {"action:no-such-action", ""},
        {"submit", ""},
        {"toggle:3", ""},
        {"bench", ""},
    };
    // The cases share one window, so each also shows that the steps before it left the view on
    // Pods and no dialog open.
    for (const auto& c : cases) {
        EXPECT_EQ(step(w, c.step), c.out) << c.step;
        EXPECT_EQ(read().view, ResourceKind::Pods) << c.step;
        EXPECT_FALSE(read().action_dialogs.action_modal) << c.step;
    }
}

TEST_F(Script, ViewsTabsAndRows) {
    auto w = open_demo();
    step(w, "kind:secrets");
    EXPECT_EQ(read().view, ResourceKind::Secrets);
    step(w, "view:pf");
    EXPECT_EQ(read().view, ResourceKind::PortForwards);
    step(w, "kind:pods");
    ASSERT_EQ(read().view, ResourceKind::Pods);

    // The list holds pointers to the rows. It is taken once, after the view is back on pods, and
    // the steps below move the selection without changing the view.
    const auto rows = read().visible_rows();
    ASSERT_GE(rows.size(), 4u);
    step(w, "menu");
    EXPECT_EQ(read().open_popover, OpenPopover::None) << "no selection: no menu";
    step(w, "inspect:2");
    EXPECT_EQ(read().selected_key, rows[2]->id);
    // Row 1 is selected before each case, so that landing on row 0 shows as a change. A negative,
    // unreadable or missing index counts as 0, and an empty search text is found in the first
    // row's name.
    for (const char* first : {"inspect:-1", "inspect:x", "inspect", "find:"}) {
        step(w, "inspect:1");
        step(w, first);
        EXPECT_EQ(read().selected_key, rows[0]->id) << first;
    }
    step(w, "inspect:99");
    EXPECT_EQ(read().selected_key, rows[0]->id);
    const std::string last = rows.back()->name;
    // Dropping the first letter makes the match start inside the name. Another row may hold the
    // same text, so the loop below works out the expected row instead of assuming the last one.
    step(w, "find:" + last.substr(1));
    std::string found;
    for (const auto* r : rows)
        if (r->name.find(last.substr(1)) != std::string::npos) {
            found = r->id;
            break;
        }
    EXPECT_EQ(read().selected_key, found) << "the first visible row whose name holds the text";

    step(w, "menu");
    EXPECT_EQ(read().open_popover, OpenPopover::RowMenu);
    EXPECT_EQ(read().row_menu_key, read().selected_key);
    // No click stands behind a scripted menu, so it opens at a fixed point instead of at the
    // pointer.
    EXPECT_EQ(read().row_menu_position, (gui::Point{640, 220}));

    // Tab names are case-sensitive, and an unknown or missing name leads to the overview. The
    // order matters: `tab:` comes after yaml and `tab:describe` after logs, so the fall back is
    // seen as a change of tab.
    const struct {
        const char* step;
        InspectorTab tab;
    } tabs[] = {{"tab:yaml", kTabYaml}, {"tab:", kTabOverview}, {"tab:YAML", kTabOverview},
                {"tab:logs", kTabLogs}, {"tab:describe", kTabOverview}, {"tab", kTabOverview}};
    for (const auto& c : tabs) {
        step(w, c.step);
        EXPECT_EQ(read().inspector_tab, c.tab) << c.step;
    }
    // One field holds the open popover, so each step here replaces what the step before it opened,
    // starting with the row menu from above.
    for (const auto& [s, which] : {std::pair{"ctx", OpenPopover::Context}, std::pair{"actions", OpenPopover::InspectorActions},
                                   std::pair{"profile", OpenPopover::Profile}}) {
        step(w, s);
        EXPECT_EQ(read().open_popover, which) << s;
    }
}

// "hscroll" moves the logs panel's unwrapped lines sideways, as the wheel does.
TEST_F(Script, HscrollShiftsTheLogLines) {
    auto w = open_demo();
    step(w, "inspect:0");
    step(w, "tab:logs");
    // Measured during the slide, the line's position would mix the panel's own movement with the
    // scroll offset.
    t->advance(milliseconds(400));  // the inspector slides in
    w.draw();
    const auto& v = read().dock.logs;
    ASSERT_FALSE(v.visible.empty());
    // The last visible line is looked up by its number, and the path leads to the text inside that
    // line, which is the part that moves.
    const std::string text = "kc-log-line#" + std::to_string(v.visible.back()) + " > kc-log-text";
    const auto before = w.bounds(text);
    ASSERT_TRUE(before) << w.dump();
    EXPECT_EQ(step(w, "hscroll:120"), "");
    EXPECT_FLOAT_EQ(read().dock.logs.h_offset, 120);
    w.draw();
    const auto after = w.bounds(text);
    ASSERT_TRUE(after);
    // The offset is stored for a rem of 16 px and scaled when drawn: 120 moves the text 120 px to
    // the left at rem 16, and would move it 150 px at rem 20.
    EXPECT_NEAR(before->origin.x - after->origin.x, 120 * w.window().rem_size() / 16, 0.01);
    // An unreadable amount puts the offset back to 0 instead of leaving it at 120.
    step(w, "hscroll:abc");
    EXPECT_FLOAT_EQ(read().dock.logs.h_offset, 0);
}

TEST_F(Script, ZoomScrollMouseAndFlags) {
    auto w = open_demo();
    // Positive finite numbers are taken as they are, 2.5 and 0.5 included. Unreadable, zero,
    // negative and non-finite ones give 1.0. The `zoom:1.3` steps in between move the zoom away
    // from 1.0, so that the next fall back can be told from a step that did nothing.
    const struct {
        const char* step;
        float zoom;
    } zooms[] = {{"zoom:1.2", 1.2f}, {"zoom:abc", 1.0f}, {"zoom:2.5", 2.5f}, {"zoom:0.5", 0.5f},
                 {"zoom:0", 1.0f},   {"zoom:1.3", 1.3f}, {"zoom:-2", 1.0f},  {"zoom:1.3", 1.3f},
                 {"zoom:inf", 1.0f}, {"zoom:1.3", 1.3f}, {"zoom:-inf", 1.0f}, {"zoom:1.3", 1.3f},
                 {"zoom:nan", 1.0f}, {"zoom:", 1.0f}};
    for (const auto& c : zooms) {
        step(w, c.step);
        EXPECT_FLOAT_EQ(read().zoom, c.zoom) << c.step;
    }
    EXPECT_EQ(step(w, "hscroll:inf"), "");

    step(w, "mouse:10,20");
    EXPECT_EQ(w.window().mouse_position(), (gui::Point{10, 20}));
    // Both coordinates must be readable. If one is missing or bad, no move is posted and the
    // pointer stays at 10,20 instead of going to a half-read point.
    for (const char* still : {"mouse:30", "mouse:a,b", "mouse:5,x", "mouse:"}) {
        step(w, still);
        EXPECT_EQ(w.window().mouse_position(), (gui::Point{10, 20})) << still;
    }
    // Any two numbers are posted, also ones that lie off the window.
    step(w, "mouse:inf,-5");
    EXPECT_EQ(w.window().mouse_position(), (gui::Point{std::numeric_limits<float>::infinity(), -5}));
    // The step trims each coordinate itself, since read_script_float refuses ` 40 ` with its
    // spaces. What follows a second comma is ignored.
    step(w, "mouse: 40 , 50 ,junk");
    EXPECT_EQ(w.window().mouse_position(), (gui::Point{40, 50}));

    step(w, "toast:Hello there");
    EXPECT_TRUE(has_toast("Hello there"));
    step(w, "fan");
    EXPECT_TRUE(read().toasts.pointer_over());
}

TEST_F(Script, TypingReplacingAndDialogs) {
    auto w = open_demo();
    auto editor = [&] { return read().yaml_editor.read().text(); };
    act([](Workspace& x, auto&) { x.yaml_editor.update([](auto& e, auto& ecx) { e.set_text("a: 1", ecx); }); });
    // The script holds a backslash and an n, which `type` turns into a line break. The text goes
    // at the end of the editor and is followed by a newline: `a: 1` becomes `a: 1b: 2`, then `c:
    // 3`, then the end of that line.
    step(w, "type:editor=b: 2\\nc: 3");
    EXPECT_EQ(editor(), "a: 1b: 2\nc: 3\n");
    // Without `=` the typed text is empty, so just the closing newline is added.
    step(w, "type:editor");
    EXPECT_EQ(editor(), "a: 1b: 2\nc: 3\n\n");
    // A replace step without `=>` has no second half and leaves the text alone.
    step(w, "replace:c: 3");
    EXPECT_EQ(editor(), "a: 1b: 2\nc: 3\n\n");
    // An empty search text matches at the very start, which makes this a way to insert at the top.
    // Unlike `type`, `replace` adds no newline of its own.
    step(w, "replace:=>top\n");
    EXPECT_EQ(editor(), "top\na: 1b: 2\nc: 3\n\n");
    step(w, "replace:b: 2=>\n");
    EXPECT_EQ(editor(), "top\na: 1\n\nc: 3\n\n");
    // Moves the cursor and leaves an undo entry, so that the next step has something to reset. The
    // search text is absent, yet cursor and undo history are cleared all the same.
    act([](Workspace& x, auto&) {
        x.yaml_editor.update([](auto& e, auto&) {
            e.insert_text("x");
            e.push_undo(false);
        });
    });
    step(w, "replace:absent=>y");
    EXPECT_EQ(read().yaml_editor.read().cursor, (code_editor::TextPos{0, 0})) << "set_text in every case";
    EXPECT_TRUE(read().yaml_editor.read().undo_stack.empty());

    // Port fields take the text without the newline the editor gets. An empty value is allowed,
    // and an unknown field name leaves both ports as they are.
    step(w, "type:remote=8080");
    step(w, "type:local=");
    step(w, "type:nothing=5");
    EXPECT_EQ(read().action_dialogs.remote_port_input.read().content(), "8080");
    EXPECT_EQ(read().action_dialogs.local_port_input.read().content(), "");

    // `delete` works on the selected row, so one is inspected first. The same selection later
    // serves `action:edit`.
    step(w, "inspect:0");
    step(w, "delete");
    ASSERT_TRUE(read().action_dialogs.action_modal);
    for (const char* s : {"toggle:0", "toggle:0", "toggle:1", "toggle:2"}) step(w, s);
    // This refers into the open dialog, so it is read before `close` empties action_modal.
    // std::get throws if another kind of dialog is open.
    const auto& del = std::get<dialog::Delete>(read().action_dialogs.action_modal->dialog);
    EXPECT_FALSE(del.force);
    EXPECT_EQ(del.cascade, dialog::Cascade::Foreground);
    step(w, "close");
    EXPECT_FALSE(read().action_dialogs.action_modal);

    // A row action by its script name: the YAML edit of the inspected row opens.
    step(w, "action:edit");
    ASSERT_TRUE(read().yaml_edit);
    EXPECT_EQ(read().yaml_edit->key, *read().selected_key);
    EXPECT_EQ(read().inspector_tab, kTabYaml);
}

// "bench" opens the first forward's dialog as the forwards list does: with
// that forward's last figures, whatever was typed before.
TEST_F(Script, BenchStartsFromTheFirstForwardsLastRun) {
    auto w = open_demo();
    // Each forward gets figures made from its id, so a mix-up would show: id 3 has 30 requests,
    // concurrency 3 and path /p3, while id 4 has 40, 4 and /p4. Id 3 is pushed first and is
    // therefore the one `bench` must take.
    act([](Workspace& x, auto&) {
        for (std::uint64_t id : {3, 4}) {
            PodForward f;
            f.id = id;
            f.name = "web";
            auto& run = f.benchmark.emplace();
            run.requests = 10 * id;
            run.concurrency = id;
            run.path = "/p" + std::to_string(id);
            x.action_dialogs.port_forwards->push_back(std::move(f));
        }
    });
    // 77 is typed beforehand to show that opening the dialog overwrites it with the stored 30.
    step(w, "type:requests=77");
    step(w, "bench");
    const auto& d = read().action_dialogs;
    ASSERT_TRUE(d.action_modal);
    EXPECT_EQ(std::get<dialog::Benchmark>(d.action_modal->dialog).forward_id, 3u);
    EXPECT_EQ(d.bench_requests_input.read().content(), "30");
    EXPECT_EQ(d.bench_concurrency_input.read().content(), "3");
    EXPECT_EQ(d.bench_path_input.read().content(), "/p3");
}

TEST_F(Script, ContextsLooksAndReadOnly) {
    contexts = {kube::demo_context(true), context_named("staging")};
    auto w = open();
    w.draw();
    // The fields are context, name, icon and colour, split at `|`. The empty icon is stored as
    // absent, not as an empty string, and the fifth field is ignored.
    step(w, "look:staging|Stage||#ff0000|extra");
    ASSERT_TRUE(read().settings.cluster_looks.contains("staging"));
    const auto& look = read().settings.cluster_looks.at("staging");
    EXPECT_EQ(look.name, "Stage");
    EXPECT_FALSE(look.icon);
    EXPECT_EQ(look.color, "#ff0000");
    // An unknown context name leaves the current one in place. This is tried before the real
    // switch, while the index is still 0.
    step(w, "switch:nowhere");
    EXPECT_EQ(read().context_index, 0u);
    step(w, "switch:staging");
    EXPECT_EQ(read().context_index, 1u);

    // Makes staging read-only first, so that `ro` has a state to flip back. The toast names the
    // state reached, which tells the two directions apart.
    act([](Workspace& x, auto& cx) { x.toggle_read_only(cx); });
    ASSERT_TRUE(has_toast("staging is read-only"));
    step(w, "ro");
    EXPECT_TRUE(has_toast("staging can be changed"));
    EXPECT_FALSE(read().is_read_only(t->app(), std::string_view("staging")));
    EXPECT_EQ(step(w, "editctx:staging"), "");
    EXPECT_EQ(read().settings_state.editing_look, "staging");
    // The failed file is reported in a toast with its bare file name, and nothing goes to standard
    // error.
    EXPECT_EQ(step(w, "addkc:/nowhere/config"), "");
    EXPECT_TRUE(has_toast("config isn't a kubeconfig"));
}

TEST_F(Script, DefaultReadOnlyDropsWhatItNoLongerAllows) {
    auto w = open_demo();
    const std::string c = read().current_context_name();
    // Read-only by default, this context writable by its own switch.
    t->app().update_global<ReadOnlySwitches>([&](ReadOnlySwitches& s, gui::App&) {
        s.prefs.set_default(true);
        s.prefs.set_context(c, false);
    });
    step(w, "inspect:0");
    step(w, "delete");
    ASSERT_TRUE(read().action_dialogs.action_modal);
    // Going back to read-only here means removing the context's own entry, not storing `true` in
    // it: the default already says read-only. The delete dialog is no longer allowed then and goes
    // away at once.
    step(w, "ro");
    EXPECT_TRUE(has_toast(c + " is read-only"));
    EXPECT_TRUE(read().is_read_only(t->app(), std::string_view(c)));
    EXPECT_FALSE(read().action_dialogs.action_modal);
    EXPECT_FALSE(read().action_dialogs.closing_action_modal) << "closed without its exit animation";
    EXPECT_FALSE(t->app().global<ReadOnlySwitches>().prefs.contexts.contains(c)) << "back on the default";
}

TEST_F(Script, ShotWritesTheWindowAndReportsFailures) {
    auto w = open_demo();
    const auto path = (dir / "ka.png").string();
    EXPECT_EQ(step(w, "shot:" + path), "");
    EXPECT_TRUE(std::filesystem::exists(path));
    // A folder with the name of the picture makes the write fail even though its parent exists.
    std::filesystem::create_directories(dir / "taken.png");
    // A folder in the way, and a folder that is not there: a shot makes none.
    for (const auto& bad : {(dir / "taken.png").string(), (dir / "made" / "here" / "ka.png").string()}) {
        const auto out = step(w, "shot:" + bad);
        // rfind with position 0 tests for a prefix. The reason after it is left open, since its
        // wording may come from the system.
        EXPECT_EQ(out.rfind("shot " + bad + ": ", 0), 0u) << out;
        EXPECT_EQ(out.back(), '\n');
    }
    EXPECT_FALSE(std::filesystem::exists(dir / "made"));
}

TEST_F(Script, PlayerWaitsPausesAndWaitSteps) {
    auto w = open_demo();
    // The times below hold for a window that has finished loading; a load still running would
    // delay the first step.
    ASSERT_FALSE(read().loading);
    // Each pair of checks sits 1 ms apart, which pins the exact moment a step runs. An ordinary
    // step is followed by 350 ms, a wait step by its own time alone: 400 + 350 + 1500 = 2250, then
    // 2250 + 350 + 250 = 2850.
    play(w, {"toast:one", "wait:1500", "toast:two", "wait:+250", "toast:three"});
    at(399);
    EXPECT_FALSE(has_toast("one"));
    at(400);  // one check of 100 ms, then the 300 ms pause
    EXPECT_TRUE(has_toast("one"));
    at(2249);  // 350 ms after the step, then 1500 ms, no pause after a wait
    EXPECT_FALSE(has_toast("two"));
    at(2250);
    EXPECT_TRUE(has_toast("two"));
    at(2849);
    EXPECT_FALSE(has_toast("three"));
    at(2850);
    EXPECT_TRUE(has_toast("three"));
    EXPECT_FALSE(finished());
    // The pause also follows the last step, so the task ends at 2850 + 350 = 3200, not together
    // with the last toast.
    at(3200);
    EXPECT_TRUE(finished());
}

TEST_F(Script, BadWaitStepsArePlayedAsStepsWithTheirPause) {
    auto w = open_demo();
    testing::internal::CaptureStderr();
    play(w, {"wait:", "wait:-5", "toast:after"});
    // The two malformed waits cost 350 ms each like any other step, so the toast comes at 400 +
    // 700 = 1100 ms.
    at(400 + 350 * 2 - 1);
    EXPECT_FALSE(has_toast("after"));
    at(400 + 350 * 2);
    EXPECT_TRUE(has_toast("after"));
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "KELMO_KA: unknown step `wait:`\nKELMO_KA: unknown step `wait:-5`\n");
}

TEST_F(Script, FirstStepComesAfterEightChecksWhenTheLoadNeverEnds) {
    auto w = open();  // "prod": its load is never answered
    ASSERT_TRUE(read().loading);
    play(w, {"toast:late"});
    // The player gives up on the load after 8000 ms and then makes its usual 300 ms pause, hence
    // 8300.
    at(8299);
    EXPECT_FALSE(has_toast("late"));
    at(8300);
    EXPECT_TRUE(has_toast("late"));
}

TEST_F(Script, EmptyScriptWaitsAndEnds) {
    ScopedEnv ka("KELMO_KA", " ;; \t ");
    contexts = {kube::demo_context(true)};
    // The capture starts before open(), because opening the window is what starts the player here.
    testing::internal::CaptureStderr();
    open();
    // A script of nothing but separators and blanks still gets a task. It goes through the load
    // check and the pause, 100 + 300 ms, and ends there without a step.
    EXPECT_FALSE(finished());
    at(399);
    EXPECT_FALSE(finished());
    at(400);
    EXPECT_TRUE(finished());
    // Only the player's own lines: Qt may note the environment while the window opens.
    std::istringstream captured(testing::internal::GetCapturedStderr());
    for (std::string line; std::getline(captured, line);) EXPECT_NE(line.rfind("KELMO_KA", 0), 0u) << line;
}

// The window a KELMO_POPOUT start opens plays the script; a popout opened later does not.
TEST_F(Script, AStartedPopoutPlaysTheScriptALaterOneDoesNot) {
    ScopedEnv ka("KELMO_KA", "toast:from the script");
    contexts = {kube::demo_context(true)};
    for (const bool started : {true, false}) {
        ws = {};
        // Set before open(), since it decides whether the window counts as the one the program
        // started with.
        main_window = started;
        PopoutTarget target;
        target.view = kube::ResourceKind::Pods;
        target.context = "demo";
        target.name = "web-0";
        open({1440, 900}, target);
        at(500);
        EXPECT_EQ(has_toast("from the script"), started) << started;
        act([](Workspace& x, auto&) { x.action_dialogs.script_task.abort(); });
    }
}

TEST_F(Script, InvalidUnicodeGivesNoScript) {
    // \xff can't occur in UTF-8, so the variable is refused as a whole instead of playing a
    // damaged toast. finished() is true from the start, unlike for the blank script above, which
    // runs until 400 ms.
    ScopedEnv ka("KELMO_KA", "toast:\xff");
    contexts = {kube::demo_context(true)};
    open();
    EXPECT_TRUE(finished()) << "no task at all";
}

TEST_F(Script, ClosingTheWindowEndsThePlayerSilently) {
    auto w = open_demo();
    testing::internal::CaptureStderr();
    play(w, {"toast:one", "view:bad", "toast:two"});
    at(400);
    ASSERT_TRUE(has_toast("one"));
    // At 400 ms the next step is due at 750. Closing now must stop the player before `view:bad`,
    // which would otherwise print an unknown-step line and so give itself away.
    ASSERT_TRUE(t->app().close_window(w.id()));
    t->run_until_parked();
    // Well past 750 and 1100 ms, when the two remaining steps would have run.
    at(2000);
    EXPECT_TRUE(finished());
    EXPECT_FALSE(has_toast("two"));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << "no later step runs";
}

}  // namespace
}  // namespace kelmo::app::test
