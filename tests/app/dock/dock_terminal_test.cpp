// The bottom dock with real programs: terminal tabs over a pseudo-terminal,
// background tabs over pipes, k9s plugins written to a plugin file and run
// from the row menu, the confirmation card, and the tab strip.
#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <thread>

#include "app/reduced_motion.h"
#include "app/dock/dock_confirm.h"
#include "app/main/dock_overrides.h"
#include "app/dock/dock_tabs.h"
#include "app/dock/workspace_dock.h"
#include "app/kc/helm/helm_state.h"
#include "app/dock/plugin_runs.h"
#include "app/workspace/workspace.h"
#include "app/workspace/workspace_fixture.h"
#include "ui/render_fn.h"
#include "ui/theme.h"

namespace kelmo::app::test {
namespace {

using kube::ResourceKind;
using std::chrono::milliseconds;
namespace fs = std::filesystem;

// Gives each test its own home directory and plugin folder, so the plugin list and the files
// written by child processes do not depend on the machine. The helpers open tabs, wait for real
// processes and read back what they printed.
class DockTest : public WorkspaceTest {
protected:
    void SetUp() override {
        WorkspaceTest::SetUp();
        // `mkdtemp` replaces the X's in place, so this must be a writable array; afterwards it
        // holds the real path.
        char pattern[] = "/tmp/kelmo-dock-test-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        home = pattern;
        env.push_back(std::make_unique<ScopedEnv>("HOME", home.c_str()));
        env.push_back(std::make_unique<ScopedEnv>("XDG_CONFIG_HOME", nullptr));
        env.push_back(std::make_unique<ScopedEnv>("K9S_CONFIG_DIR", (home / "k9s").c_str()));
        // Interactive POSIX shells read the start-up file named by ENV. A value from the
        // surrounding session could change what the shells in these tests print.
        env.push_back(std::make_unique<ScopedEnv>("ENV", nullptr));
    }
    void TearDown() override {
        // The base class tears down first, while the temporary home and its variables are still in
        // place. The directory goes last.
        WorkspaceTest::TearDown();
        env.clear();
        fs::remove_all(home);
    }

    // Call this before `open()`, as the tests here do. The stream is a temporary that closes at
    // the end of its statement, so the whole file is on disk when the function returns.
    void plugins(const std::string& yaml) {
        fs::create_directories(home / "k9s");
        std::ofstream(home / "k9s" / "plugins.yaml") << yaml;
    }
    // `dock.tabs` can be empty until a tab has been opened, so open one or test the pointer before
    // calling this.
    DockTabs& tabs() { return *ws.read().dock.tabs; }
    const DockTab& tab(std::size_t i) { return tabs().tabs.at(i); }
    // Waits for something a child process does. Each round moves the app forward by 20 ms and then
    // sleeps 2 ms, because the child needs real time to run. After 500 rounds, 10 s of app time
    // and at least 1 s of real time, it checks once more and returns that answer.
    bool pump_until(const std::function<bool()>& done) {
        for (int i = 0; i < 500; ++i) {
            t->advance(milliseconds(20));
            if (done()) return true;
            std::this_thread::sleep_for(milliseconds(2));
        }
        return done();
    }
    // Joins the terminal's rows with line breaks, so text longer than a row is split in the result
    // and a search for it can miss. A background tab has no terminal body, and `std::get` throws
    // for it.
    std::string screen(std::size_t i) {
        const auto& view = std::get<DockTerminalBody>(tab(i).body).view.read();
        std::string out;
        for (std::uint16_t r = 0; r < view.model().rows(); ++r) out += view.model().vt().row_text(r) + "\n";
        return out;
    }
    // Lets the strip's springs settle (tabs open from zero width).
    void settle(gui::TestWindow& w) {
        // 30 frames of 16 ms make 480 ms, with a draw after each step.
        for (int i = 0; i < 30; ++i) {
            t->advance(milliseconds(16));
            w.draw();
        }
    }
    // A program that could not start ends as Failed, not Exited, so waiting on this for such a tab
    // would run out the full time.
    bool exited(std::size_t i) { return tab(i).status.kind == DockTabStatus::Kind::Exited; }
    // Opens a tab directly, without a plugin file, row or confirmation. Tabs may share the default
    // key, since nothing here asks for an existing one to be replaced. `background` selects
    // collected output instead of a terminal.
    void open_command(std::string program, std::vector<std::string> args, bool background = false,
                      std::string key = "cmd") {
        act([&](Workspace& x, WorkspaceCx& cx) {
            DockCommand c;
            c.key = key;
            c.title = "Run";
            c.command_line = "line";
            c.program = program;
            c.args = args;
            c.background = background;
            open_plugin_tab(x, cx, std::move(c));
        });
    }
    kube::ResourceRow pod(std::string name) {
        kube::ResourceRow r;
        r.kind = ResourceKind::Pods;
        // The id must be built before `name` is moved from on the next line.
        r.id = "uid-" + name;
        r.name = std::move(name);
        r.ns = "shop";
        r.containers.push_back({});
        r.containers.back().name = "app";
        // The position of a cell decides its column: "Running" in the fourth place is what
        // `$COL-STATUS` expands to in the plugin test below.
        r.cells = {"0", "node-a", "", "Running", "5m"};
        return r;
    }

