// The settings window in the harness: search, grouping, the Escape order of
// both layouts, rows working in place; and the row filter and shell list.
#include <gtest/gtest.h>

#include <QColor>
#include <QImage>

#include <cmath>
#include <fstream>

#include "app/records/local_shells.h"
#include "app/settings/settings_labels.h"
#include "app/records/settings_row.h"
#include "app/records/app_prefs_file.h"
#include "../workspace/workspace_fixture.h"
#include "app/workspace/key_bindings.h"
#include "ui/render_fn.h"
#include "ui/theme.h"

namespace kelmo::app::test {
namespace {

namespace ss = settings_section;

std::vector<SettingsRow> sample_rows() {
    std::vector<SettingsRow> rows;
    auto add = [&](SettingsSection s, const char* g, const char* t, std::optional<std::string> d = std::nullopt) {
        rows.push_back(settings_row(s, g, t, std::move(d), gui::AnyElement()));
        rows.back().error = "conflicts with Wrap";
    };
    add(ss::General, "Startup", "Kubernetes only", "No SSH mode");
    add(ss::Logs, "Display", "Wrap lines");
    add(ss::Logs, "Display", "Timestamps");
    add(ss::Keybindings, "Terminal dock", "Toggle dock");
    add(ss::Keybindings, "Terminal dock", "New tab");
    add(ss::Keybindings, "General", "Settings");
    return rows;
}

std::vector<std::string> titles(const std::vector<SettingsGroup>& groups) {
    std::vector<std::string> out;
    for (const auto& g : groups)
        for (const auto& r : g.rows) out.push_back(g.label + ": " + r.title);
    return out;
}

TEST(SettingsRowFilter, QueriesKeepTheRowsTheyShould) {
    struct Case {
        const char* typed;
        std::vector<std::string> shown;
    };
    const std::vector<Case> cases = {
        {"WRAP", {"Logs: Wrap lines"}},
        {"logs wrap", {"Logs: Wrap lines"}},
        {"wrap   logs", {"Logs: Wrap lines"}},
        {"startup kube", {"General: Kubernetes only"}},
        {"ssh MODE", {"General: Kubernetes only"}},
        {"logs", {"Logs: Wrap lines", "Logs: Timestamps"}},
        {"keybindings terminal", {"Keybindings · Terminal dock: Toggle dock", "Keybindings · Terminal dock: New tab"}},
        {"conflicts", {}},  // the note is never searched
        {"zzz", {}},
        {"   ", {"Display: Wrap lines", "Display: Timestamps"}},  // no search: the current page
    };
    for (const auto& c : cases) {
        const SettingsQuery q = settings_query(c.typed);
        auto kept = filter_settings_rows(sample_rows(), q.searching(), q.words, ss::Logs);
        EXPECT_EQ(titles(group_settings_rows(std::move(kept), q.searching())), c.shown) << "query '" << c.typed << "'";
    }
    EXPECT_EQ(settings_query("  Zzz \u3000").text, "Zzz");
}

TEST(SettingsRowFilter, PagesByLabelOrShortName) {
    EXPECT_EQ(settings_page_from_name("appearance"), ss::Appearance);
    EXPECT_EQ(settings_page_from_name("SSH"), ss::Connections);
    EXPECT_EQ(settings_page_from_name("Connections"), ss::Connections);
    EXPECT_EQ(settings_page_from_name("nope"), std::nullopt);
}

TEST(SettingsLabels, IntervalsKeepTheirUnit) {
    struct Case {
        std::uint32_t seconds;
        const char* refresh;
        const char* keepalive;
    };
    for (auto c : {Case{0, "Off", "Off"}, Case{5, "5 s", "5 s"}, Case{60, "1 min", "1 min"}, Case{90, "90 s", "90 s"},
                   Case{120, "120 s", "2 min"}, Case{3600, "3600 s", "60 min"}}) {
        EXPECT_EQ(refresh_interval_label(c.seconds), c.refresh) << c.seconds;
        EXPECT_EQ(keepalive_label(c.seconds), c.keepalive) << c.seconds;
    }
}

TEST(SettingsLabels, LogLinesInWholeThousandsAndZoomInPercent) {
    struct Case {
        std::uint32_t lines;
        const char* label;
    };
    for (auto c : {Case{0, "All"}, Case{100, "100 lines"}, Case{200, "200 lines"}, Case{999, "999 lines"},
                   Case{1000, "1k lines"}, Case{1500, "1k lines"}, Case{2500, "2k lines"}, Case{5000, "5k lines"}})
        EXPECT_EQ(log_tail_label(c.lines), c.label) << c.lines;
    struct Zoom {
        float zoom;
        const char* label;
    };
    for (auto c : {Zoom{1.1f, "110%"}, Zoom{0.7f, "70%"}, Zoom{1.6f, "160%"}, Zoom{1.25f, "125%"},
                   Zoom{std::nanf(""), "0%"}, Zoom{1e30f, "9223372036854775807%"}})
        EXPECT_EQ(zoom_label(c.zoom), c.label) << c.zoom;
}

TEST(LocalShells, LoginShellFirstEachFileOnceNoRbash) {
    char pattern[] = "/tmp/kelmo-shells-XXXXXX";
    const std::filesystem::path dir = ::mkdtemp(pattern);
    auto make = [&](const char* name) {
        std::ofstream(dir / name) << "#!/bin/sh\n";
        std::filesystem::permissions(dir / name, std::filesystem::perms::owner_all);
        return (dir / name).string();
    };
    const std::string bash = make("bash"), zsh = make("zsh"), rbash = make("rbash");
    std::filesystem::create_symlink(bash, dir / "sh");
    std::ofstream(dir / "notexec") << "x";
    const std::string text = "# comment\n" + bash + "\n" + (dir / "sh").string() + "\n" + rbash + "\n" +
                             (dir / "notexec").string() + "\n" + zsh + "\n/nowhere/fish\nrelative\n";
    EXPECT_EQ(detect_shells_from(zsh, text), (std::vector<std::string>{zsh, bash}));
    // Shells are named by their files; only the Windows shells have names of their own, by the file's stem in
    // any letter case. This system's bash is no Git Bash.
    const struct {
        std::optional<std::string> setting;
        const char* label;
    } labels[] = {
        {zsh, "zsh"},
        {bash, "bash"},
        {"zsh", "zsh"},
        {"/usr/bin/fish", "fish"},
        {"/usr/bin/elvish", "elvish"},
        {"/opt/pwsh", "PowerShell 7"},
        {"C:\\Tools\\PWSH.EXE", "PowerShell 7"},
        {"C:\\Windows\\System32\\WindowsPowerShell\\v1.0\\powershell.exe", "Windows PowerShell"},
        {"cmd.exe", "Command Prompt"},
        {"/mnt/c/Windows/System32/wsl.exe", "WSL"},
        {"C:\\Tools\\nu.exe", "nu.exe"},
        {"/opt/.pwsh", ".pwsh"},
        {"/usr/bin/", ""},
        {std::nullopt, "Default"},
        {"", "Default"},
    };
    for (const auto& c : labels) EXPECT_EQ(shell_label(c.setting), c.label) << c.setting.value_or("(none)");
    std::filesystem::remove_all(dir);
}

TEST_F(WorkspaceTest, SettingsSearchShowsResultsAndTheEmptyState) {
    auto w = open();
    rebuild_keymap(t->app(), {});
    ASSERT_TRUE(w.press("ctrl-,"));
    ASSERT_TRUE(w.find("settings-modal"));
    EXPECT_TRUE(w.find("settings-nav-Connections"));
    ASSERT_TRUE(w.press("/"));
    w.type_text("WRAP");
    w.draw();
    EXPECT_TRUE(w.has_text("Wrap lines"));
    EXPECT_TRUE(w.has_text("Logs"));
    EXPECT_TRUE(w.has_text("Search"));
    EXPECT_FALSE(w.has_text("Timestamps"));
    act([](Workspace& x, auto& cx) { x.on_settings_search_changed(cx, "keybindings terminal"); });
    w.draw();
    EXPECT_TRUE(w.has_text("Keybindings · Terminal dock"));
    act([](Workspace& x, auto& cx) { x.on_settings_search_changed(cx, " zzz "); });
    w.draw();
    EXPECT_TRUE(w.has_text("No settings match \u201czzz\u201d"));
    // Choosing a section ends the search.
    w.click("settings-nav-Appearance");
    EXPECT_TRUE(read().settings_state.settings_query.empty());
    EXPECT_TRUE(w.find("set-tint-teal"));
    EXPECT_TRUE(w.find("settings-scroll-Appearance"));
}

TEST_F(WorkspaceTest, SettingsEscapeClosesDropdownThenWindow) {
    auto w = open();
    act([&](Workspace& x, auto& cx) { x.open_settings(w.window(), cx, ss::General); });
    w.draw();
    w.click("set-dd-launch");
    ASSERT_TRUE(w.find("set-menu-launch"));
    w.click("set-launch-1");
    EXPECT_EQ(read().settings.launch_mode, LaunchMode::Kubernetes);
    EXPECT_FALSE(w.find("set-menu-launch"));
    ASSERT_EQ((*read_app_prefs_key("settings"))["launch_mode"], "kubernetes");

    w.click("set-dd-launch");
    ASSERT_TRUE(w.find("set-menu-launch"));
    w.click("set-dd-launch");  // the press outside the menu closes it; the click does not reopen it
    EXPECT_FALSE(w.find("set-menu-launch"));
    t->advance(std::chrono::milliseconds(300));
    w.click("set-dd-launch");
    ASSERT_TRUE(w.find("set-menu-launch"));
    ASSERT_TRUE(w.press("escape"));
    EXPECT_FALSE(w.find("set-menu-launch"));
    EXPECT_TRUE(read().settings_state.settings_open);
    ASSERT_TRUE(w.press("escape"));
    EXPECT_FALSE(read().settings_state.settings_open);
    EXPECT_FALSE(w.find("settings"));
}

TEST_F(WorkspaceTest, SettingsSearchEscapeClearsThenCloses) {
    auto w = open();
    act([&](Workspace& x, auto& cx) { x.open_settings(w.window(), cx); });
    w.draw();
    ASSERT_TRUE(w.press("/"));
    w.type_text("wrap");
    ASSERT_EQ(read().settings_state.settings_query, "wrap");
    ASSERT_TRUE(w.press("escape"));
    EXPECT_EQ(read().settings_state.settings_query, "");
    EXPECT_EQ(read().settings_state.settings_search_input.read().content(), "");
    EXPECT_TRUE(read().settings_state.settings_open) << "a search with text is only cleared";
    ASSERT_TRUE(w.press("/"));
    ASSERT_TRUE(w.press("escape"));
    EXPECT_FALSE(read().settings_state.settings_open) << "an empty search closes the window";
}

// A popout's settings window changes the same settings as the main window's:
// a later save from the main window keeps the popout's change.
TEST_F(WorkspaceTest, SettingsChangedInAPopoutSurviveTheMainWindowsNextSave) {
    contexts = {kube::demo_context(true)};
    auto main = open();
    PopoutTarget target;
    target.view = kube::ResourceKind::Pods;
    target.context = "kelmo-demo (sandbox)";
    target.name = "web-1";
    gui::Entity<Workspace> popout;
    auto second = t->open_window({1000, 800}, [&](gui::Window& window, gui::App& app) {
        popout = app.new_entity<Workspace>([&](gui::Context<Workspace>& cx) {
            return Workspace::create(window, cx, WorkspaceInit{target, std::nullopt, false, deps()});
        });
        return gui::AnyView(popout);
    });
    popout.update([&](Workspace& x, gui::Context<Workspace>& cx) { x.start(second.window(), cx); });
    t->run_until_parked();
    ASSERT_TRUE(read().settings.log_timestamps);
    ASSERT_FALSE(read().settings.log_wrap);

    popout.update([&](Workspace& x, gui::Context<Workspace>& cx) { x.open_settings(second.window(), cx); });
    second.draw();
    second.click("settings-nav-Logs");
    second.click("set-sw-timestamps");
    EXPECT_EQ((*read_app_prefs_key("settings"))["log_timestamps"], false);
    main.draw();
    act([&](Workspace& x, auto& cx) { x.open_settings(main.window(), cx); });
    main.draw();
    main.click("settings-nav-Logs");
    main.click("set-sw-wrap");
    const auto saved = *read_app_prefs_key("settings");
    EXPECT_EQ(saved["log_wrap"], true);
    EXPECT_EQ(saved["log_timestamps"], false) << "the main window's save keeps the popout's change";
    EXPECT_FALSE(read().settings.log_timestamps) << "the main window shows it too";
}

// In the narrow layout (the 680 px popout's too) the search box fills its
// row; a click anywhere in it, its icon too, focuses the search for typing.
TEST_F(WorkspaceTest, NarrowSettingsSearchTakesAClickAndTyping) {
    for (const bool on_icon : {false, true}) {
        SCOPED_TRACE(on_icon ? "icon" : "centre");
        auto w = open({680, 800});
        act([&](Workspace& x, auto& cx) { x.open_settings(w.window(), cx); });
        w.draw();
        const auto box = w.bounds("settings-search");
        ASSERT_TRUE(box);
        EXPECT_GT(box->size.width, 600.f) << "the box fills the row";
        (void)w.press("/");  // the window's key only in the wide layout
        EXPECT_EQ(read().settings_state.settings_query, "");
        if (on_icon) w.click_at({box->origin.x + 14.f, box->origin.y + box->size.height / 2});
        else w.click("settings-search");
        EXPECT_TRUE(read().settings_state.settings_search_input.read().focus_handle().is_focused(w.window()));
        w.type_text("wrap");
        EXPECT_EQ(read().settings_state.settings_query, "wrap");
        EXPECT_TRUE(w.find("settings-results"));
        EXPECT_TRUE(w.has_text("Wrap lines"));
    }
}

TEST_F(WorkspaceTest, NarrowSettingsBackThenClose) {
    auto w = open({700, 900});
    act([&](Workspace& x, auto& cx) { x.open_settings(w.window(), cx); });
    w.draw();
    EXPECT_TRUE(w.find("settings-nav"));
    EXPECT_FALSE(w.find("settings-back"));
    w.click("settings-nav-Logs");
    ASSERT_TRUE(w.find("settings-back"));
    EXPECT_TRUE(w.has_text("Wrap lines"));
    w.click("set-sw-wrap");
    EXPECT_TRUE(read().settings.log_wrap);
    EXPECT_TRUE(read().dock.logs.wrap);
    ASSERT_TRUE(w.press("escape"));
    EXPECT_FALSE(read().settings_state.settings_page_open);
    EXPECT_TRUE(read().settings_state.settings_open);
    ASSERT_TRUE(w.press("escape"));
    EXPECT_FALSE(read().settings_state.settings_open);
}

TEST_F(WorkspaceTest, SettingsClosesByButtonAndBackdropButNotByAPressOnTheModal) {
    auto w = open();
    auto reopen = [&] {
        act([&](Workspace& x, auto& cx) { x.open_settings(w.window(), cx, ss::Logs); });
        w.draw();
        ASSERT_TRUE(w.find("settings-modal"));
    };
    reopen();
    w.click("settings-close");
    EXPECT_FALSE(read().settings_state.settings_open);
    EXPECT_FALSE(w.find("settings"));

    reopen();
    const auto modal = w.bounds("settings-modal");
    ASSERT_TRUE(modal);
    // The modal's own padding and the page's empty space below its rows.
    for (const gui::Point at : {gui::Point{modal->origin.x + 2, modal->origin.y + 2},
                                gui::Point{modal->origin.x + modal->size.width - 3,
                                           modal->origin.y + modal->size.height - 3},
                                gui::Point{modal->origin.x + modal->size.width / 2,
                                           modal->origin.y + modal->size.height - 20}}) {
        w.click_at(at);
        EXPECT_TRUE(read().settings_state.settings_open) << at.x << "," << at.y;
    }
    EXPECT_TRUE(w.find("settings-modal"));
    // Any spot of the dimmed backdrop closes it, each side of the modal.
    for (const gui::Point at : {gui::Point{4, 4}, gui::Point{modal->origin.x - 4, modal->origin.y + 40},
                                gui::Point{modal->origin.x + 40, modal->origin.y + modal->size.height + 4}}) {
        reopen();
        w.click_at(at);
        EXPECT_FALSE(read().settings_state.settings_open) << at.x << "," << at.y;
        EXPECT_FALSE(w.find("settings"));
    }
    EXPECT_EQ(read().settings_state.settings_section, ss::Logs) << "closing keeps the section";
}

TEST_F(WorkspaceTest, NarrowSettingsBackAndCloseButtons) {
    auto w = open({700, 900});
    act([&](Workspace& x, auto& cx) { x.open_settings(w.window(), cx); });
    w.draw();
    w.click("settings-nav-Terminal");
    ASSERT_TRUE(w.find("settings-back"));
    EXPECT_TRUE(w.find("settings-scroll-Terminal"));
    w.click("settings-back");
    EXPECT_FALSE(read().settings_state.settings_page_open);
    EXPECT_TRUE(read().settings_state.settings_open);
    EXPECT_TRUE(w.find("settings-nav"));
    EXPECT_FALSE(w.find("settings-back"));
    EXPECT_FALSE(w.find("settings-scroll-Terminal"));
    w.click("settings-nav-Terminal");
    ASSERT_TRUE(w.find("settings-close"));
    w.click("settings-close");
    EXPECT_FALSE(read().settings_state.settings_open);
    EXPECT_FALSE(w.find("settings"));
}

// The search field takes Escape first; an open menu goes before the search
// text and before the window.
TEST_F(WorkspaceTest, EscapeInTheSearchFieldClosesAnOpenDropdownFirst) {
    auto w = open();
    act([&](Workspace& x, auto& cx) { x.open_settings(w.window(), cx, ss::General); });
    w.draw();
    auto field_focused = [&] {
        return read().settings_state.settings_search_input.read().focus_handle().is_focused(w.window());
    };
    auto open_menu = [&] {
        w.click("set-dd-launch");
        ASSERT_TRUE(w.find("set-menu-launch"));
        act([&](Workspace& x, auto&) { x.settings_state.settings_search_input.read().focus_handle().focus(w.window()); });
        w.draw();
        ASSERT_TRUE(field_focused());
        ASSERT_TRUE(w.find("set-menu-launch"));
    };
    open_menu();
    ASSERT_TRUE(w.press("escape"));
    EXPECT_FALSE(w.find("set-menu-launch"));
    EXPECT_TRUE(read().settings_state.settings_open) << "an empty query leaves the window open while a menu closes";

    w.type_text("start");
    ASSERT_EQ(read().settings_state.settings_query, "start");
    ASSERT_TRUE(w.find("set-dd-launch")) << "the row is among the results";
    t->advance(std::chrono::milliseconds(300));
    open_menu();
    ASSERT_TRUE(w.press("escape"));
    EXPECT_FALSE(w.find("set-menu-launch"));
    EXPECT_EQ(read().settings_state.settings_query, "start") << "the menu goes first, the search stays";
    ASSERT_TRUE(w.press("escape"));
    EXPECT_EQ(read().settings_state.settings_query, "");
    EXPECT_TRUE(read().settings_state.settings_open);
    ASSERT_TRUE(w.press("escape"));
    EXPECT_FALSE(read().settings_state.settings_open);
}

// A press on a section entry flashes it while the button is held, for at
// most 1.2 s; the release ends the flash at once. Frames come only from the
// window's own redraws.
TEST_F(WorkspaceTest, SectionEntriesFlashWhilePressed) {
    auto w = open();
    act([&](Workspace& x, auto& cx) { x.open_settings(w.window(), cx, ss::General); });
    w.draw();
    const auto entry = w.bounds("settings-nav-Logs");
    ASSERT_TRUE(entry);
    const gui::Point at{entry->origin.x + 3, entry->origin.y + entry->size.height / 2};
    const QPoint spot(static_cast<int>(at.x), static_cast<int>(at.y));
    auto pixel = [&] { return w.capture().pixelColor(spot); };

    w.mouse_down(at);
    const QColor flashing = pixel();
    t->advance(std::chrono::milliseconds(1300));
    const QColor held = pixel();
    EXPECT_NE(flashing, held) << "a held press flashes for 1.2 s only";
    w.mouse_up(at);
    const QColor active = pixel();
    ASSERT_EQ(read().settings_state.settings_section, ss::Logs);

    w.click_at(at);
    EXPECT_EQ(pixel(), active) << "the release ends the flash";
    w.mouse_down(at);
    EXPECT_NE(pixel(), active) << "a new press flashes again";
    w.move_mouse({at.x + 1, at.y}, gui::MouseButton::Left);
    const QColor moved = pixel();
    t->advance(std::chrono::milliseconds(1300));
    EXPECT_EQ(pixel(), moved) << "and a move ends it";
    w.mouse_up({at.x + 1, at.y});
}

TEST_F(WorkspaceTest, AppearanceRestoredToDefaults) {
    put(prefs(), R"({"settings":{"theme":"dark","reduce_motion":true}})");
    auto w = open();
    act([&](Workspace& x, auto& cx) { x.open_settings(w.window(), cx, ss::Appearance); });
    w.draw();
    EXPECT_TRUE(w.find("settings-restore"));
    act([&](Workspace& x, auto& cx) { x.restore_settings_defaults(w.window(), cx); });
    EXPECT_EQ(read().settings.theme, ThemePref::System);
    EXPECT_FALSE(read().settings.reduce_motion);
    EXPECT_EQ(read().toasts.toasts().back().title, "Appearance restored to defaults");
    act([&](Workspace& x, auto& cx) { x.select_settings_section(cx, ss::About); });
    w.draw();
    EXPECT_FALSE(w.find("settings-restore"));
    EXPECT_TRUE(w.has_text("Show in Files"));
}

// The Auto tile shows the light miniature's left half and the dark one's
// right half, split at the middle; the tint tiles follow the mode in force.
TEST_F(WorkspaceTest, AppearanceTilesSplitAutoAndFollowTheMode) {
    put(prefs(), R"({"settings":{"theme":"light","tint":"teal"}})");
    auto w = open();
    act([&](Workspace& x, auto& cx) { x.open_settings(w.window(), cx, ss::Appearance); });
    w.draw();
    auto node_with = [&](const std::string& id, gui::Hsla bg, float width) -> std::optional<gui::FrameNode> {
        for (const auto& n : ui::testing::descendants(w, id))
            if (n.background && ui::testing::solid(n.background) == bg && n.bounds.size.width == width) return n;
        return std::nullopt;
    };
    const auto light = ui::apply_tint(false, ui::Tint::Teal), dark = ui::apply_tint(true, ui::Tint::Teal);
    const auto light_half = node_with("set-mode-Auto", light.background, 108);
    ASSERT_TRUE(light_half);
    bool split = false;
    for (const auto& n : ui::testing::descendants(w, "set-mode-Auto"))
        split |= n.bounds.size == gui::Size{54, 68} && n.bounds.origin.x == light_half->bounds.origin.x + 54;
    EXPECT_TRUE(split) << "a 54 px clip at the middle";
    EXPECT_TRUE(node_with("set-mode-Auto", dark.background, 108));
    EXPECT_TRUE(node_with("set-tint-teal", light.background, 50));
    EXPECT_FALSE(node_with("set-tint-teal", dark.background, 50));
    w.click("set-mode-Dark");
    w.draw();
    EXPECT_EQ(read().settings.theme, ThemePref::Dark);
    for (const char* tint : {"graphite", "blue", "teal"})
        EXPECT_TRUE(node_with(std::string("set-tint-") + tint, ui::apply_tint(true, ui::parse_tint(tint)).background, 50)) << tint;
}

// Whether the menu row draws its check mark.
bool checked(const gui::TestWindow& w, const std::string& row) {
    for (const auto& n : ui::testing::descendants(w, row))
        if (n.source && n.source->find("check") != std::string::npos) return true;
    return false;
}

TEST_F(WorkspaceTest, DropdownRowsMarkTheCurrentValueAndAlwaysCallTheSetter) {
    auto w = open();
    act([&](Workspace& x, auto& cx) { x.open_settings(w.window(), cx, ss::Clusters); });
    act([&](Workspace& x, auto& cx) { x.select_settings_section(cx, ss::Clusters); });
    w.draw();
    w.click("set-dd-refresh");
    ASSERT_EQ(w.text("set-refresh-2"), "8 s");
    EXPECT_TRUE(checked(w, "set-refresh-2"));
    EXPECT_FALSE(checked(w, "set-refresh-1"));
    ASSERT_FALSE(std::filesystem::exists(prefs()));
    w.click("set-refresh-2");  // the current value: still closes and still stores
    EXPECT_FALSE(w.find("set-menu-refresh"));
    ASSERT_TRUE(std::filesystem::exists(prefs()));
    EXPECT_EQ((*read_app_prefs_key("settings"))["refresh_secs"], 8);

    act([&](Workspace& x, auto& cx) { x.select_settings_section(cx, ss::Terminal); });
    w.draw();
    w.click("set-dd-shell");
    EXPECT_EQ(w.text("set-shell-0"), "Default");
    EXPECT_TRUE(checked(w, "set-shell-0")) << "no shell set: the default";
    act([](Workspace& x, auto& cx) {
        x.settings.shell = "/nowhere/tcsh";
        cx.notify();
    });
    w.draw();
    EXPECT_EQ(w.text("set-dd-shell"), "tcsh");
    for (int i = 0; w.find("set-shell-" + std::to_string(i)); ++i)
        EXPECT_FALSE(checked(w, "set-shell-" + std::to_string(i))) << "a shell that is not listed marks no row";
}

// A stored empty shell is the default one: named so on the trigger and marked in the menu.
TEST_F(WorkspaceTest, AnEmptyShellSettingReadsDefault) {
    put(prefs(), R"({"settings":{"shell":""}})");
    auto w = open();
    EXPECT_FALSE(read().settings.shell);
    act([&](Workspace& x, auto& cx) { x.open_settings(w.window(), cx, ss::Terminal); });
    act([&](Workspace& x, auto& cx) { x.select_settings_section(cx, ss::Terminal); });
    w.draw();
    EXPECT_EQ(w.text("set-dd-shell"), "Default");
    w.click("set-dd-shell");
    EXPECT_TRUE(checked(w, "set-shell-0"));
}

// The login shell heads the dropdown under its own file name; choosing it stores its path and names the setting.
TEST_F(WorkspaceTest, TheShellDropdownNamesShellsByTheirFiles) {
    char pattern[] = "/tmp/kelmo-login-shell-XXXXXX";
    const std::filesystem::path dir = ::mkdtemp(pattern);
    const std::filesystem::path zsh = dir / "zsh";
    std::ofstream(zsh) << "#!/bin/sh\n";
    std::filesystem::permissions(zsh, std::filesystem::perms::owner_all);
    ScopedEnv login("SHELL", zsh.c_str());
    auto w = open();
    act([&](Workspace& x, auto& cx) { x.open_settings(w.window(), cx, ss::Terminal); });
    act([&](Workspace& x, auto& cx) { x.select_settings_section(cx, ss::Terminal); });
    w.draw();
    w.click("set-dd-shell");
    EXPECT_EQ(w.text("set-shell-1"), "zsh");
    w.click("set-shell-1");
    EXPECT_EQ(read().settings.shell, std::optional<std::string>(zsh.string()));
    EXPECT_EQ((*read_app_prefs_key("settings"))["shell"], zsh.string());
    EXPECT_EQ(w.text("set-dd-shell"), "zsh");
    std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace kelmo::app::test
