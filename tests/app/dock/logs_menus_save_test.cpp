// The logs panel's menu protocol (the 250 ms rule, a press outside),
// "Save to file" through the save dialog, sideways scrolling and the chips.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/records/log_view.h"
#include "app/views/logs/log_h_scroll.h"
#include "app/views/logs/log_menu_memory.h"
#include "app/kit/app_file_prompter.h"
#include "app/views/logs/log_save.h"
#include "app/views/logs/logs_panel.h"
#include "app/views/table/resource_table_view.h"
#include "app/workspace/workspace_fixture.h"
#include "gui/test_app.h"
#include "platform/file_prompt.h"
#include "ui/render_fn.h"
#include "ui/surfaces.h"
#include "ui/theme.h"

namespace kelmo::app {
namespace {

namespace fs = std::filesystem;
using kube::ResourceKind;
using std::chrono::milliseconds;

TEST(LogMenuRule, ToggleWithAndWithoutARecord) {
    using M = LogsMenu;
    // Times are plain nanosecond counts passed in by the test, so the rule is checked without
    // waiting on a real clock.
    const auto at = [](int ms) { return std::chrono::nanoseconds(milliseconds(ms)); };
    struct Case {
        M open, clicked;
        std::optional<std::pair<M, int>> record;  // closed menu, ms before the click
        // With no record, clicking the open menu's trigger closes it and clicking another switches
        // to that one. A fresh record for the clicked menu wins over both: the result is None even
        // when More is open.
        M expected;
    } cases[] = {
        {M::None, M::Since, std::nullopt, M::Since},
        {M::Since, M::Since, std::nullopt, M::None},
        {M::Since, M::More, std::nullopt, M::More},
        {M::None, M::Since, std::pair{M::Since, 0}, M::None},      // the press that closed it
        {M::None, M::Since, std::pair{M::Since, 249}, M::None},
        {M::None, M::Since, std::pair{M::Since, 250}, M::Since},   // held long enough
        {M::None, M::Containers, std::pair{M::Since, 10}, M::Containers},
        {M::More, M::Since, std::pair{M::Since, 10}, M::None},     // any other open menu closes too
        {M::Since, M::Since, std::pair{M::Since, 10}, M::None},
    };
    for (const auto& c : cases) {
        LogMenuMemory memory;
        const auto now = at(10000);
        // The record holds the moment of closing, not an age: 249 ms before 10000 is stored as
        // 9751. The boundary belongs to opening, since 249 keeps the menu closed and 250 opens it.
        if (c.record) memory.closed = std::pair{c.record->first, now - at(c.record->second)};
        const auto before = memory.generation;
        EXPECT_EQ(toggled_log_menu(c.open, c.clicked, memory, now), c.expected)
            << int(c.open) << " " << int(c.clicked) << " " << (c.record ? c.record->second : -1);
        EXPECT_FALSE(memory.closed) << "a click always consumes the record";
        // The generation rises only when the click ends with a menu open. Closing leaves it as it
        // was.
        EXPECT_EQ(memory.generation, before + (c.expected != M::None ? 1 : 0));
    }
    // A clock that went backwards counts as no time at all.
    LogMenuMemory memory;
    // The record lies 400 ms in the future of the click. Taken as zero, that is under 250 ms, so
    // the menu stays closed.
    memory.closed = std::pair{M::More, at(500)};
    EXPECT_EQ(toggled_log_menu(M::None, M::More, memory, at(100)), M::None);
}

TEST(LogMenuRule, AReleasedWorkspaceLeavesNoRecord) {
    gui::TestApp t;
    struct Owner {};
    auto kept = t.app().new_entity<Owner>(Owner{});
    auto gone = t.app().new_entity<Owner>(Owner{});
    log_menu_memory(t.app(), kept.id()).generation = 3;
    log_menu_memory(t.app(), gone.id()).generation = 5;
    // The id is copied first because the handle is emptied on the next line and could not be asked
    // afterwards.
    const auto gone_id = gone.id();
    gone = gui::Entity<Owner>();
    // The app has to run its pending work before the release of the entity takes effect on the
    // records.
    t.run_until_parked();
    // The map is read directly so that the check sees which records exist. The kept workspace's
    // generation of 3 shows that only the released one's record went.
    const auto& records = t.app().global<LogMenuMemories>().by_workspace;
    EXPECT_FALSE(records.contains(gone_id));
    EXPECT_EQ(log_menu_generation(t.app(), kept.id()), 3u);
}

TEST(LogSideways, OffsetFromTheWheel) {
    LogView v;
    // The width fits 6.9 px per character plus 12: 100 characters give 702. The largest offset is
    // text plus fixed columns less the list's width: 702 + 114.8 - 400 = 416.8.
    v.longest_line = 100;  // 702 px of text
    // Timestamps on: 114.8 px of fixed columns; the list is 400 px wide: at most 416.8 px.
    EXPECT_FLOAT_EQ(*logs_h_offset_after_wheel(v, true, {-120, 0}, 1, 400), 120);
    // An empty result means the offset does not change. The function returns the new offset
    // without storing it in the view, so each of these calls starts from 0 again.
    EXPECT_FALSE(logs_h_offset_after_wheel(v, true, {10, 0}, 1, 400)) << "already at 0";
    EXPECT_FALSE(logs_h_offset_after_wheel(v, true, {-10, 30}, 1, 400)) << "mainly vertical";
    // A sideways part of 10 against 20 still counts as sideways, while 10 against 30 above does
    // not.
    EXPECT_FLOAT_EQ(*logs_h_offset_after_wheel(v, true, {-10, 20}, 1, 400), 10);
    EXPECT_FLOAT_EQ(*logs_h_offset_after_wheel(v, true, {-5000, 0}, 1, 400), 416.8f);
    // Without timestamps the fixed columns shrink to 24 px: 702 + 24 - 400 = 326.
    EXPECT_FLOAT_EQ(*logs_h_offset_after_wheel(v, false, {-5000, 0}, 1, 400), 326.0f);
    EXPECT_FLOAT_EQ(*logs_h_offset_after_wheel(v, false, {-100, 0}, 2, 400), 50) << "a larger rem moves less";
    v.h_offset = 300;
    // From 300, a move of 400 back would give -100, which is clamped to 0.
    EXPECT_FLOAT_EQ(*logs_h_offset_after_wheel(v, true, {400, 0}, 1, 400), 0);
    // Tag columns widen the fixed part: two pods, labels of 5 characters (34.5 + 8).
    v.source_for("web-a");
    v.source_for("web-b");
    // The tag column adds 34.5 + 8 = 42.5 px, so the limit becomes 459.3. The sum of floats is not
    // exact, hence the tolerance.
    EXPECT_NEAR(*logs_h_offset_after_wheel(v, true, {-5000, 0}, 1, 400), 416.8f + 5 * 6.9f + 8, 1e-3);
    v.wrap = true;
    // Wrapped lines have nothing to scroll to sideways, so the wheel is ignored although the
    // offset is still 300.
    EXPECT_FALSE(logs_h_offset_after_wheel(v, true, {-100, 0}, 1, 400));
}

TEST(LogSave, FileNameFolderAndWrite) {
    std::tm tm{};
    // std::tm counts years from 1900 and months from 0, so 124 and 4 stand for May 2024. The
    // one-digit fields check the zero padding in the name.
    tm.tm_year = 124;
    tm.tm_mon = 4;
    tm.tm_mday = 1;
    tm.tm_hour = 9;
    tm.tm_min = 5;
    tm.tm_sec = 7;
    EXPECT_EQ(log_file_name("web", tm), "web-20240501-090507.log");
    EXPECT_EQ(log_file_name("", tm), "-20240501-090507.log");

    // The process id keeps test runs going on at the same time out of each other's folder.
    const fs::path dir = fs::temp_directory_path() / ("kelmo-log-save-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    {
        test::ScopedEnv home("HOME", dir.c_str());
        test::ScopedEnv config("XDG_CONFIG_HOME", nullptr);
        test::ScopedEnv download("XDG_DOWNLOAD_DIR", nullptr);
        // No user-dirs.dirs exists yet, so the folder falls back to Downloads under HOME. It is
        // returned although nothing has created it.
        EXPECT_EQ(log_save_folder(), dir / "Downloads");
        fs::create_directories(dir / ".config");
        // The stream is a temporary, so it is flushed and closed at the end of this statement,
        // before the next line reads the file. The comment line in it must be skipped and $HOME
        // replaced.
        std::ofstream(dir / ".config/user-dirs.dirs") << "# written by xdg-user-dirs-update\n"
                                                        "XDG_DOWNLOAD_DIR=\"$HOME/Fetched\"\n";
        EXPECT_EQ(log_save_folder(), dir / "Fetched");
        // The environment variable wins over the file, which still names Fetched at this point.
        test::ScopedEnv explicit_dir("XDG_DOWNLOAD_DIR", "/srv/drop");
        EXPECT_EQ(log_save_folder(), fs::path("/srv/drop"));
    }
    {
        test::ScopedEnv home("HOME", nullptr);
        test::ScopedEnv download("XDG_DOWNLOAD_DIR", nullptr);
        // With neither HOME nor XDG_DOWNLOAD_DIR set there is nothing to build a path from, so the
        // result is empty.
        EXPECT_FALSE(log_save_folder());
    }
    const fs::path file = dir / "out.log";
    // The old content is 24 bytes and the new one 4, so a write that did not truncate would leave
    // a tail behind. The missing newline after "b" is added by the write.
    std::ofstream(file) << "older and longer content";
    ASSERT_TRUE(write_log_file(file, "a\nb"));
    std::stringstream read;
    read << std::ifstream(file).rdbuf();
    EXPECT_EQ(read.str(), "a\nb\n");
    // The write does not create missing folders; it returns the system's error, whose text the
    // failure toast in SaveToFile shows after "Save failed: ".
    auto failed = write_log_file(dir / "missing" / "x.log", "");
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().message(), "No such file or directory (os error 2)");
    // A path may hold bytes that are not UTF-8. The label keeps only the file's name and puts
    // U+FFFD, the bytes EF BF BD, in place of the bad byte.
    EXPECT_EQ(saved_file_label(fs::path("/tmp/ok\xff.log")), "ok\xef\xbf\xbd.log");
    fs::remove_all(dir);
}

class LogsPanelMenus : public test::WorkspaceTest {
protected:
    // The context has to be in place before the window opens, since the pods come from it. The
    // returned window has been drawn once with the logs tab showing, so callers can look up
    // elements by id straight away.
    gui::TestWindow open_logs() {
        contexts = {kube::demo_context(true)};
        auto w = open();
        act([](Workspace& x, WorkspaceCx& cx) { x.set_view(cx, ResourceKind::Pods); });
        act([](Workspace& x, WorkspaceCx& cx) {
            // Only the first pod with two or more containers is selected; the return ends the
            // search. With no such pod the tab would not open, and the tests would fail at their
            // first click.
            for (const auto& r : x.snapshot.rows(ResourceKind::Pods))
                if (r.containers.size() >= 2) {
                    x.select_resource(cx, r.id);
                    x.select_inspector_tab(cx, kTabLogs);
                    return;
                }
        });
        t->advance(milliseconds(400));
        w.draw();
        return w;
    }
    LogsMenu open_menu() { return read().dock.open_logs_menu; }
    // The bounds are dereferenced unchecked, so the element must be on screen when this is called.
    gui::Point centre(gui::TestWindow& w, std::string_view id) {
        auto b = *w.bounds(id);
        return {b.origin.x + b.size.width / 2, b.origin.y + b.size.height / 2};
    }
};

TEST_F(LogsPanelMenus, PressOutsideAndTheTriggerRule) {
    auto w = open_logs();
    w.click("kc-log-range");
    ASSERT_EQ(open_menu(), LogsMenu::Since);
    // Taken while the menu is open. The check for generation + 1 below then shows that the closing
    // click in between did not raise it.
    const auto generation = log_menu_generation(t->app(), ws.id());
    ASSERT_TRUE(w.bounds("kc-range-menu"));
    EXPECT_FLOAT_EQ(w.bounds("kc-range-menu")->size.width, 300);
    // The press on its own trigger closes it, the click that follows keeps it closed.
    w.click("kc-log-range");
    w.draw();
    EXPECT_EQ(open_menu(), LogsMenu::None);
    EXPECT_FALSE(w.find("kc-range-menu"));

    // The same press on another trigger closes it and opens that one.
    w.click("kc-log-range");
    ASSERT_EQ(open_menu(), LogsMenu::Since);
    EXPECT_EQ(log_menu_generation(t->app(), ws.id()), generation + 1);
    // The press closes Since and records it. The click is on Containers, which does not match the
    // record, so that menu opens.
    w.click("kc-log-ctr");
    w.draw();
    EXPECT_EQ(open_menu(), LogsMenu::Containers);
    EXPECT_FLOAT_EQ(w.bounds("kc-ctr-menu")->size.width, 280);

    // Held for 250 ms on the trigger of the menu it closed: it opens again.
    const auto p = centre(w, "kc-log-ctr");
    // Press and release are sent apart so that time can pass between them. The press alone closes
    // the menu, and the toggle runs on release, 260 ms later and so past the limit.
    w.mouse_down(p);
    EXPECT_EQ(open_menu(), LogsMenu::None);
    t->advance(milliseconds(260));
    w.mouse_up(p);
    w.draw();
    EXPECT_EQ(open_menu(), LogsMenu::Containers);

    // A press elsewhere only closes.
    const auto list = *w.bounds("kc-log-list");
    w.click_at({list.origin.x + 20, list.origin.y + 20});
    w.draw();
    EXPECT_EQ(open_menu(), LogsMenu::None);
    // The menu fades in afresh on each opening.
    w.click("kc-log-more");
    // Read before any time passes, so the fade has only begun. After 200 ms it must have reached
    // full opacity.
    EXPECT_LT(w.find("kc-more-menu")->opacity, 1.0f);
    t->advance(milliseconds(200));
    w.draw();
    EXPECT_FLOAT_EQ(w.find("kc-more-menu")->opacity, 1.0f);
}

TEST_F(LogsPanelMenus, SaveToFile) {
    auto w = open_logs();
    const fs::path dir = fs::temp_directory_path() / ("kelmo-log-panel-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    // The fake hands out its answers in the order they were queued, one per save: a path, a
    // cancel, then a path in a folder that does not exist.
    auto prompter = std::make_shared<platform::FakeFilePrompter>();
    prompter->save_answers.push_back(platform::SaveFileResult(std::optional<fs::path>(dir / "saved.log")));
    prompter->save_answers.push_back(platform::SaveFileResult(std::optional<fs::path>()));  // cancelled
    prompter->save_answers.push_back(platform::SaveFileResult(std::optional<fs::path>(dir / "gone" / "x.log")));
    t->app().set_global(AppFilePrompter{prompter});
    // The titles are read afresh on each call, since a toast appears only after the save has
    // finished in the background.
    auto toast_titles = [&] {
        std::vector<std::string> out;
        for (const auto& toast : read().toasts.toasts()) out.push_back(toast.title);
        return out;
    };
    auto has_toast = [&](const std::string& title) {
        auto all = toast_titles();
        return std::find(all.begin(), all.end(), title) != all.end();
    };

    // Only the visible lines are saved, so this count is expected both in the toast and as the
    // number of newlines in the file.
    const std::size_t count = read().dock.logs.visible.size();
    ASSERT_GT(count, 0u);
    w.click("kc-log-more");
    w.click("kc-log-save");
    EXPECT_EQ(open_menu(), LogsMenu::None);
    const std::string saved = "Saved " + format_thousands(count) + " lines to saved.log";
    // The app is run until the toast appears, because the dialog's answer and the write do not
    // complete within the click.
    ASSERT_TRUE(t->run_until([&] { return has_toast(saved); })) << testing::PrintToString(toast_titles());
    ASSERT_EQ(prompter->save_requests.size(), 1u);
    EXPECT_TRUE(prompter->save_requests[0].suggested_name.starts_with(read().dock.logs.target_name + "-"));
    EXPECT_TRUE(prompter->save_requests[0].suggested_name.ends_with(".log"));
    std::stringstream text;
    text << std::ifstream(dir / "saved.log").rdbuf();
    const std::string content = text.str();
    EXPECT_EQ(std::count(content.begin(), content.end(), '\n'), long(count));
    EXPECT_TRUE(content.ends_with("\n"));

    // Cancelled: no toast, nothing written; a failed write says why.
    const auto toasts_before = toast_titles().size();
    w.click("kc-log-more");
    w.click("kc-log-save");
    t->advance(milliseconds(50));
    // A cancelled save leaves no event to wait for, so the test lets 50 ms pass and compares the
    // number of toasts.
    EXPECT_EQ(toast_titles().size(), toasts_before);
    w.click("kc-log-more");
    w.click("kc-log-save");
    ASSERT_TRUE(t->run_until([&] { return has_toast("Save failed: No such file or directory (os error 2)"); }))
        << testing::PrintToString(toast_titles());
    fs::remove_all(dir);
}

TEST_F(LogsPanelMenus, RangeMenuChipsAndTriggerLook) {
    auto w = open_logs();
    const auto theme = ui::KelmoTheme::global(t->app());
    const gui::Hsla accent = theme.color(16);
    // Looks the pill up again on each call, so the colour is that of the latest drawn frame.
    const auto pill = [&] { return ui::testing::solid(w.find("kc-log-range")->background); };
    EXPECT_EQ(pill(), ui::alpha_times(accent, 0.08f)) << "closed";
    EXPECT_EQ(w.find("kc-log-range")->text_color, ui::alpha_times(accent, 0.85f));
    const auto trigger = *w.bounds("kc-log-range");
    w.move_mouse({trigger.origin.x + 4, trigger.origin.y + trigger.size.height / 2});
    w.draw();
    EXPECT_EQ(pill(), ui::alpha_times(accent, 0.16f)) << "under the pointer";

    w.click("kc-log-range");
    // The pointer is moved off the trigger first. Otherwise the stronger colour could come from
    // hovering and not from the open menu.
    w.move_mouse({2, 2});
    w.draw();
    EXPECT_EQ(pill(), ui::alpha_times(accent, 0.16f)) << "open";
    const auto menu = w.find("kc-range-menu");
    ASSERT_TRUE(menu);
    EXPECT_EQ(ui::testing::solid(menu->background), ui::testing::solid(ui::popover_surface(theme).style().background));
    EXPECT_FLOAT_EQ(menu->bounds.origin.y, trigger.origin.y + 28);
    // The menu hangs from the trigger's right edge and grows to the left; its top sits 28 px below
    // the trigger's top.
    EXPECT_FLOAT_EQ(menu->bounds.origin.x + menu->bounds.size.width, trigger.origin.x + trigger.size.width);

    // Each row left to right in its order, sharing the row equally; one chip selected.
    struct Row {
        const char* prefix;
        std::vector<std::string> labels;
    } rows[] = {{"kc-since-", {"1m", "5m", "15m", "1h", "6h", "All"}}, {"kc-tail-", {"100", "500", "1k", "5k", "All"}}};
    for (const auto& row : rows) {
        // Each chip must start further right than the one before; -1 lets the first pass even at
        // 0.
        float x = -1;
        int selected = 0;
        for (const auto& label : row.labels) {
            const auto chip = w.find(row.prefix + label);
            ASSERT_TRUE(chip) << row.prefix << label;
            EXPECT_GT(chip->bounds.origin.x, x) << row.prefix << label;
            x = chip->bounds.origin.x;
            EXPECT_FLOAT_EQ(chip->bounds.size.height, 26);
            // Each width is compared with the row's first chip, with half a pixel allowed for
            // rounding when the row is divided.
            EXPECT_NEAR(chip->bounds.size.width, w.find(row.prefix + row.labels.front())->bounds.size.width, 0.5f);
            const bool on = ui::testing::solid(chip->background) == theme.color(5);
            selected += on ? 1 : 0;
            if (!on) {
                EXPECT_EQ(ui::testing::solid(chip->background), theme.color(11)) << row.prefix << label;
            }
        }
        EXPECT_EQ(selected, 1) << row.prefix;
    }
    // An unselected chip lights up under the pointer.
    act([](Workspace& x, WorkspaceCx&) { x.dock.logs.since = LogSince::All; });
    w.draw();
    const auto one = *w.bounds("kc-since-1m");
    w.move_mouse({one.origin.x + one.size.width / 2, one.origin.y + one.size.height / 2});
    w.draw();
    EXPECT_EQ(ui::testing::solid(w.find("kc-since-1m")->background), theme.color(12));
    EXPECT_EQ(ui::testing::solid(w.find("kc-since-All")->background), theme.color(5));
}

TEST_F(LogsPanelMenus, ChipLooks) {
    auto w = open_logs();
    // The filter chips are looked up only after the search bar is opened and has had 200 ms to
    // settle.
    w.click("kc-log-search-btn");
    t->advance(milliseconds(200));
    w.draw();
    const auto theme = ui::KelmoTheme::global(t->app());
    ASSERT_TRUE(w.find("kc-log-only"));
    EXPECT_EQ(ui::testing::solid(w.find("kc-log-only")->background), theme.color(16)) << "on: the accent";
    EXPECT_EQ(ui::testing::solid(w.find("kc-log-regex")->background), ui::alpha_times(theme.color(16), 0.1f));
    // "([" does not compile as a regex, but with regex off it is ordinary text. The error colour
    // must appear only once the option is turned on with the same text.
    act([](Workspace& x, WorkspaceCx&) { x.logs_filter_text = "(["; });
    w.draw();
    EXPECT_NE(ui::testing::solid(w.find("kc-log-regex")->background), theme.color(21)) << "plain text is never invalid";
    act([](Workspace& x, WorkspaceCx&) { x.dock.logs.regex = true; });
    w.draw();
    EXPECT_EQ(ui::testing::solid(w.find("kc-log-regex")->background), theme.color(21));
    act([](Workspace& x, WorkspaceCx&) { x.dock.logs.regex = false; });
    w.draw();
}

}  // namespace
}  // namespace kelmo::app