    fs::path home;
    std::vector<std::unique_ptr<ScopedEnv>> env;
};

TEST_F(DockTest, TerminalTabShowsOutputThenTheExitLine) {
    auto w = open();
    open_command("sh", {"-c", "echo hi; exit 2"});
    // The exit line has to come after the program's own output. Comparing the two positions
    // catches a status that overtakes text still waiting to be read.
    ASSERT_TRUE(pump_until([&] { return exited(0); }));
    EXPECT_EQ(tab(0).status.code, 2u);
    const std::string s = screen(0);
    const auto hi = s.find("hi"), line = s.find("[process exited with 2]");
    ASSERT_NE(hi, std::string::npos) << s;
    ASSERT_NE(line, std::string::npos) << s;
    EXPECT_LT(hi, line);
    w.draw();
    EXPECT_TRUE(w.find("kc-dock-tab#1"));
    EXPECT_TRUE(w.has_text("Exited 2"));

    // `printf` repeats its format for each argument and `%.0s` prints nothing of it, so 3000
    // arguments give 3000 times x. The last words must survive that much output. A status of zero
    // is left out of the exit line.
    open_command("sh", {"-c", "printf 'x%.0s' $(seq 1 3000); echo; echo done"});
    ASSERT_TRUE(pump_until([&] { return exited(1); }));
    EXPECT_NE(screen(1).find("done"), std::string::npos);
    EXPECT_NE(screen(1).find("[process exited]"), std::string::npos);
}

TEST_F(DockTest, ProgramsThatCannotStart) {
    auto w = open();
    open_command("kelmo-no-such-program", {});
    // The failure is known as soon as the call returns, and the tab stays open to show it. Only
    // the text in the terminal needs pumping.
    ASSERT_EQ(tab(0).status.kind, DockTabStatus::Kind::Failed);
    // The result is ignored on purpose: the next check fails with the screen's text, which says
    // more than a timeout.
    pump_until([&] { return screen(0).find("Could not start") != std::string::npos; });
    EXPECT_NE(screen(0).find("Could not start kelmo-no-such-program: No such file or directory"), std::string::npos)
        << screen(0);
    // A background tab shows the system's text alone.
    open_command("kelmo-no-such-program", {}, true);
    EXPECT_EQ(tab(1).status.kind, DockTabStatus::Kind::Failed);
    EXPECT_EQ(tab(1).status.message, "No such file or directory (os error 2)");
    w.draw();
    EXPECT_TRUE(w.has_text("Failed: No such file or directory (os error 2)"));
    // Failing to start raises no toast; the tab itself carries the message.
    EXPECT_TRUE(read().toasts.empty());
}

TEST_F(DockTest, BackgroundTabsCollectLinesAndReportExits) {
    auto w = open();
    // Standard output and standard error end up in the same text. The two lines are looked up
    // separately, so their order is left open.
    open_command("sh", {"-c", "echo one; echo two >&2; exit 1"}, true);
    open_command("true", {}, true);
    ASSERT_TRUE(pump_until([&] { return exited(0) && exited(1); }));
    const auto& out = std::get<DockOutputBody>(tab(0).body).output;
    EXPECT_NE(out.find("one\n"), std::string::npos);
    EXPECT_NE(out.find("two\n"), std::string::npos);
    EXPECT_EQ(tab(0).status.code, 1u);
    // One toast for two finished programs: the exit with 1 is announced, the exit with 0 is not.
    ASSERT_EQ(read().toasts.toasts().size(), 1u);
    EXPECT_EQ(read().toasts.toasts().front().title, "Run exited with 1");
    w.draw();
    EXPECT_TRUE(w.has_text("(no output)"));  // the active tab: `true` wrote nothing
    EXPECT_TRUE(w.has_text("Exited 0"));
}

TEST_F(DockTest, ClosingABackgroundTabEndsItsProcess) {
    [[maybe_unused]] auto w = open();
    const fs::path pid_file = home / "pid";
    // `$$` is the shell's process id, and `exec` turns that same process into `sleep`. The number
    // in the file therefore names the process that closing the tab has to end.
    open_command("sh", {"-c", "echo $$ > " + pid_file.string() + "; exec sleep 600"}, true);
    // The redirection creates the file before `echo` writes to it, so existence alone could give
    // an empty read.
    ASSERT_TRUE(pump_until([&] { return fs::exists(pid_file) && fs::file_size(pid_file) > 0; }));
    pid_t pid = 0;
    std::ifstream(pid_file) >> pid;
    ASSERT_GT(pid, 0);
    act([&](Workspace& x, WorkspaceCx& cx) { close_dock_tab(x, cx, 1); });
    // Signal 0 delivers nothing and just tests whether the process exists. An ended child that has
    // not been waited for still counts as existing, so this also needs the app to collect it.
    EXPECT_TRUE(pump_until([&] { return ::kill(pid, 0) != 0; }));
}

TEST_F(DockTest, TypingResizingAndCopyingInATerminalTab) {
    [[maybe_unused]] auto w = open();
    open_command("sh", {"-c", "read line; echo \"got:$line\"; stty size; sleep 600"});
    act([&](Workspace& x, WorkspaceCx& cx) {
        // The shell is blocked in `read` until the input below arrives, so the new size is in
        // place before `stty size` runs. A size of 0 by 0 is raised to 1 by 1, which is what
        // `stty` prints.
        on_dock_terminal_event(x, cx, 1, ui::terminal::TerminalEvent::resize(0, 0));
        on_dock_terminal_event(x, cx, 1, ui::terminal::TerminalEvent::input("abc\r"));
        on_dock_terminal_event(x, cx, 1, ui::terminal::TerminalEvent::copied());
        // No tab has id 99, so this event is dropped and the toast count below stays at one.
        on_dock_terminal_event(x, cx, 99, ui::terminal::TerminalEvent::copied());
    });
    ASSERT_TRUE(pump_until([&] { return screen(0).find("1 1") != std::string::npos; })) << screen(0);
    EXPECT_NE(screen(0).find("got:abc"), std::string::npos);
    ASSERT_EQ(read().toasts.toasts().size(), 1u);
    EXPECT_EQ(read().toasts.toasts().front().title, "Copied selection");
}

// Each argument is expanded alone and handed over as one argument; no shell
// is put in front, so only a plugin that runs a shell itself gets one.
TEST_F(DockTest, PluginArgumentsAndEnvironmentReachTheProgramVerbatim) {
    // After `-c` and the script, `x` becomes the shell's `$0`, so `"$@"` holds the four values
    // behind it. They print as name, Running and two empty brackets: `$USER` expands to nothing
    // instead of the login name, and the empty argument is kept.
    plugins(R"(plugins:
  show-args:
    shortCut: Shift-A
    description: "  Show args  "
    scopes: [pods]
    command: sh
    args: [-c, 'printf "[%s]" "$@"; echo; printenv NAMESPACE POD CONTAINER RESOURCE_NAME; printenv COL-STATUS GROUPS || echo none', x, $NAME, "$COL-STATUS", "$USER", ""]
  other-view:
    scopes: [svc]
    command: "true"
)");
    auto w = open();
    // The name is full of shell syntax. If a shell parsed it, `touch p` would run, which the check
    // for a file `p` looks for.
    const auto row = pod("w;touch p $(id)");
    // The list does not follow the file: `show-args` is written first but sits at index 1, behind
    // `other-view`.
    act([&](Workspace& x, WorkspaceCx& cx) { run_plugin(x, cx, workspace_plugins(x).plugins.at(1), row); });
    ASSERT_EQ(tabs().tabs.size(), 1u);
    EXPECT_EQ(tab(0).title, "Show args \u00b7 w;touch p $(id)");
    EXPECT_EQ(tab(0).key, "show-args");
    EXPECT_EQ(tab(0).command_line.rfind("sh -c ", 0), 0u);
    // The shown command line is quoted for reading: the name gets quotes, plain words such as
    // Running do not, and empty arguments appear as a pair of quotes.
    EXPECT_NE(tab(0).command_line.find(" x 'w;touch p $(id)' Running '' ''"), std::string::npos) << tab(0).command_line;
    ASSERT_TRUE(pump_until([&] { return exited(0); }));
    const std::string s = screen(0);
    EXPECT_NE(s.find("[w;touch p $(id)][Running][][]"), std::string::npos) << s;
    // `printenv` prints the four variables in the order asked. The `none` straight after them
    // shows that neither COL-STATUS nor GROUPS is in the program's environment, although
    // COL-STATUS can be used in arguments.
    EXPECT_NE(s.find("shop\nw;touch p $(id)\napp\npods\nnone"), std::string::npos) << s;
    EXPECT_FALSE(fs::exists(home / "p"));
    w.draw();
    EXPECT_GE(std::get<DockTerminalBody>(tab(0).body).view.read().model().cols(), 100);
}

TEST_F(DockTest, MenuEntriesAndTheirClick) {
    plugins(R"(plugins:
  a-svc: {scopes: [svc], command: "true"}
  b-pods: {scopes: [po], command: "true", shortCut: Shift-K, background: true}
  c-all: {scopes: [all], command: "true", description: "   ", dangerous: true}
)");
    contexts = {kube::demo_context(true)};
    auto w = open();
    act([](Workspace& x, WorkspaceCx& cx) { x.set_view(cx, ResourceKind::Pods); });
    std::string key;
    act([&](Workspace& x, WorkspaceCx& cx) {
        // The click needs a real row, so the menu is opened on the first pod of the demo data.
        key = x.snapshot.rows(ResourceKind::Pods).front().id;
        x.open_row_menu(cx, key, 0, gui::Point{300, 200});
    });
    w.draw();
    // The number in the element's id counts the plugins on show. `a-svc` applies to services and
    // is left out, so `b-pods` gets 0. A description of blanks counts as none, and `c-all` is
    // listed under its name.
    ASSERT_TRUE(w.find("kc-plugin-0-b-pods"));
    ASSERT_TRUE(w.find("kc-plugin-1-c-all"));
    EXPECT_FALSE(w.find("kc-plugin-0-a-svc"));
    EXPECT_TRUE(w.has_text("\u21E7K"));
    EXPECT_TRUE(w.has_text("c-all"));
    // A dangerous plugin asks first.
    w.click("kc-plugin-1-c-all");
    EXPECT_EQ(read().open_popover, OpenPopover::None);
    // The click closes the menu and starts nothing yet; the run waits in `pending` until OK is
    // clicked.
    ASSERT_TRUE(read().dock.confirm && read().dock.confirm->pending);
    w.draw();
    EXPECT_TRUE(w.find("kc-confirm-card"));
    EXPECT_TRUE(w.has_text("Run c-all?"));
    EXPECT_TRUE(w.has_text("true"));
    w.click("kc-confirm-ok");
    EXPECT_FALSE(read().dock.confirm->pending);
    ASSERT_TRUE(read().dock.tabs);
    EXPECT_EQ(tabs().tabs.size(), 1u);
}

// The card shows the program and arguments exactly as Run starts them: a
// variable in the command is expanded on the card as in the run.
TEST_F(DockTest, TheConfirmationShowsTheCommandThatRuns) {
    // The folder's name is what `bin-$NAMESPACE` becomes for a row in the namespace `shop`. If the
    // command were not expanded, the tool would not be found.
    const fs::path bin = home / "bin-shop";
    fs::create_directories(bin);
    // The script writes its arguments to a file in the temporary home, so the test can compare
    // what was shown with what the program really received.
    std::ofstream(bin / "tool") << "#!/bin/sh\necho \"$@\" > \"$HOME/ran\"\n";
    fs::permissions(bin / "tool", fs::perms::owner_all);
    plugins("plugins:\n  tool:\n    scopes: [po]\n    confirm: true\n    background: true\n    command: " +
            (home / "bin-$NAMESPACE" / "tool").string() + "\n    args: [$NAME, '${CONTEXT}x']\n");
    auto w = open();
    const auto row = pod("web-1");
    std::string context;
    act([&](Workspace& x, WorkspaceCx& cx) {
        // The context's name is taken from the same source the run uses. The braces in
        // `${CONTEXT}x` keep the x out of the variable's name.
        context = plugin_context_for_row(x, row).context;
        run_plugin(x, cx, workspace_plugins(x).plugins.at(0), row);
    });
    w.draw();
    const std::string shown = w.text("kc-confirm-command").value_or("");
    EXPECT_EQ(shown, shell_join_command((bin / "tool").string(), {"web-1", context + "x"}));
    w.click("kc-confirm-ok");
    ASSERT_TRUE(read().dock.tabs);
    ASSERT_EQ(tabs().tabs.size(), 1u);
    // The same command is checked in three places: on the card, in the tab, and in the file
    // written by the run. The wait below matters because that file is complete once the program
    // has ended.
    EXPECT_EQ(tab(0).command_line, shown);
    ASSERT_TRUE(pump_until([&] { return exited(0); })) << tab(0).status.message;
    EXPECT_EQ(tab(0).status.code, 0u);
    std::string ran;
    std::getline(std::ifstream(home / "ran"), ran);
    EXPECT_EQ(ran, "web-1 " + context + "x");
}

TEST_F(DockTest, ReadOnlyKeepsDangerousPluginsOut) {
    ScopedEnv ro("KELMO_READ_ONLY", "1");
    plugins("plugins:\n  zap: {scopes: [all], command: \"true\", dangerous: true, description: Zap it}\n");
    [[maybe_unused]] auto w = open();
    const auto row = pod("web-1");
    // The refusal comes before the card: a toast names the plugin by its description, and nothing
    // is left pending.
    act([&](Workspace& x, WorkspaceCx& cx) { run_plugin(x, cx, workspace_plugins(x).plugins.at(0), row); });
    EXPECT_FALSE(read().dock.confirm && read().dock.confirm->pending);
    ASSERT_EQ(read().toasts.toasts().size(), 1u);
    EXPECT_EQ(read().toasts.toasts().front().title, "Zap it is off in read-only mode");
    // A confirmation raised before the switch was turned on is tested again on Run.
    act([&](Workspace& x, WorkspaceCx& cx) {
        // Raising the card directly skips the test made in `run_plugin`, so the refusal must come
        // from `accept_dock_confirm`.
        raise_plugin_confirm(x, cx, workspace_plugins(x).plugins.at(0), plugin_context_for_row(x, row));
        accept_dock_confirm(x, cx);
    });
    EXPECT_FALSE(read().dock.tabs && !read().dock.tabs->tabs.empty());
}

TEST_F(DockTest, TabDotsShowTheProcessState) {
    auto w = open();
    open_command("sh", {"-c", "sleep 600"});
    open_command("true", {}, false, "zero");
    open_command("sh", {"-c", "exit 2"}, false, "two");
    open_command("kelmo-no-such-program", {}, true, "missing");
    // Only tabs 1 and 2 are waited for: tab 0 keeps running, and tab 3 failed when it was opened.
    ASSERT_TRUE(pump_until([&] { return exited(1) && exited(2); }));
    settle(w);
    const auto theme = ui::KelmoTheme::global(t->app());
    const auto dot = [&](std::size_t i) {
        const auto e = w.find("kc-dock-dot#" + std::to_string(tab(i).id));
        // A dot that was not drawn gives a default colour, so the comparison below fails instead
        // of reading a missing element.
        return e ? ui::testing::solid(e->background) : gui::Hsla{};
    };
    EXPECT_EQ(dot(0), theme.color(19)) << "running";
    EXPECT_EQ(dot(1), ui::alpha_times(theme.color(16), 0.35f)) << "exited 0";
    EXPECT_EQ(dot(2), theme.color(21)) << "exited 2";
    EXPECT_EQ(dot(3), theme.color(21)) << "could not start";
    // The dot's 2 px border and the bar's 1 px bottom border follow the zoom, as the rest of the dock.
    for (const float zoom : {1.0f, 2.0f}) {
        act([zoom](Workspace& x, WorkspaceCx& cx) {
            x.zoom = zoom;
            cx.notify();
        });
        settle(w);
        // The bounds are read again after each zoom step, because the quad is matched by its exact
        // bounds.
        const gui::Bounds ring = *w.bounds("kc-dock-dot#" + std::to_string(tab(0).id));
        const gui::Hsla bar_line = ui::alpha_times(theme.color(16), 0.07f);
        float dot_border = 0, bar_border = 0;
        for (const auto& item : w.window().scene().items()) {
            const auto* q = std::get_if<gui::Quad>(&item);
            if (!q) continue;
            if (q->bounds == ring) dot_border = q->border_widths.top;
            // The bar has no id to look up here, so it is found by its shape: a bottom border
            // without a top one, in the bar's line colour. If nothing matches, the width stays 0
            // and the check fails.
            if (q->border_widths.bottom > 0 && q->border_widths.top == 0 && q->border_colors.bottom == bar_line)
                bar_border = q->border_widths.bottom;
        }
        EXPECT_FLOAT_EQ(dot_border, 2 * zoom) << zoom;
        EXPECT_FLOAT_EQ(bar_border, zoom) << zoom;
    }
}

TEST_F(DockTest, StripCollapseActivateAndClose) {
    auto w = open();
    // This object is held to the end of the test. The last checks expect `closing` to be empty
    // after a single draw, with no time allowed for an animation.
    ReducedMotion still;
    open_command("sh", {"-c", "sleep 600"});
    open_command("sh", {"-c", "sleep 600"}, false, "other");
    settle(w);
    EXPECT_TRUE(w.find("kc-dock-ind"));
    EXPECT_TRUE(w.find("kc-dock-new"));
    w.click("kc-dock-collapse");
    EXPECT_TRUE(tabs().collapsed);
    settle(w);
    EXPECT_FALSE(w.find("kc-dock-ind"));
    EXPECT_FALSE(w.find("kc-dock-cmd"));
    // Clicking a tab in a collapsed dock opens the dock and makes that tab the active one.
    w.click("kc-dock-tab#1");
    EXPECT_FALSE(tabs().collapsed);
    EXPECT_EQ(tabs().active, 0u);
    w.draw();
    w.click("kc-dock-close#1");
    ASSERT_EQ(tabs().tabs.size(), 1u);
    EXPECT_EQ(tab(0).id, 2u);
    // Replacing by key drops the first tab of that key only.
    act([&](Workspace& x, WorkspaceCx& cx) {
        DockCommand c;
        c.key = "other";
        c.program = "true";
        c.replace_existing = true;
        open_plugin_tab(x, cx, std::move(c));
    });
    ASSERT_EQ(tabs().tabs.size(), 1u);
    // The replacement gets a new id. Ids keep counting up and are not reused, so an event for the
    // closed tab 2 cannot reach this one.
    EXPECT_EQ(tab(0).id, 3u);
    act([&](Workspace& x, WorkspaceCx& cx) { close_dock_tab(x, cx, 3); });
    w.draw();
    // Closing the last tab removes the whole dock, not just the strip.
    EXPECT_FALSE(w.find("kc-dock"));
    EXPECT_TRUE(tabs().closing.empty());
}

TEST_F(DockTest, ReleasingAnyButtonOverTheDockEndsADrag) {
    auto w = open();
    ReducedMotion still;
    open_command("sh", {"-c", "sleep 600"});
    open_command("sh", {"-c", "sleep 600"}, false, "other");
    settle(w);
    for (const gui::MouseButton b : {gui::MouseButton::Left, gui::MouseButton::Right, gui::MouseButton::Middle}) {
        const auto id = tab(0).id;
        // The drag is started through the workspace, not with a mouse press, so the release is the
        // one mouse event under test and can use a different button in each round.
        act([&](Workspace& x, WorkspaceCx& cx) { begin_dock_tab_drag(x, cx, id, 4); });
        w.draw();
        ASSERT_TRUE(tabs().drag);
        // The release lands on the command header, away from the tabs. On a tab, a middle release
        // would close it, as the next test shows.
        const auto header = w.bounds("kc-dock-cmd");
        ASSERT_TRUE(header);
        w.mouse_up(header->center(), b);
        EXPECT_FALSE(tabs().drag) << static_cast<int>(b);
        EXPECT_EQ(tabs().tabs.size(), 2u) << "a release off the tabs closes nothing";
    }
}

TEST_F(DockTest, AMiddleReleaseOnATabClosesIt) {
    auto w = open();
    ReducedMotion still;
    open_command("sh", {"-c", "sleep 600"});
    open_command("sh", {"-c", "sleep 600"}, false, "other");
    settle(w);
    // Ids are saved first, because closing a tab shifts the indices of those behind it.
    const auto gone = tab(0).id, kept = tab(1).id;
    const auto chip = w.bounds("kc-dock-tab#" + std::to_string(gone));
    ASSERT_TRUE(chip) << w.dump();
    w.mouse_down(chip->center(), gui::MouseButton::Middle);
    w.mouse_up(chip->center(), gui::MouseButton::Middle);
    ASSERT_EQ(tabs().tabs.size(), 1u);
    EXPECT_EQ(tab(0).id, kept);
}

TEST_F(DockTest, DraggingATabPastItsNeighbourSwapsThem) {
    auto w = open();
    ReducedMotion still;
    open_command("sh", {"-c", "sleep 600"});
    open_command("sh", {"-c", "sleep 600"}, false, "other");
    settle(w);
    const auto first = tab(0).id, second = tab(1).id;
    const auto a = w.bounds("kc-dock-tab#" + std::to_string(first));
    const auto b = w.bounds("kc-dock-tab#" + std::to_string(second));
    ASSERT_TRUE(a && b) << w.dump();
    // The pointer starts 4 px inside the first tab and ends 4 px beyond the second one's right
    // edge, so it moves by the full width of both.
    w.drag({a->origin.x + 4, a->center().y}, {b->right() + 4, b->center().y}, 6);
    settle(w);
    EXPECT_FALSE(tabs().drag) << "the drop ends the drag";
    ASSERT_EQ(tabs().tabs.size(), 2u);
    EXPECT_EQ(tab(0).id, second);
    EXPECT_EQ(tab(1).id, first);
}

TEST_F(DockTest, TheNewTabButtonOpensALocalShell) {
    auto w = open();
    ReducedMotion still;
    // A fixed shell keeps the result independent of the user's login shell.
    act([&](Workspace& x, WorkspaceCx&) { x.settings.shell = "/bin/sh"; });
    // The button belongs to the dock, and the dock is not drawn without a tab, so one has to be
    // open first.
    open_command("sh", {"-c", "sleep 600"});
    settle(w);
    w.click("kc-dock-new");
    ASSERT_EQ(tabs().tabs.size(), 2u);
    EXPECT_EQ(tab(1).key, "kelmo:shell");
    EXPECT_EQ(tabs().active, 1u) << "the new shell is the active tab";
    // Terminal events are addressed by the tab's id, while the helpers `screen` and `exited` take
    // its index.
    const auto id = tab(1).id;
    act([&](Workspace& x, WorkspaceCx& cx) {
        on_dock_terminal_event(x, cx, id, ui::terminal::TerminalEvent::input("exit 4\r"));
    });
    ASSERT_TRUE(pump_until([&] { return exited(1); })) << screen(1);
    EXPECT_EQ(tab(1).status.code, 4u);
}

TEST_F(DockTest, APopoutWindowShowsTheTerminalsStartedInIt) {
    // This must be set before `open()`, which creates the window.
    main_window = false;
    PopoutTarget target;
    target.view = ResourceKind::Pods;
    target.context = "prod";
    target.ns = "shop";
    target.name = "web-1";
    auto w = open({900, 700}, target);
    ReducedMotion still;
    w.draw();
    EXPECT_FALSE(w.find("kc-dock")) << "no tabs, no dock";
    open_command("sh", {"-c", "sleep 600"});
    settle(w);
    EXPECT_TRUE(w.find("kc-dock")) << "the run's tab shows in the window it was started from";
    EXPECT_TRUE(w.find("kc-dock-new"));
}

TEST_F(DockTest, ShellTabPointsKubeconfigAtTheCurrentContext) {
    [[maybe_unused]] auto w = open();
    act([&](Workspace& x, WorkspaceCx&) { x.settings.shell = "/bin/sh"; });
    act([&](Workspace& x, WorkspaceCx& cx) { open_shell_tab(x, cx); });
    ASSERT_EQ(tabs().tabs.size(), 1u);
    EXPECT_EQ(tab(0).key, "kelmo:shell");
    EXPECT_EQ(tab(0).title, "prod");
    EXPECT_EQ(tab(0).command_line, "/bin/sh  \u00b7  kubectl context prod");
    act([&](Workspace& x, WorkspaceCx& cx) {
        // `${KUBECONFIG%%:*}` cuts everything from the first colon on and leaves the first file of
        // the list. That file counts because kubectl takes `current-context` from the first file
        // that sets it. The exit code 3 shows that the shell ran the typed line to its end.
        on_dock_terminal_event(x, cx, 1, ui::terminal::TerminalEvent::input("head -3 \"${KUBECONFIG%%:*}\"; exit 3\r"));
    });
    ASSERT_TRUE(pump_until([&] { return exited(0); })) << screen(0);
    EXPECT_NE(screen(0).find("current-context: \"prod\""), std::string::npos) << screen(0);
    EXPECT_EQ(tab(0).status.code, 3u);
}

}  // namespace
}  // namespace kelmo::app::test

