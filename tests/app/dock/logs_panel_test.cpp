// The logs panel in the inspector's Logs tab on the demo cluster, by element id.
#include <gtest/gtest.h>

#include <thread>

#include "app/records/log_view.h"
#include "app/dock/workspace_dock.h"
#include "app/workspace/key_bindings.h"
#include "app/views/logs/logs_panel.h"
#include "app/workspace/workspace_fixture.h"
#include "app/views/table/resource_table_view.h"
#include "app/workspace/workspace.h"
#include "gui/clipboard.h"
#include "app/records/log_feed.h"
#include "ui/render_fn.h"
#include "ui/text_selection.h"
#include "ui/theme.h"

namespace kelmo::app {
namespace {

using kube::ResourceKind;
using std::chrono::milliseconds;

// The cases sit on the edges of the grouping: 999 is the longest number without a comma, 1000 the
// first with one, and 100000 must not start with a comma although its first group is full. The
// last case is the largest 64-bit value, whose 20 digits give six full groups behind a leading 18.
TEST(LogsPanelTexts, ThousandsSeparators) {
    struct Case {
        std::uint64_t n;
        const char* text;
    } cases[] = {{0, "0"},           {999, "999"},           {1000, "1,000"},
                 {12480, "12,480"},  {100000, "100,000"},    {1000000, "1,000,000"},
                 {18446744073709551615ull, "18,446,744,073,709,551,615"}};
    for (const auto& c : cases) EXPECT_EQ(format_thousands(c.n), c.text) << c.n;
}

// Checks the panel's text helpers on hand-built values, with no window and no workspace. The three
// parts are independent of each other, except that the two-pod view built for the column widths is
// used again for the line texts.
TEST(LogsPanelTexts, RangeLabelsCountsAndExport) {
    struct Case {
        LogSince since;
        LogTail tail;
        // The label leaves out whichever half is unlimited: one hour with every line is just "1h".
        // A line count that stands alone gets the word "lines", since a bare "100" would not say
        // what it counts; next to a time it stays a bare number.
        const char* label;
    } cases[] = {{LogSince::Min15, LogTail::Lines500, "15m \u00b7 500"},
                 {LogSince::Hour1, LogTail::All, "1h"},
                 {LogSince::All, LogTail::Lines100, "100 lines"},
                 {LogSince::All, LogTail::All, "All lines"}};
    for (const auto& c : cases) EXPECT_EQ(log_range_label(c.since, c.tail), c.label);
    // Only a count of one is singular, so zero reads "0 matches". Larger counts are grouped in
    // thousands.
    EXPECT_EQ(match_count_text(1), "1 match");
    EXPECT_EQ(match_count_text(0), "0 matches");
    EXPECT_EQ(match_count_text(1204), "1,204 matches");

    LogView v;
    // Even with no pod and no container known, both columns have a width: 27.6 for the pods and
    // 20.7 for the containers.
    EXPECT_EQ(log_column_widths(v), std::make_pair(27.6f, 20.7f));
    v.source_for("a");
    v.source_for("b");
    // The fifteen-character name is there to reach the upper limit of the container column.
    v.containers_seen = {"app", "a-fifteen-chars"};
    auto widths = log_column_widths(v);
    // Widths come in steps of 6.9 per character. Pods named with a single letter still get 20.7,
    // which is three characters. The fifteen-character container would need 103.5 but stops at
    // 69.0, which is ten characters.
    EXPECT_FLOAT_EQ(widths.first, 20.7f);
    EXPECT_FLOAT_EQ(widths.second, 69.0f);

    kube::LogLine l;
    l.text = "started";
    l.pod = kube::shared_text("web-1");
    l.container = kube::shared_text("app");
    l.at = *core::parse_rfc3339("2024-05-01T12:34:56.789Z");
    // One pod with two containers: the container tag is needed to tell lines apart, the pod tag is
    // not. The expected texts below therefore carry "[app]" alone for this view, and "web-1 [app]"
    // for the view with two pods.
    LogView one;
    one.source_for("web-1");
    one.containers_seen = {"app", "side"};
    EXPECT_EQ(log_line_text(one, l, true), "2024-05-01T12:34:56.789Z [app] started");
    // The view knows only pods "a" and "b", yet the line's own pod name is written out in full.
    EXPECT_EQ(log_line_text(v, l, false), "web-1 [app] started");
    // A line without a time leaves the stamp out even when timestamps are asked for, with no gap
    // or placeholder in front of the tag.
    l.at.reset();
    EXPECT_EQ(log_line_text(one, l, true), "[app] started");
}

// Opens the demo cluster's Logs tab for a single pod. The tests that need a workload's view or a
// terminal build on the same fixture and set up the rest themselves.
class LogsPanel : public test::WorkspaceTest {
protected:
    gui::TestWindow open_logs() {
        // The context list has to be in place before the window opens, since opening reads it.
        contexts = {kube::demo_context(true)};
        auto w = open();
        act([](Workspace& x, WorkspaceCx& cx) { x.set_view(cx, ResourceKind::Pods); });
        act([](Workspace& x, WorkspaceCx& cx) {
            // The first pod with at least two containers is taken, because the tests pick the
            // second row of the container menu and expect a choice to exist. If the demo data had
            // no such pod, nothing would be selected and the tests would fail at their first
            // lookup in the panel.
            for (const auto& r : x.snapshot.rows(ResourceKind::Pods))
                if (r.containers.size() >= 2) {
                    x.select_resource(cx, r.id);
                    x.select_inspector_tab(cx, kTabLogs);
                    return;
                }
        });
        // Lets the inspector finish sliding in, so that the bounds used for clicks and drags are
        // the final ones.
        t->advance(milliseconds(400));
        w.draw();
        return w;
    }
};

// Runs as one session in which each step starts from the state the last one left: the container
// menu closes itself on a choice, the range menu does not, and so Escape still has an open menu to
// close at the end.
TEST_F(LogsPanel, ToolbarMenusAndLines) {
    auto w = open_logs();
    ASSERT_TRUE(w.find("kc-log-ctr"));
    EXPECT_TRUE(w.find("kc-log-follow"));
    EXPECT_TRUE(w.find("kc-log-range"));
    EXPECT_FALSE(w.find("kc-logs-latest")) << "a fresh view follows";
    EXPECT_TRUE(w.find("kc-log-list"));
    EXPECT_FALSE(read().dock.logs.visible.empty());
    EXPECT_EQ(w.text("kc-log-ctr"), "All containers");

    // The container menu: "All containers" and one row per container.
    w.click("kc-log-ctr");
    ASSERT_TRUE(w.find("kc-ctr-menu"));
    EXPECT_TRUE(w.find("kc-ctr-all"));
    EXPECT_TRUE(w.find("kc-ctr#1"));
    // Rows are numbered from 0, so this is the pod's second container. Choosing it closes the menu
    // and ends the "All containers" mode in one click.
    w.click("kc-ctr#1");
    EXPECT_FALSE(w.find("kc-ctr-menu"));
    EXPECT_FALSE(read().dock.logs.all_containers);

    // The range menu stays open while its chips restart the stream.
    w.click("kc-log-range");
    w.click("kc-since-5m");
    EXPECT_EQ(read().dock.logs.since, LogSince::Min5);
    EXPECT_TRUE(w.find("kc-range-menu"));
    // Only the time half of the label changes; the line count keeps its default of 500.
    EXPECT_EQ(w.text("kc-log-range"), "5m \u00b7 500");

    // Escape closes the open menu first.
    act([&](Workspace& x, WorkspaceCx& cx) { x.escape_all(w.window(), cx); });
    EXPECT_EQ(read().dock.open_logs_menu, LogsMenu::None);
}

TEST_F(LogsPanel, TogglesAreFilledWhenOnAndLightenUnderThePointer) {
    auto w = open_logs();
    const ui::KelmoTheme theme = ui::KelmoTheme::global(t->app());
    const gui::Hsla light = theme.color(16);
    // Moves the pointer onto the button's centre or away to a corner, redraws, and returns the
    // fill drawn. It uses EXPECT and an early return because ASSERT cannot be used in a lambda
    // that returns a value.
    auto look = [&](bool hovered) {
        const auto at = w.bounds("kc-log-wrap");
        EXPECT_TRUE(at);
        // The empty result is spelled with its full type so that both returns of the lambda deduce
        // the same one.
        if (!at) return std::optional<gui::Fill>{};
        EXPECT_FLOAT_EQ(at->size.width, 24.f);
        EXPECT_FLOAT_EQ(at->size.height, 24.f);
        w.move_mouse(hovered ? gui::Point{at->origin.x + 12, at->origin.y + 12} : gui::Point{2, 2});
        w.draw();
        return w.find("kc-log-wrap")->background;
    };
    ASSERT_FALSE(read().dock.logs.wrap);
    EXPECT_FALSE(look(false)) << "off: the bare icon";
    // Hovering a switched-off button tints it with 12% of the same light colour that fills it
    // completely when on.
    EXPECT_EQ(ui::testing::solid(look(true)), ui::alpha_times(light, 0.12f));

    w.click("kc-log-wrap");
    w.draw();
    ASSERT_TRUE(read().dock.logs.wrap);
    // The click left the pointer on the button, so the plain "on" look can only be read after
    // moving it away.
    EXPECT_EQ(ui::testing::solid(look(false)), light) << "on: the full light fill";
    EXPECT_EQ(ui::testing::solid(look(true)), ui::alpha_times(light, 0.88f));
}

TEST_F(LogsPanel, SearchRowAndCopy) {
    auto w = open_logs();
    w.click("kc-log-search-btn");
    t->advance(milliseconds(200));
    w.draw();
    ASSERT_TRUE(w.find("kc-log-regex"));
    act([](Workspace& x, WorkspaceCx&) {
        // An unclosed group around an unclosed character class, which cannot compile as a regular
        // expression. It is set in the workspace directly, without typing into the field.
        x.logs_filter_text = "([";
        x.dock.logs.regex = true;
    });
    w.draw();
    EXPECT_EQ(read().dock.logs.matcher.kind(), LogMatcher::Kind::Invalid);
    EXPECT_EQ(read().dock.logs.visible.size(), read().dock.logs.lines.size()) << "an invalid expression hides nothing";

    w.click("kc-log-more");
    w.click("kc-log-copy-all");
    const auto copied = gui::clipboard(t->app()).read_text();
    ASSERT_TRUE(copied);
    // The lines are joined by newlines with none after the last, so the number of lines is the
    // number of newlines plus one.
    EXPECT_EQ(std::count(copied->begin(), copied->end(), '\n') + 1,
              static_cast<long>(read().dock.logs.visible.size()));

    w.click("kc-log-search-close");
    // Longer than the 190 ms slide, so the row is gone and not merely shrinking.
    t->advance(milliseconds(200));
    w.draw();
    EXPECT_FALSE(w.find("kc-log-regex"));
    EXPECT_TRUE(read().logs_filter_text.empty());
}

// A repeat count past 1000 makes a valid expression: typed with "Regex" on,
// it narrows the lines to its matches instead of leaving every line shown.
TEST_F(LogsPanel, ALongRepeatCountNarrowsTheLines) {
    auto w = open_logs();
    w.click("kc-log-search-btn");
    t->advance(milliseconds(200));
    w.draw();
    // Typed while the search is still plain text; the switch below then reinterprets the same
    // text. As an expression it means "streams=" followed by 1 to 1001 ones, so it finds the
    // "streams=1" inside "active_streams=148".
    w.type_text("streams=1{1,1001}");
    w.draw();
    w.click("kc-log-regex");
    w.draw();
    const auto& v = read().dock.logs;
    EXPECT_TRUE(v.regex);
    EXPECT_EQ(v.matcher.kind(), LogMatcher::Kind::Regex);
    // Without this the loop below could pass by having no lines to check.
    ASSERT_GT(v.match_count, 0u);
    EXPECT_LT(v.visible.size(), v.lines.size());
    for (auto n : v.visible) {
        // Notices may stand among the visible lines without containing the searched text, so they
        // are left out of the check.
        if (v.line(n).is_notice()) continue;
        EXPECT_NE(v.line(n).text.find("active_streams=148"), std::string::npos) << v.line(n).text;
    }
}

// Escape in the search field ends the search, as its close button does.
TEST_F(LogsPanel, EscapeInTheSearchFieldClosesIt) {
    auto w = open_logs();
    w.click("kc-log-search-btn");
    t->advance(milliseconds(200));
    w.draw();
    w.type_text("web");
    w.draw();
    // Confirms that there is a search to end; otherwise the empty texts checked after Escape would
    // prove nothing.
    ASSERT_EQ(read().logs_filter_text, "web");
    ASSERT_TRUE(w.find("kc-log-regex"));
    EXPECT_TRUE(w.press("escape"));
    t->advance(milliseconds(200));
    w.draw();
    EXPECT_FALSE(read().dock.log_search_open);
    EXPECT_FALSE(w.find("kc-log-regex"));
    EXPECT_TRUE(read().logs_filter_text.empty());
    // The workspace's filter text and the input field's own content are held separately, and both
    // have to be emptied. A leftover in the field would show a search that no longer applies.
    EXPECT_TRUE(read().logs_filter_input.read().content().empty());
    EXPECT_TRUE(read().focus_handle.is_focused(w.window())) << "the keys go back to the workspace";
}

TEST_F(LogsPanel, CopyingAllCountsTheLinesInTheToast) {
    auto w = open_logs();
    act([](Workspace& x, WorkspaceCx&) {
        auto& v = x.dock.logs;
        std::vector<kube::LogLine> batch;
        // The new lines belong to a pod the view already knows, so they add no source.
        const auto pod = kube::shared_text(v.sources.front().name), ctr = kube::shared_text("app");
        // Counting starts at the number of lines already held, so the total is exactly 12480
        // however many the demo stream delivered.
        for (std::size_t i = v.lines.size(); i < 12480; ++i) {
            kube::LogLine l;
            l.text = "line " + std::to_string(i);
            l.pod = pod;
            l.container = ctr;
            batch.push_back(std::move(l));
        }
        v.append(std::move(batch));
    });
    w.draw();
    ASSERT_EQ(read().dock.logs.visible.size(), 12480u);
    w.click("kc-log-more");
    w.click("kc-log-copy-all");
    ASSERT_FALSE(read().toasts.empty());
    EXPECT_EQ(read().toasts.toasts().back().title, "Copied 12,480 lines");
    const auto copied = gui::clipboard(t->app()).read_text();
    ASSERT_TRUE(copied);
    // One less than the 12,480 lines of the toast, as no newline follows the last line.
    EXPECT_EQ(std::count(copied->begin(), copied->end(), '\n'), 12479);
}

// Log lines are members of one selection group: a drag from the first line to
// the end of the fourth selects all four, and the copy key takes them together.
TEST_F(LogsPanel, ADragAcrossLinesSelectsAndCopiesThemTogether) {
    auto w = open_logs();
    const auto& v = read().dock.logs;
    ASSERT_GE(v.visible.size(), 4u);
    // The line's own text is the last text in its row, after the tags.
    const auto text_box = [&](std::size_t p) {
        // Each text node overwrites the one before, which leaves the last one of the row. The
        // result is empty for a row that has no text drawn.
        std::optional<gui::Bounds> box;
        for (const auto& n : ui::testing::descendants(w, "kc-log-line#" + std::to_string(v.visible[p])))
            if (n.kind == "text") box = n.bounds;
        return box;
    };
    const auto first = text_box(0), fourth = text_box(3);
    ASSERT_TRUE(first && fourth) << w.dump();
    // Starts half a pixel inside the first line's text and ends one pixel past the fourth's, so
    // that the first and last characters fall within the selection.
    w.drag({first->origin.x + 0.5f, first->center().y}, {fourth->right() + 1, fourth->center().y}, 6);
    w.draw();
    std::string want;
    // The expected text is made of the bare lines: pod and container tags are drawn in the rows
    // but are not part of the selection.
    for (std::size_t p = 0; p < 4; ++p) want += (p ? "\n" : "") + std::string(v.line(v.visible[p]).text);
    EXPECT_EQ(ui::selected_text(t->app()).value_or(""), want);
    rebuild_keymap(t->app(), {});
    EXPECT_TRUE(w.press("ctrl-c"));
    EXPECT_EQ(gui::clipboard(t->app()).read_text().value_or(""), want);
}

// With a dock terminal focused, a drag over log lines moves focus to the
// workspace: the copy key copies the lines and the shell never sees 0x03.
TEST_F(LogsPanel, CopyAfterADragOverLinesSkipsTheFocusedTerminal) {
    auto w = open_logs();
    // The shell reads one raw byte and prints it in hex.
    act([](Workspace& x, WorkspaceCx& cx) {
        DockCommand c;
        c.key = "byte";
        c.title = "Byte";
        c.command_line = "byte";
        c.program = "sh";
        // Raw mode makes Ctrl-C arrive as the byte 0x03 instead of raising a signal, and with echo
        // off only the hex output can show it. "ready" is printed after the mode is set, so seeing
        // it means the shell is prepared. The final sleep keeps the process, and with it the tab,
        // alive during the checks.
        c.args = {"-c", "stty raw -echo; printf ready; dd bs=1 count=1 2>/dev/null | od -An -tx1; sleep 600"};
        open_plugin_tab(x, cx, std::move(c));
    });
    const auto& tab = read().dock.tabs->tabs.back();
    // The id and the view handle are copied out of the tab, because both are needed long after
    // this reference was taken.
    const std::uint64_t id = tab.id;
    const auto view = std::get<DockTerminalBody>(tab.body).view;
    const auto screen = [&] {
        std::string out;
        for (std::uint16_t r = 0; r < view.read().model().rows(); ++r) out += view.read().model().vt().row_text(r) + "\n";
        return out;
    };
    const auto wait_for = [&](std::string_view text) {
        // The shell is a real process and needs real time, while the window runs on the test's
        // clock, so each round moves both. At most 1000 rounds are made: at least 2 s of real
        // waiting and 20 s on the window's clock.
        for (int i = 0; i < 1000 && screen().find(text) == std::string::npos; ++i) {
            t->advance(milliseconds(20));
            std::this_thread::sleep_for(milliseconds(2));
        }
        return screen().find(text) != std::string::npos;
    };
    ASSERT_TRUE(wait_for("ready")) << screen();
    // The situation under test: the terminal owns the keyboard before the drag begins.
    view.read().focus_handle().focus(w.window());
    w.draw();

    const auto& v = read().dock.logs;
    ASSERT_GE(v.visible.size(), 2u);
    const auto text_box = [&](std::size_t p) {
        std::optional<gui::Bounds> box;
        for (const auto& n : ui::testing::descendants(w, "kc-log-line#" + std::to_string(v.visible[p])))
            if (n.kind == "text") box = n.bounds;
        return box;
    };
    // The dock took height from the panel: take two lines the list shows whole.
    const auto list = w.bounds("kc-log-list");
    ASSERT_TRUE(list) << w.dump();
    // A line counts only if its text box exists and lies fully inside the list; a line cut by an
    // edge could put an end of the drag outside it.
    const auto shown = [&](std::size_t p) {
        const auto box = text_box(p);
        return box && box->origin.y >= list->origin.y && box->bottom() <= list->bottom();
    };
    // Finds the first two neighbouring lines that are both whole in view. If there are none, p
    // stops at the last line and the check after the loop fails instead of reading past the end.
    std::size_t p = 0;
    while (p + 1 < v.visible.size() && !(shown(p) && shown(p + 1))) ++p;
    ASSERT_TRUE(p + 1 < v.visible.size()) << w.dump();
    const auto first = text_box(p), second = text_box(p + 1);
    w.drag({first->origin.x + 0.5f, first->center().y}, {second->right() + 1, second->center().y}, 4);
    w.draw();
    const std::string want =
        std::string(v.line(v.visible[p]).text) + "\n" + std::string(v.line(v.visible[p + 1]).text);
    EXPECT_EQ(ui::selected_text(t->app()).value_or(""), want);
    // The drag itself must have taken focus from the terminal, before any key is pressed. The copy
    // key goes to whichever element has the focus.
    EXPECT_FALSE(view.read().focus_handle().is_focused(w.window()));
    rebuild_keymap(t->app(), {});
    EXPECT_TRUE(w.press("ctrl-c"));
    EXPECT_EQ(gui::clipboard(t->app()).read_text().value_or(""), want);

    // The first byte the shell gets is the one sent now.
    act([&](Workspace& x, WorkspaceCx& cx) { on_dock_terminal_event(x, cx, id, ui::terminal::TerminalEvent::input("x")); });
    // 78 is the hex code of "x". The shell reads a single byte, so had Ctrl-C reached it first, it
    // would have printed 03 and this text would not appear.
    EXPECT_TRUE(wait_for("78")) << screen();
    // The space belongs to the way od prints a byte, and keeps the search from matching a 03
    // inside a longer number.
    EXPECT_EQ(screen().find(" 03"), std::string::npos) << screen();
}

// A workload's view: each line carries its pod's tag and its container, and a
// legend chip hides that pod's lines until it is clicked again.
TEST_F(LogsPanel, LegendHidesAPodAndLinesCarryTheirTags) {
    contexts = {kube::demo_context(true)};
    auto w = open();
    act([](Workspace& x, WorkspaceCx& cx) { x.set_view(cx, ResourceKind::Deployments); });
    act([](Workspace& x, WorkspaceCx& cx) {
        for (const auto& d : x.snapshot.rows(ResourceKind::Deployments)) {
            std::size_t pods = 0;
            // Adds one for each pod the workload owns. Two are needed so that one can be hidden
            // while lines of the other remain.
            for (const auto& p : x.snapshot.rows(ResourceKind::Pods)) pods += pod_belongs_to_workload(p, d);
            if (pods >= 2) {
                // Set before the selection, so that the workload opens straight on its logs.
                x.inspector_tab = kTabLogs;
                x.select_resource(cx, d.id);
                return;
            }
        }
    });
    for (int i = 0; i < 2; ++i) {
        t->advance(milliseconds(400));
        w.draw();
    }
    // This refers to the live view, not to a copy: the sizes read through it after a click are the
    // new ones. The count stored in "all" is the one kept from before.
    const auto& v = read().dock.logs;
    ASSERT_GE(v.sources.size(), 2u);
    const std::size_t all = v.visible.size();
    ASSERT_GT(all, 0u);
    const auto line_text = [&](std::size_t p) { return w.text("kc-log-line#" + std::to_string(v.visible[p])); };
    // Takes a position among the visible lines, not a line number, so after a click the same
    // position may give another line.
    const auto pod_of = [&](std::size_t p) { return std::string(*v.line(v.visible[p]).pod); };
    for (std::size_t p = 0; p < std::min<std::size_t>(all, 5); ++p) {
        const auto text = line_text(p);
        ASSERT_TRUE(text) << p;
        const auto src = std::ranges::find(v.sources, pod_of(p), &LogSource::name);
        ASSERT_NE(src, v.sources.end());
        // The row shows the source's label, which need not be the full pod name, hence the lookup
        // by name first.
        EXPECT_NE(text->find(src->label), std::string::npos) << *text;
        // With a single container seen, a container tag would tell nothing apart, so none is
        // required.
        if (v.containers_seen.size() >= 2) {
            EXPECT_NE(text->find(*v.line(v.visible[p]).container), std::string::npos);
        }
    }

    const std::string hidden = v.sources[0].name;
    ASSERT_TRUE(w.find("kc-log-pod#0"));
    // Opacity accumulates down the tree: the shown chip beside it is the yardstick.
    const auto chip_opacity = [&] { return w.find("kc-log-pod#0")->opacity / w.find("kc-log-pod#1")->opacity; };
    EXPECT_FLOAT_EQ(chip_opacity(), 1.0f);
    w.click("kc-log-pod#0");
    w.draw();
    EXPECT_TRUE(read().dock.logs.sources[0].hidden);
    EXPECT_LT(v.visible.size(), all);
    // One pod's lines are hidden, not all of them; it also makes sure the loop below has something
    // to check.
    EXPECT_FALSE(v.visible.empty());
    for (std::size_t p = 0; p < v.visible.size(); ++p) {
        EXPECT_NE(pod_of(p), hidden);
    }
    EXPECT_FLOAT_EQ(chip_opacity(), 0.5f);
    w.click("kc-log-pod#0");
    w.draw();
    // Hiding does not drop lines: the second click brings back exactly the earlier number.
    EXPECT_EQ(v.visible.size(), all);
}

// The body shows one of its forms by the view's state: the request's error
// while no line came, the skeleton for the first 3 s, then the spinner, and the
// two empty texts; lines that came stay on screen whatever failed after them.
TEST_F(LogsPanel, BodyFormsWithoutLines) {
    enum class Form { Error, Skeleton, Waiting, NoLogs, NoMatch, Lines };
    // One state of the view and the form it must give. A null error means none, and "lines" false
    // empties the view. The table also fixes the precedence: an error wins over loading while
    // there are no lines, and lines win over an error.
    struct Case {
        const char* name;
        bool lines;
        const char* error;
        bool loading;
        // No value means the start is unknown, which gives the spinner, not the skeleton.
        std::optional<int> started_ms_ago;  // negative: the clock reads earlier than the start
        const char* filter;
        Form form;
    } cases[] = {
        {"failed before any line", false, "pods \"web\" is forbidden", false, std::nullopt, "", Form::Error},
        {"failed while still loading", false, "boom", true, 500, "", Form::Error},
        {"nothing yet", false, nullptr, true, 2000, "", Form::Skeleton},
        {"clock behind the start", false, nullptr, true, -5000, "", Form::Skeleton},
        {"nothing after 3 s", false, nullptr, true, 3500, "", Form::Waiting},
        {"loading without a start", false, nullptr, true, std::nullopt, "", Form::Waiting},
        {"ended without a line", false, nullptr, false, 3500, "", Form::NoLogs},
        {"a search that hides every line", true, nullptr, false, std::nullopt, "zz-no-such-line", Form::NoMatch},
        {"failed after lines came", true, "boom", false, std::nullopt, "", Form::Lines},
    };
    auto w = open_logs();
    const gui::Hsla light_red{0.99359f, 1.0f, 0.69412f, 1.0f};
    // Counts loader icons whose origin lies inside the log body, so that a spinner elsewhere in
    // the window does not disturb the result.
    auto spinners = [&] {
        const auto body = w.bounds("kc-log-body");
        int n = 0;
        for (const auto& node : w.window().frame_nodes())
            if (body && node.source && node.source->ends_with("loader-2.svg") && body->contains(node.bounds.origin)) ++n;
        return n;
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        act([&](Workspace& x, WorkspaceCx& cx) {
            x.logs_filter_text.clear();
            x.dock.logs.only_matching = true;
            // Starting the logs again undoes the previous case: it brings back lines that were
            // cleared and drops an error that was set. Everything the case asks for has to be set
            // after this call, or it would be overwritten.
            x.open_logs_for_selection(cx);
            auto& v = x.dock.logs;
            if (!c.lines) v.clear_lines();
            if (c.error) v.error = c.error;
            x.dock.logs_loading = c.loading;
            // The start is placed relative to the real steady clock: 3500 puts it 3.5 s back, past
            // the skeleton's 3 s, while -5000 puts it 5 s ahead, which still counts as just begun.
            v.started_at.reset();
            if (c.started_ms_ago)
                v.started_at = std::chrono::steady_clock::now() - std::chrono::milliseconds(*c.started_ms_ago);
            x.logs_filter_text = c.filter;
        });
        w.draw();
        EXPECT_EQ(w.find("kc-log-error").has_value(), c.form == Form::Error);
        EXPECT_EQ(w.find("kc-log-skeleton").has_value(), c.form == Form::Skeleton);
        if (c.form == Form::Skeleton) {
            // Drawn, not only built: a box over the body with bars that stand out from it.
            // Past the tab's fade-in, still within the first seconds however slow this machine.
            act([](Workspace& x, WorkspaceCx&) { x.dock.logs.started_at = std::chrono::steady_clock::now(); });
            t->advance(milliseconds(400));
            w.draw();
            const auto box = w.bounds("kc-log-skeleton");
            ASSERT_TRUE(box);
            EXPECT_EQ(box->size, w.bounds("kc-log-body")->size);
            const gui::Hsla body_bg = ui::KelmoTheme::global(t->app()).color(14);  // the log surface
            int bars = 0;
            for (const auto& node : w.window().frame_nodes()) {
                if (!node.background || !box->contains(node.bounds.origin)) continue;
                const gui::Hsla bg = ui::testing::solid(node.background);
                // A bar must be larger than 4 px both ways, differ from the surface colour and be
                // visible after all opacities. A fill of alpha 0.03 at opacity 0.5 comes to 0.015
                // and does not count.
                if (node.bounds.size.width > 4 && node.bounds.size.height > 4 && node.opacity * bg.a > 0.02f && bg != body_bg)
                    ++bars;
            }
            EXPECT_GE(bars, 10) << w.dump();
        }
        // A search that hides every line removes the list as well; its place is taken by the empty
        // text.
        EXPECT_EQ(w.find("kc-log-list").has_value(), c.form == Form::Lines);
        EXPECT_EQ(spinners(), c.form == Form::Waiting ? 1 : 0);
        // The error, the skeleton and the list have no empty text, so for them the element itself
        // must be missing, which the comparison with an empty optional checks.
        const char* empty_text = c.form == Form::Waiting ? "Waiting for logs"
                                 : c.form == Form::NoLogs ? "No logs"
                                 : c.form == Form::NoMatch ? "No matching lines"
                                                           : nullptr;
        EXPECT_EQ(w.text("kc-log-empty"), empty_text ? std::optional<std::string>(empty_text) : std::nullopt);
        if (c.form == Form::Error) {
            EXPECT_EQ(w.text("kc-log-error"), c.error);
            // Stays false if no node carries the error's text, so a message that was not drawn
            // fails too.
            bool red = false;
            for (const auto& node : w.window().frame_nodes())
                if (node.text == c.error) red = node.text_color == light_red;
            EXPECT_TRUE(red) << "the error in light red";
        }
    }
}

// The search row slides open over 190 ms and closes the same way.
TEST_F(LogsPanel, SearchRowIsPartlyOpenMidwayThroughItsSlide) {
    auto w = open_logs();
    // A row that is not in the tree counts as height 0, which lets the closed state be compared
    // like the others.
    auto height = [&] {
        const auto b = w.bounds("kc-log-search-row");
        return b ? b->size.height : 0.0f;
    };
    EXPECT_EQ(height(), 0.0f);
    w.click("kc-log-search-btn");
    // This draw lets the slide begin at the current time. The next 95 ms are then half of its 190
    // ms, and the 200 ms after them carry it past its end.
    w.draw();
    t->advance(milliseconds(95));
    w.draw();
    // Only strictly between closed and fully open: the exact height midway depends on the easing
    // and is not fixed here.
    EXPECT_GT(height(), 0.0f);
    EXPECT_LT(height(), 30.0f);
    t->advance(milliseconds(200));
    w.draw();
    EXPECT_FLOAT_EQ(height(), 30.0f);
    w.click("kc-log-search-close");
    w.draw();
    t->advance(milliseconds(95));
    w.draw();
    EXPECT_GT(height(), 0.0f);
    EXPECT_LT(height(), 30.0f);
    t->advance(milliseconds(200));
    w.draw();
    // Once closed, the row leaves the tree altogether and does not remain with a height of zero.
    EXPECT_FALSE(w.find("kc-log-search-row"));
}

}  // namespace
}  // namespace kelmo::app
