// Every control of the settings pages pressed in the window: each switch,
// dropdown row, tile and button, and each section's "Restore defaults", with
// what lands in app-prefs.json or ssh-prefs.json and what the running window
// does with it. The narrow window is tall enough to show every page whole.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <functional>
#include <thread>

#include "app/dock/dock_tabs.h"
#include "app/dock/workspace_dock.h"
#include "app/onboarding/tour.h"
#include "app/ssh/terminal/terminal_tab.h"
#include "app/records/app_prefs_file.h"
#include "app/updates/update_version.h"
#include "app/settings/workspace_updates.h"
#include "app/workspace/action_dialog_state.h"
#include "app/workspace/key_bindings.h"
#include "app/workspace/workspace_actions.h"
#include "gui/dispatch.h"
#include "gui/keymap.h"
#include "gui/keystroke.h"
#include "ui/reduce_motion.h"
#include "ui/theme.h"
#include "../workspace/workspace_fixture.h"
#include "app/fake_opener.h"

namespace kelmo::app::test {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::ordered_json;
namespace ss = settings_section;

// Holds the helpers that the tables of cases share. `read` is made public because the checks are
// lambdas that take the fixture by reference and call it from outside the class.
class SettingsControlsTest : public WorkspaceTest {
public:
    using WorkspaceTest::read;
    // Reduced motion is set for the whole process, not for one app, so it is switched off again
    // before another test runs.
    void TearDown() override {
        WorkspaceTest::TearDown();
        ui::set_reduce_motion(false);
    }