namespace kelmo::app::test {
namespace {

// Reuses the temporary home and the helpers above to test options given through environment
// variables.
class DockOverridesTest : public DockTest {
protected:
    // The order counts: the scripted plugins run on the selected row, so the view and the
    // selection have to be in place before the overrides are applied.
    void run_overrides() {
        act([](Workspace& x, WorkspaceCx&) { x.settings.shell = "/bin/sh"; });
        act([](Workspace& x, WorkspaceCx& cx) {
            x.set_view(cx, ResourceKind::Pods);
            x.select_resource(cx, x.snapshot.rows(ResourceKind::Pods).front().id);
        });
        act([](Workspace& x, WorkspaceCx& cx) { apply_dock_overrides(x, cx); });
    }
};

TEST_F(DockOverridesTest, ShellRunAndConfirmInTheirOrder) {
    plugins("plugins:\n  a: {scopes: [po], command: \"true\"}\n  zap: {scopes: [all], command: \"true\", dangerous: true}\n"
            "  ask: {scopes: [all], command: \"true\"}\n");
    // Two mentions of `a` run it twice; the unknown word and the empty piece are skipped. `zap`
    // runs without a card although it is dangerous, because naming it here is enough.
    ScopedEnv run("KELMO_KC_RUN", "a,a,nope,,zap");
    ScopedEnv shell("KELMO_KC_SHELL", "1");
    ScopedEnv confirm("KELMO_KC_CONFIRM", "ask");
    contexts = {kube::demo_context(true)};
    [[maybe_unused]] auto w = open();
    run_overrides();
    std::vector<std::string> keys;
    for (const auto& t : tabs().tabs) keys.push_back(t.key);
    // The shell comes first whatever the order in which the variables were set.
    EXPECT_EQ(keys, (std::vector<std::string>{"kelmo:shell", "a", "a", "zap"}));
    ASSERT_TRUE(read().dock.confirm && read().dock.confirm->pending);
    // `ask` is neither dangerous nor marked for confirmation, yet the variable raises its card.
    EXPECT_EQ(std::get<PluginRunConfirm>(*read().dock.confirm->pending).plugin.name, "ask");
}

TEST_F(DockOverridesTest, ReadOnlyRefusesDangerousPluginsAndWordsMatchExactly) {
    plugins("plugins:\n  zap: {scopes: [all], command: \"true\", dangerous: true}\n");
    ScopedEnv ro("KELMO_READ_ONLY", "1");
    // The second word keeps its leading space and matches no plugin, so there is one refusal and
    // one toast. `Zap` below misses by its capital letter.
    ScopedEnv run("KELMO_KC_RUN", "zap, zap");
    ScopedEnv confirm("KELMO_KC_CONFIRM", "Zap");
    contexts = {kube::demo_context(true)};
    [[maybe_unused]] auto w = open();
    run_overrides();
    EXPECT_FALSE(read().dock.tabs && !read().dock.tabs->tabs.empty());
    EXPECT_FALSE(read().dock.confirm && read().dock.confirm->pending);
    ASSERT_EQ(read().toasts.toasts().size(), 1u);
    EXPECT_EQ(read().toasts.toasts().front().title, "zap is off in read-only mode");
}

// The logs panel's scripted options, read as they stand: empty pieces and
// unknown words pass, and only "all" and "tailall" reopen the logs.
TEST_F(DockOverridesTest, LogWordsFilterAndMenu) {
    struct Case {
        const char* words;
        const char* filter;
        // `range` opens Since, `more` opens More and `container` opens Containers. An unknown word
        // such as `containers` closes the menu, while an empty one leaves Since as it was before
        // the step.
        const char* menu;
        // `highlight` clears `only_matching` and `notimestamps` clears `timestamps`. A leading
        // space or capitals make a word unknown, so ` wrap` and `WRAP` change nothing.
        bool wrap, regex, only_matching, timestamps, all_containers;
        LogTail tail;
        LogsMenu open;
    } cases[] = {
        {"wrap,,regex,bogus", nullptr, "range", true, true, true, true, false, LogTail::Lines500, LogsMenu::Since},
        {" wrap", nullptr, "containers", false, false, true, true, false, LogTail::Lines500, LogsMenu::None},
        {"highlight,notimestamps", "error", "more", false, false, false, false, false, LogTail::Lines500,
         LogsMenu::More},
        {"all,tailall", "", "container", false, false, true, true, true, LogTail::All, LogsMenu::Containers},
        {"WRAP", nullptr, "", false, false, true, true, false, LogTail::Lines500, LogsMenu::Since},
    };
    contexts = {kube::demo_context(true)};
    [[maybe_unused]] auto w = open();
    act([](Workspace& x, WorkspaceCx& cx) {
        x.set_view(cx, ResourceKind::Pods);
        for (const auto& r : x.snapshot.rows(ResourceKind::Pods))
            if (r.containers.size() >= 2) {
                // The first pod with two or more containers is taken, so that showing all of them
                // differs from showing one. Without such a pod no logs load and the line count
                // below fails.
                x.select_resource(cx, r.id);
                x.select_inspector_tab(cx, kTabLogs);
                return;
            }
    });
    for (const auto& c : cases) {
        SCOPED_TRACE(c.words);
        act([](Workspace& x, WorkspaceCx& cx) {
            // Each case starts from the same state, since the workspace is shared by the whole
            // loop. The flags that words can clear start as true and those that words can set
            // start as false, so a change shows.
            x.dock.logs.wrap = x.dock.logs.regex = x.dock.logs.all_containers = false;
            x.dock.logs.only_matching = x.log_timestamps = true;
            x.dock.logs.tail = LogTail::Lines500;
            x.dock.log_search_open = false;
            x.logs_filter_text.clear();
            x.dock.open_logs_menu = LogsMenu::Since;
            x.open_logs_for_selection(cx);
        });
        const auto before = read().dock.logs.lines.size();
        ASSERT_GT(before, 0u);
        ScopedEnv words("KELMO_KC_LOGS", c.words);
        ScopedEnv filter("KELMO_KC_LOG_FILTER", c.filter), menu("KELMO_KC_MENU", c.menu);
        act([](Workspace& x, WorkspaceCx& cx) { apply_log_overrides(x, cx); });
        const auto& s = read();
        EXPECT_EQ(s.dock.logs.wrap, c.wrap);
        EXPECT_EQ(s.dock.logs.regex, c.regex);
        EXPECT_EQ(s.dock.logs.only_matching, c.only_matching);
        EXPECT_EQ(s.log_timestamps, c.timestamps);
        EXPECT_EQ(s.dock.logs.all_containers, c.all_containers);
        EXPECT_EQ(s.dock.logs.tail, c.tail);
        EXPECT_EQ(s.dock.open_logs_menu, c.open);
        // An unset filter and an empty one are treated alike: the search stays closed.
        const bool searching = c.filter && *c.filter;
        EXPECT_EQ(s.dock.log_search_open, searching);
        EXPECT_EQ(s.logs_filter_text, searching ? c.filter : "");
        if (searching) {
            EXPECT_EQ(s.logs_filter_input.read().content(), c.filter);
        }
    }
    // The filter reaches the view with the next frames: only lines holding "error" stay.
    ScopedEnv filter("KELMO_KC_LOG_FILTER", "error");
    act([](Workspace& x, WorkspaceCx& cx) { apply_log_overrides(x, cx); });
    for (int i = 0; i < 2; ++i) {
        t->advance(milliseconds(400));
        w.draw();
    }
    const auto& v = read().dock.logs;
    // An empty list would pass the comparison below, so it is ruled out first.
    ASSERT_FALSE(v.visible.empty()) << "the demo logs hold errors";
    EXPECT_LT(v.visible.size(), v.lines.size());
}

// A section word as it stands switches to the Release tab and stops the exec
// session; any other text changes nothing, KELMO_KC_ALL_VALUES included.
TEST_F(DockOverridesTest, ReleaseSectionWords) {
    struct Case {
        const char* word;
        bool taken;
        HelmSection section;
    } cases[] = {{"Values", false, HelmSection::Values},
                 {"values ", false, HelmSection::Values},
                 {"notes", true, HelmSection::Notes},
                 {"history", true, HelmSection::History}};
    contexts = {kube::demo_context(true)};
    [[maybe_unused]] auto w = open();
    // Set for all four cases, but it takes effect only together with a recognised section word;
    // `taken` therefore also gives the expected `all_values`.
    ScopedEnv all("KELMO_KC_ALL_VALUES", "1");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.word);
        act([](Workspace& x, WorkspaceCx&) {
            // Starts from the opposite of what a recognised word produces: the Exec tab, a
            // connecting session and the Values section. An unknown word must leave all of this as
            // it is.
            helm_state(x).section = HelmSection::Values;
            helm_state(x).all_values = false;
            x.inspector_tab = kTabExec;
            x.inspector.exec_status = ExecStatus::Connecting;
        });
        ScopedEnv tab("KELMO_KC_TAB", c.word);
        act([](Workspace& x, WorkspaceCx& cx) { apply_log_overrides(x, cx); });
        act([&](Workspace& x, WorkspaceCx&) {
            EXPECT_EQ(x.inspector_tab, c.taken ? kTabRelease : kTabExec);
            EXPECT_EQ(helm_state(x).section, c.section);
            EXPECT_EQ(helm_state(x).all_values, c.taken);
            EXPECT_EQ(x.inspector.exec_status, c.taken ? ExecStatus::Idle : ExecStatus::Connecting);
        });
    }
}

TEST_F(DockOverridesTest, ActionsPopoverAndExecInput) {
    contexts = {kube::demo_context(true)};
    [[maybe_unused]] auto w = open();
    ScopedEnv actions("KELMO_KC_ACTIONS", "1");
    // Another popover is open beforehand, so the check shows that the override replaces it.
    act([](Workspace& x, WorkspaceCx&) { x.open_popover = OpenPopover::Context; });
    act([](Workspace& x, WorkspaceCx&) { apply_late_overrides(x); });
    EXPECT_EQ(read().open_popover, OpenPopover::InspectorActions);

    struct Case {
        const char* value;
        // The values hold a backslash followed by the letter n, and each such pair is sent as a
        // carriage return. The text goes out as one message, even with two lines in it: `a\nb\n`
        // arrives as a, return, b, return. An empty value sends nothing.
        std::vector<std::string> sent;
    } cases[] = {{"ls -la\\n", {"ls -la\r"}}, {"ls", {"ls"}}, {"", {}}, {"a\\nb\\n", {"a\rb\r"}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        auto [tx, rx] = core::channel<std::string>();
        act([&](Workspace& x, WorkspaceCx&) { x.inspector.exec_input = tx; });
        {
            ScopedEnv input("KELMO_EXEC_INPUT", c.value);
            act([](Workspace& x, WorkspaceCx&) { apply_late_overrides(x); });
        }
        // Drops the workspace's sender before the messages are read. `try_recv` does not wait,
        // which is enough because the override has already sent everything.
        act([](Workspace& x, WorkspaceCx&) { x.inspector.exec_input.reset(); });
        std::vector<std::string> got;
        while (auto m = rx.try_recv()) got.push_back(m.value());
        EXPECT_EQ(got, c.sent);
    }
}

// The whole step as snapshot mode runs it: the start-up row and tab first, the
// palette as its shortcut opens it, and the row menu after KELMO_POPOVER, so it wins.
TEST_F(DockOverridesTest, SnapshotStepStartRowPopoverAndRowMenu) {
    enum class Row { None, Second, PastTheEnd };
    struct Case {
        const char* name;
        Row row;
        bool selected;  // the first row is selected before the step
        bool palette;
        const char* popover;
        const char* row_menu;
        OpenPopover open;
        // Id of an element that must be on screen after the step; null where there is none to look
        // for.
        const char* drawn;
        std::size_t selected_after;  // index into the rows; 99 for none
        InspectorTab tab;
    } cases[] = {
        {"row, tab, row menu over a popover", Row::Second, true, false, "context", "1", OpenPopover::RowMenu,
         "row-ctx-menu", 1, kTabEvents},
        {"index past the rows", Row::PastTheEnd, true, false, "group", nullptr, OpenPopover::GroupBy,
         "group-by-popover", 0, kTabOverview},
        {"palette, unknown popover, empty row menu", Row::None, true, true, "nope", "", OpenPopover::None, nullptr, 0,
         kTabOverview},
        {"row menu without a selection", Row::None, false, false, "namespace", "1", OpenPopover::Namespace, nullptr,
         99, kTabOverview},
    };
    contexts = {kube::demo_context(true)};
    auto w = open();
    act([](Workspace& x, WorkspaceCx& cx) { x.set_view(cx, ResourceKind::Pods); });
    std::vector<std::string> ids;
    act([&](Workspace& x, WorkspaceCx&) {
        // The ids follow the rows as shown, because the start-up row is an index into that order.
        for (const auto* r : x.visible_rows()) ids.push_back(r->id);
    });
    ASSERT_GE(ids.size(), 2u);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        act([&](Workspace& x, WorkspaceCx& cx) {
            if (c.selected) x.select_resource(cx, ids[0]);
            else x.clear_selection(cx);
            if (x.inspector_tab != kTabOverview) x.select_inspector_tab(cx, kTabOverview);
            x.open_popover = OpenPopover::None;
            x.row_menu_key.reset();
            x.palette_open = false;
            // A left-over query and selection show that opening the palette clears both.
            x.palette_query = "old";
            x.palette_selection = 3;
        });
        t->advance(milliseconds(400));
        w.draw();
        ScopedEnv popover("KELMO_POPOVER", c.popover), row_menu("KELMO_KC_ROW_MENU", c.row_menu);
        SnapshotStart start;
        // The tab is requested in every case but expected in the first one alone: without a valid
        // start-up row it is not applied, and the inspector stays on Overview.
        start.tab = kTabEvents;
        start.palette = c.palette;
        if (c.row == Row::Second) start.row = 1;
        // The first index past the end. It selects nothing, so the earlier selection of row 0
        // stays.
        if (c.row == Row::PastTheEnd) start.row = ids.size();
        act([&](Workspace& x, WorkspaceCx& cx) { apply_snapshot_overrides(x, start, w.window(), cx); });
        t->advance(milliseconds(400));
        w.draw();
        const auto& s = read();
        EXPECT_EQ(s.open_popover, c.open);
        if (c.selected_after == 99) {
            EXPECT_FALSE(s.selected_key);
        } else {
            EXPECT_EQ(s.selected_key, ids[c.selected_after]);
        }
        EXPECT_EQ(s.inspector_tab, c.tab);
        if (c.open == OpenPopover::RowMenu) {
            // The row menu belongs to the row the step has just selected, not to the one selected
            // before it. Without a selection no row menu opens, and the popover from the other
            // variable stays, as in the last case.
            EXPECT_EQ(s.row_menu_key, ids[c.selected_after]);
            EXPECT_EQ(s.row_menu_position, (gui::Point{520, 210}));
        } else {
            EXPECT_FALSE(s.row_menu_key);
        }
        if (c.drawn) {
            EXPECT_TRUE(w.find(c.drawn)) << c.drawn;
        }
        EXPECT_EQ(s.palette_open, c.palette);
        if (c.palette) {
            EXPECT_EQ(s.palette_query, "");
            EXPECT_EQ(s.palette_selection, 0u);
            // An open palette must also hold the keyboard focus, so that typing goes to its input.
            EXPECT_TRUE(s.palette_input.read().focus_handle().is_focused(w.window()));
        }
    }
}

}  // namespace
}  // namespace kelmo::app::test