    // The size may be overridden by a test whose page needs more room. The draw at the end lets
    // the caller click at once.
    gui::TestWindow open_settings(gui::Size size = {700, 3200}) {
        auto w = open(size);
        act([&](Workspace& x, auto& cx) { x.open_settings(w.window(), cx); });
        w.draw();
        return w;
    }
    // Goes to a page as a user does: back to the list, then the section's entry.
    void show(gui::TestWindow& w, const std::string& section) {
        // The back button is looked up in a fresh drawing and clicked only if it is there, so this
        // works both from the list and from an open page.
        w.draw();
        if (w.find("settings-back")) w.click("settings-back");
        w.draw();
        w.click("settings-nav-" + section);
        w.draw();
    }
    // Gives a null value when the record or the key is missing, so comparing with `json()` asks
    // whether nothing is stored.
    json setting(const std::string& key) {
        const auto s = read_app_prefs_key("settings");
        return s && s->contains(key) ? (*s)[key] : json();
    }
    // Parses without exceptions. A file that is absent, broken or not an object gives null, like a
    // missing key.
    json ssh_pref(const std::string& key) {
        std::ifstream in(dir / "ssh-prefs.json");
        if (!in) return json();
        const auto all = json::parse(in, nullptr, false);
        return all.is_object() && all.contains(key) ? all[key] : json();
    }
    // The empty string stands for "no toast so far", so a case can expect silence as well as a
    // message.
    std::string last_toast() { return read().toasts.toasts().empty() ? "" : read().toasts.toasts().back().title; }
};

TEST_F(SettingsControlsTest, EverySwitchStoresAndApplies) {
    auto w = open_settings();
    // Taken before the clicks: the sidebar switch is stored for the next start and must not move
    // the sidebar that is showing now.
    const bool sidebar_before = read().sidebar_visible;
    struct Case {
        const char* section;
        const char* id;
        std::function<json(SettingsControlsTest&)> stored;
        json expected;
        std::function<bool(const Workspace&, gui::App&)> applied;
    };
    // Builds a reader for one key. The key is kept as a pointer, which is fine for the string
    // literals used here.
    auto key = [](const char* k) { return [k](SettingsControlsTest& s) { return s.setting(k); }; };
    // Each switch is clicked once from its default, so `expected` is the opposite of that default:
    // `hide_managed_fields` starts on and is stored as false, `log_wrap` starts off and is stored
    // as true.
    const std::vector<Case> cases = {
        {"General", "kube-only", key("kube_only"), true, [](const Workspace& w, gui::App&) { return w.kube_only; }},
        {"Appearance", "motion", key("reduce_motion"), true, [](const Workspace&, gui::App&) { return ui::reduce_motion(); }},
        {"Appearance", "sidebar", key("sidebar_at_launch"), false,
         [&](const Workspace& w, gui::App&) { return w.sidebar_visible == sidebar_before; }},  // the next start only
        {"Clusters", "managed", key("hide_managed_fields"), false,
         [](const Workspace& w, gui::App&) { return !w.hide_managed_fields; }},
        {"Clusters", "readonly",
         [](SettingsControlsTest&) {
             // This switch has its own record in the prefs file, beside "settings", so the common
             // reader can't be used for it.
             const auto r = read_app_prefs_key("kubernetes_read_only");
             return r ? (*r)["default_on"] : json();
         },
         true, [](const Workspace&, gui::App& app) { return read_only_switches(app).prefs.default_on; }},
        {"Logs", "timestamps", key("log_timestamps"), false, [](const Workspace& w, gui::App&) { return !w.log_timestamps; }},
        {"Logs", "wrap", key("log_wrap"), true, [](const Workspace& w, gui::App&) { return w.dock.logs.wrap; }},
    };
    for (const auto& c : cases) {
        show(w, c.section);
        w.click(std::string("set-sw-") + c.id);
        // The file and the running window are checked separately, because either could be updated
        // without the other.
        EXPECT_EQ(c.stored(*this), c.expected) << c.id;
        EXPECT_TRUE(c.applied(read(), t->app())) << c.id;
    }
    // Kubernetes only hides the SSH group of the section list at once.
    show(w, "General");
    // The kube-only switch was turned on by the first case above, and it is still on.
    EXPECT_FALSE(w.find("settings-nav-Connections"));
    EXPECT_FALSE(w.find("settings-nav-Account"));

    // Automatic updates: off stops the schedule, on starts it again.
    act([](Workspace& x, auto& cx) { start_update_checks(x, cx); });
    w.draw();
    w.click("set-sw-updates");
    EXPECT_EQ(setting("auto_update"), false);
    // A finished task stands for a stopped schedule, and an unfinished one, after the second
    // click, for a running schedule.
    EXPECT_TRUE(read().update_checks.is_finished());
    w.draw();
    w.click("set-sw-updates");
    EXPECT_EQ(setting("auto_update"), true);
    EXPECT_FALSE(read().update_checks.is_finished());
    // With update checks off for this run, "on" is stored and starts nothing.
    act([](Workspace& x, auto&) {
        // Begins with an empty task and a disabled updater. After one click off and one click on,
        // the file must say true while the task still counts as finished.
        x.update_checks = {};
        x.updater.enabled = false;
    });
    w.draw();
    w.click("set-sw-updates");
    EXPECT_EQ(setting("auto_update"), false);
    w.draw();
    w.click("set-sw-updates");
    EXPECT_EQ(setting("auto_update"), true);
    EXPECT_TRUE(read().update_checks.is_finished());
}

TEST_F(SettingsControlsTest, EveryDropdownRowStoresAndApplies) {
    // `row` is the position in the menu, counted from 0, and `trigger` is the text that the closed
    // dropdown shows once the row is chosen.
    struct Case {
        const char* section;
        const char* id;
        int row;
        std::function<json(SettingsControlsTest&)> stored;
        json expected;
        const char* trigger;  // the trigger's label afterwards
        std::function<bool(const Workspace&)> applied;
    };
    auto key = [](const char* k) { return [k](SettingsControlsTest& s) { return s.setting(k); }; };
    // Some of these settings live in ssh-prefs.json, so a case picks its reader by the file in
    // which its value is kept.
    auto ssh = [](const char* k) { return [k](SettingsControlsTest& s) { return s.ssh_pref(k); }; };
    // Used where a case checks only the stored value and the label, not an effect in the window.
    auto any = [](const Workspace&) { return true; };
    // Zoom is compared as a rounded percentage, because 1.3 held as a float reads back as about
    // 1.29999995; times 100 and rounded that is 130. The launch mode and the start view are
    // stored, but must leave the current mode and view alone. Choosing the default shell leaves a
    // null value.
    const std::vector<Case> cases = {
        {"General", "launch", 2, key("launch_mode"), "ssh", "SSH", [](const Workspace& w) { return !w.ssh_mode; }},
        {"Appearance", "zoom", 5, [](SettingsControlsTest& s) { return json(std::round(s.setting("zoom").get<double>() * 100)); },
         130.0, "130%", [](const Workspace& w) { return std::abs(w.zoom - 1.3f) < 1e-6f; }},
        {"Clusters", "start-view", 3, key("start_view"), "nodes", "Nodes",
         [](const Workspace& w) { return w.view == kube::ResourceKind::Overview; }},  // the next launch only
        {"Clusters", "page-size", 1, key("page_size"), 250, "250 rows",
         [](const Workspace& w) { return w.page_size == 250 && w.page_index == 0; }},
        {"Clusters", "refresh", 3, key("refresh_secs"), 15, "15 s", any},
        {"Logs", "tail", 3, key("log_tail"), 5000, "5k lines",
         [](const Workspace& w) { return w.dock.logs.tail == LogTail::Lines5000; }},
        {"Terminal", "font", 3, ssh("terminal_font_px"), 14.0, "14 pt",
         [](const Workspace& w) { return w.inspector_terminal.read().model().font_px() == 14.0f; }},
        {"Terminal", "shell", 0, key("shell"), json(), "Default", any},
        {"Connections", "keepalive", 0, ssh("default_keepalive_secs"), 0, "Off",
         [](const Workspace& w) { return w.ssh_workspace.read().prefs.default_keepalive_secs == 0; }},
        {"Connections", "layout", 1, ssh("grid_layout"), true, "Grid",
         [](const Workspace& w) { return w.ssh_workspace.read().prefs.grid_layout; }},
    };
    auto w = open_settings();
    // Puts the list on a later page, so the page-size case can show that a new size goes back to
    // page 0. With the index already at 0 that check would pass without proving anything.
    act([](Workspace& x, auto&) { x.page_index = 2; });
    for (const auto& c : cases) {
        show(w, c.section);
        const std::string id = c.id;
        w.click("set-dd-" + id);
        // The row can be clicked only in an open menu, so the test stops here if the menu did not
        // open.
        ASSERT_TRUE(w.find("set-menu-" + id)) << id;
        w.click("set-" + id + "-" + std::to_string(c.row));
        w.draw();
        // Choosing a row must also close the menu, which would otherwise still be open when the
        // next case begins.
        EXPECT_FALSE(w.find("set-menu-" + id)) << id;
        EXPECT_EQ(c.stored(*this), c.expected) << id;
        EXPECT_EQ(w.text("set-dd-" + id), c.trigger) << id;
        EXPECT_TRUE(c.applied(read())) << id;
    }
}

// A font size reaches the terminals that are open already: a dock tab with a
// real local shell, an SSH terminal tab and the inspector's shell.
// Kubernetes only, turned on in SSH mode on an SSH page, leaves SSH mode and
// the page; where the deployment fixes it, turning it off only explains why.
TEST_F(SettingsControlsTest, KubernetesOnlyLeavesSshModeAndItsPages) {
    // `fixed` means that the environment sets Kubernetes-only. The remaining fields are the page
    // and direction to start with, followed by the state and toast expected after the call.
    struct Case {
        bool fixed;
        SettingsSection section;
        bool turn_on;
        bool ssh_after;
        SettingsSection section_after;
        bool kube_only_after;
        const char* toast;
    };
    // Connections and Account belong to SSH, so the page falls back to General. Logs exists in
    // both modes and stays open.
    const std::vector<Case> cases = {
        {false, ss::Connections, true, false, ss::General, true, ""},
        {false, ss::Account, true, false, ss::General, true, ""},
        {false, ss::Logs, true, false, ss::Logs, true, ""},
        {true, ss::General, false, false, ss::General, true, "SSH is off: this Kelmo is Kubernetes-only"},
    };
    for (const auto& c : cases) {
        // Lives until the end of the loop body, so the variable is set before the window opens and
        // gone again before the next case.
        std::optional<ScopedEnv> only;
        if (c.fixed) only.emplace("KELMO_KUBE_ONLY", "1");
        // Starts with `last_ssh` true, so the file shows whether the call wrote to it: false after
        // a real change, still true after a refused one.
        put(prefs(), R"({"settings": {"last_ssh": true}})");
        auto w = open({900, 700});
        act([&](Workspace& x, auto& cx) {
            if (!c.fixed) x.set_ssh_mode(cx, true);
            x.open_settings(w.window(), cx, c.section);
            // The open dropdown and the open popover serve as markers. A change that takes effect
            // clears both, while a refused one must leave them as they are.
            x.settings_state.open_settings_dropdown = "tail";
            x.open_popover = OpenPopover::Profile;
            x.set_kube_only(w.window(), cx, c.turn_on);
        });
        w.draw();
        EXPECT_EQ(read().ssh_mode, c.ssh_after) << c.toast;
        EXPECT_EQ(read().settings_state.settings_section, c.section_after);
        EXPECT_EQ(read().kube_only, c.kube_only_after);
        EXPECT_EQ(last_toast(), c.toast);
        if (c.fixed) {
            EXPECT_EQ(setting("last_ssh"), true) << "nothing saved";
            EXPECT_TRUE(read().settings_state.open_settings_dropdown) << "nothing changed";
            EXPECT_EQ(read().open_popover, OpenPopover::Profile);
        } else {
            EXPECT_EQ(read().open_popover, OpenPopover::None) << "leaving SSH mode closes the open menu";
            EXPECT_EQ(setting("kube_only"), true);
            EXPECT_EQ(setting("last_ssh"), false);
            EXPECT_FALSE(read().settings_state.open_settings_dropdown);
        }
        // Every case needs a fresh app, so the workspace handle is let go first and then the app
        // itself.
        ws = {};
        t.reset();
    }
}

TEST_F(SettingsControlsTest, FontSizeReachesEveryOpenTerminal) {
    auto w = open_settings();
    act([](Workspace& x, auto& cx) { open_shell_tab(x, cx); });
    act([&](Workspace& x, auto&) {
        // Opens an SSH terminal tab without a host, so the test needs no connection.
        x.ssh_workspace.update([&](SshWorkspace& s, gui::Context<SshWorkspace>& scx) {
            s.new_terminal(std::nullopt, "idle", std::nullopt, std::nullopt, w.window(), scx);
        });
    });
    // Collects the sizes in a set order: dock tabs, SSH tabs, then the inspector. Dock tabs that
    // hold something other than a terminal are left out.
    auto fonts = [&] {
        std::vector<float> out;
        const Workspace& x = read();
        for (const auto& tab : x.dock.tabs->tabs)
            if (const auto* body = std::get_if<DockTerminalBody>(&tab.body)) out.push_back(body->view.read().model().font_px());
        for (const auto& tab : x.ssh_workspace.read().terminal_tabs) out.push_back(tab.terminal.read().model().font_px());
        out.push_back(x.inspector_terminal.read().model().font_px());
        return out;
    };
    // Confirms the starting size of 12 and that exactly three terminals are open. If one were
    // missing, the comparison after the change would cover less than it seems to.
    ASSERT_EQ(fonts(), (std::vector<float>{12, 12, 12}));
    show(w, "Terminal");
    w.click("set-dd-font");
    // Row 6 is 18 points; the dropdown test uses row 3 of the same menu for 14.
    w.click("set-font-6");
    EXPECT_EQ(ssh_pref("terminal_font_px"), 18.0);
    EXPECT_EQ(fonts(), (std::vector<float>{18, 18, 18}));
    // Closes from the front until nothing is left. The list shrinks with each call, so the first
    // tab is looked up anew every time, and the pointer is tested again because it may be null.
    act([](Workspace& x, auto& cx) {
        while (x.dock.tabs && !x.dock.tabs->tabs.empty()) close_dock_tab(x, cx, x.dock.tabs->tabs.front().id);
    });
}

TEST_F(SettingsControlsTest, ModeAndTintTilesStoreAndRetheme) {
    auto w = open_settings();
    show(w, "Appearance");
    // Light comes first and Dark last, so at least one of the two clicks has to change the theme,
    // whatever the system's setting is.
    w.click("set-mode-Light");
    EXPECT_EQ(setting("theme"), "light");
    EXPECT_FALSE(ui::KelmoTheme::global(t->app()).dark);
    w.draw();
    w.click("set-tint-teal");
    EXPECT_EQ(setting("tint"), "teal");
    // The theme keeps the tint as a small integer, hence the cast of the enum for the comparison.
    EXPECT_EQ(ui::KelmoTheme::global(t->app()).tint, static_cast<std::uint8_t>(ui::Tint::Teal));
    w.draw();
    w.click("set-mode-Dark");
    EXPECT_EQ(setting("theme"), "dark");
    EXPECT_TRUE(ui::KelmoTheme::global(t->app()).dark);
}

TEST_F(SettingsControlsTest, EveryButtonReachesItsEffect) {
    // Takes the place of the program that opens links and folders, so the three buttons below
    // leave lines to read instead of starting a browser. It has to exist before they are clicked.
    FakeOpen opener(dir.parent_path() / "bin");
    auto w = open_settings();
    // This test program is no installed copy: both update buttons say so.
    show(w, "General");
    EXPECT_TRUE(w.has_text("Version " + current_version()));
    w.click("set-btn-check");
    EXPECT_EQ(last_toast(), "Updates install into an installed Kelmo; this is a development build");
    show(w, "About");
    EXPECT_TRUE(w.has_text("Version " + current_version()));
    w.click("set-btn-about-check");
    EXPECT_EQ(last_toast(), "Updates install into an installed Kelmo; this is a development build");

    w.click("set-btn-site");
    w.click("set-btn-docs");
    w.click("set-btn-data");
    // Three detached openers: their lines may come in any order.
    auto opened = opener.lines(3);
    // Both lists are sorted, since the data folder's path differs from run to run and so does its
    // place among the links.
    std::sort(opened.begin(), opened.end());
    auto expected = std::vector<std::string>{"https://kelmo.app", "https://kelmo.app/docs", dir.string()};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(opened, expected);
    EXPECT_FALSE(fs::exists(dir / "ssh-prefs.json")) << "nothing written";

    // "Show" closes the window before the tour opens, at its first step.
    show(w, "General");
    w.click("set-btn-tour");
    EXPECT_FALSE(read().settings_state.settings_open);
    // The next line dereferences the tour, so the test must stop here if there is none.
    ASSERT_TRUE(read().tour);
    EXPECT_EQ(read().tour->step, 0u);
    w.draw();
    EXPECT_FALSE(w.find("settings"));
    EXPECT_TRUE(w.find("tour-modal"));
}

TEST_F(SettingsControlsTest, EachSectionRestoresItsDefaults) {
    // The values differ from the defaults, so each restore has something to change. Both files are
    // written before the window opens, so that the workspace starts with these values.
    put(prefs(), R"({"settings": {"launch_mode": "kubernetes", "theme": "dark", "tint": "red", "start_view": "pods",
                     "page_size": 500, "log_tail": 100, "log_wrap": true, "shell": "/bin/sh",
                     "keybindings": {"palette": "f4"}}})");
    put(dir / "ssh-prefs.json", R"({"terminal_font_px": 16, "default_keepalive_secs": 120, "auto_lock_mins": 60,
                                    "grid_layout": true})");
    struct Case {
        const char* section;
        std::function<bool(SettingsControlsTest&)> restored;
    };
    // A section is judged by its own keys, in whichever file they are. Terminal needs both: the
    // shell is in app-prefs.json and the font size in ssh-prefs.json. Restored keybindings are
    // stored as an empty object, and a restored shell is null. Where a setting has an effect in
    // the running window, such as the page size, log wrapping or font size, that value is checked
    // too.
    const std::vector<Case> cases = {
        {"General", [](SettingsControlsTest& s) { return s.setting("launch_mode") == "last"; }},
        {"Appearance",
         [](SettingsControlsTest& s) { return s.setting("theme") == "system" && s.setting("tint") == "graphite"; }},
        {"Keybindings", [](SettingsControlsTest& s) { return s.setting("keybindings") == json::object(); }},
        {"Clusters",
         [](SettingsControlsTest& s) {
             return s.setting("start_view") == "overview" && s.setting("page_size") == 100 && s.read().page_size == 100;
         }},
        {"Logs",
         [](SettingsControlsTest& s) {
             return s.setting("log_tail") == 500 && s.setting("log_wrap") == false && !s.read().dock.logs.wrap;
         }},
        {"Terminal",
         [](SettingsControlsTest& s) {
             return s.setting("shell").is_null() && s.ssh_pref("terminal_font_px") == 12.0 &&
                    s.read().inspector_terminal.read().model().font_px() == 12.0f;
         }},
        {"Connections",
         [](SettingsControlsTest& s) {
             return s.ssh_pref("default_keepalive_secs") == 30 && s.ssh_pref("grid_layout") == false;
         }},
        {"Account", [](SettingsControlsTest& s) { return s.ssh_pref("auto_lock_mins") == 15; }},
    };
    auto w = open_settings();
    // The sections are restored one after another in the same window, so a later one runs with the
    // earlier ones already at their defaults.
    for (const auto& c : cases) {
        show(w, c.section);
        w.click("settings-restore");
        EXPECT_EQ(last_toast(), std::string(c.section) + " restored to defaults");
        EXPECT_TRUE(c.restored(*this)) << c.section;
    }
    // The About page has no settings of its own to restore, so it must not offer the button.
    show(w, "About");
    EXPECT_FALSE(w.find("settings-restore"));
}

// Every row of the Keybindings page takes a recorded shortcut: it is stored,
// shown in its cell and bound in the running keymap to the row's action.
TEST_F(SettingsControlsTest, EveryKeybindingRowRecordsAShortcut) {
    // This page has 52 rows, so it gets a taller window than the other pages.
    auto w = open_settings({700, 4200});
    register_workspace_actions(gui::action_registry(t->app()));
    rebuild_keymap(t->app(), {});
    show(w, "Keybindings");
    const auto table = default_keybindings();
    // The chords below are two sets of 26 letters, just enough for 52 rows. A 53rd row would get
    // ctrl-alt-shift-a again and clash with the 27th, so a longer table needs a third set.
    ASSERT_EQ(table.size(), 52u);
    std::vector<std::string> keys, labels;
    for (std::size_t i = 0; i < table.size(); ++i) {
        // Row 0 gets ctrl-alt-a with the label "Ctrl+Alt+A", and row 27 gets ctrl-alt-shift-b with
        // "Ctrl+Alt+Shift+B". Since no chord is given out twice, a later match can point to one
        // row only.
        const char letter = static_cast<char>('a' + i % 26);
        keys.push_back(std::string(i < 26 ? "ctrl-alt-" : "ctrl-alt-shift-") + letter);
        labels.push_back(std::string(i < 26 ? "Ctrl+Alt+" : "Ctrl+Alt+Shift+") + static_cast<char>(letter - 'a' + 'A'));
    }
    for (std::size_t i = 0; i < table.size(); ++i) {
        const std::string& id = table[i].id;
        w.click("set-key-" + id);
        // If the click did not start a recording, the chord would go to the keymap instead, so the
        // test ends here.
        ASSERT_EQ(read().settings_state.recording_keybinding, id);
        w.press(keys[i]);
        w.draw();
        EXPECT_FALSE(read().settings_state.recording_keybinding) << id;
        EXPECT_EQ(setting("keybindings")[id], keys[i]) << id;
        EXPECT_EQ(w.text("set-key-" + id), labels[i]) << id;
        EXPECT_TRUE(w.find("set-key-reset-" + id)) << id;
    }
    // Builds the focus path on which a row's scope applies, outermost context first. The dock is a
    // second context inside the workspace, while SSH is a mark on the workspace context itself.
    // Every other scope is matched against the plain workspace.
    auto stack_of = [](BindingContext c) {
        std::vector<gui::KeyContext> stack{gui::KeyContext::parse(c == BindingContext::Ssh ? "KelmoWorkspace ssh_mode"
                                                                                           : "KelmoWorkspace")};
        if (c == BindingContext::Dock) stack.push_back(gui::KeyContext::parse("KelmoDock"));
        return stack;
    };
    // Looked up only after all rows are recorded. The keymap is rebuilt for each recording, so
    // this also shows that the later ones kept the earlier chords bound.
    const auto& keymap = gui::keymap(t->app());
    for (std::size_t i = 0; i < table.size(); ++i) {
        const auto match = keymap.match(*gui::Keystroke::parse(keys[i]), stack_of(table[i].context));
        ASSERT_TRUE(match) << table[i].id;
        EXPECT_EQ(match->binding->action.name(), table[i].action.name()) << table[i].id;
    }
}

}  // namespace
}  // namespace kelmo::app::test
