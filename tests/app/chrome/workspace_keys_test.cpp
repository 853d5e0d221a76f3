// The workspace actions pressed by their default keystrokes in a headless
// window, in Kubernetes mode and in SSH mode, each seen by its effect: the
// window it opens, the view or selection it changes, the toast it shows,
// the SSH workspace's state, the vault it locks.
#include <gtest/gtest.h>

#include <QtGui/QKeyEvent>

#include "app/dock/dock_confirm.h"
#include "app/dock/dock_tabs.h"
#include "app/dock/workspace_dock.h"
#include "app/main/window_mode.h"
#include "app/plugins/plugin_watch.h"
#include "app/ssh/modal/sheet_kind.h"
#include "app/ssh/sftp/sftp_browser.h"
#include "app/ssh/ssh_workspace.h"
#include "app/workspace/key_bindings.h"
#include "app/workspace/workspace_actions.h"
#include "app/chrome/keys_fixture.h"
#include "gui/dispatch.h"
#include "gui/input_event.h"
#include "ui/text_selection.h"
#include "ui/theme.h"

namespace kelmo::app::test {
namespace {

using kube::ResourceKind;

class WorkspaceKeysTest : public KeysTest {
protected:
    const SshWorkspace& ssh() { return read().ssh_workspace.read(); }
    void with_ssh(const std::function<void(SshWorkspace&, gui::Context<SshWorkspace>&)>& f) {
        act([&](Workspace& x, auto&) { x.ssh_workspace.update(f); });
    }
    // SSH mode with an open local vault and three terminal tabs (no session behind them).
    void open_ssh_side(gui::TestWindow& w) {
        act([](Workspace& x, auto& cx) { x.set_ssh_mode(cx, true); });
        with_ssh([&](SshWorkspace& s, auto& sc) {
            ASSERT_TRUE(s.vault->create_local_account_blocking("Ada", "ada@example.org", "correct-horse-battery"));
            s.reload_from_vault();
            for (const char* label : {"one", "two", "three"})
                s.new_terminal(std::nullopt, label, std::nullopt, std::nullopt, w.window(), sc);
        });
        ASSERT_TRUE(t->run_until([&] { return ssh().ready; }));
        w.draw();
    }
    std::optional<std::size_t> active_ssh_tab() {
        const auto& s = ssh();
        for (std::size_t i = 0; i < s.terminal_tabs.size(); ++i)
            if (s.active_tab == s.terminal_tabs[i].id) return i;
        return std::nullopt;
    }
};

TEST_F(WorkspaceKeysTest, KubernetesWindowKeys) {
    auto w = open_keyed();

    // Settings: the same key opens and closes it, also while the settings have the focus.
    EXPECT_TRUE(w.press("ctrl-,"));
    EXPECT_TRUE(read().settings_state.settings_open);
    EXPECT_TRUE(w.press("ctrl-,"));
    EXPECT_FALSE(read().settings_state.settings_open);
    focus();

    // Refresh builds the demo cluster again.
    const auto counter = read().snapshot_counter;
    EXPECT_TRUE(w.press("ctrl-shift-r"));
    EXPECT_EQ(read().snapshot_counter, counter + 1);
    EXPECT_TRUE(w.press("ctrl-r"));
    EXPECT_EQ(read().snapshot_counter, counter + 2);

    // Sidebar and zoom by their other keystrokes.
    const bool sidebar = read().sidebar_visible;
    EXPECT_TRUE(w.press("ctrl-shift-b"));
    EXPECT_NE(read().sidebar_visible, sidebar);
    EXPECT_TRUE(w.press("ctrl-+"));
    EXPECT_EQ(last_toast(), "Zoom 110%");

    // Find: from the overview to the pods and their filter; with a row's logs shown, the log search.
    ASSERT_EQ(read().view, ResourceKind::Overview);
    EXPECT_TRUE(w.press("ctrl-shift-f"));
    EXPECT_EQ(read().view, ResourceKind::Pods);
    EXPECT_TRUE(read().filter_input.read().focus_handle().is_focused(w.window()));
    focus();
    act([](Workspace& x, auto& cx) {
        x.select_resource(cx, x.snapshot.rows(ResourceKind::Pods).front().id);
        x.select_inspector_tab(cx, 2);
    });
    EXPECT_TRUE(w.press("ctrl-f"));
    EXPECT_TRUE(read().dock.log_search_open);
    EXPECT_TRUE(read().logs_filter_input.read().focus_handle().is_focused(w.window()));
    act([&](Workspace& x, auto& cx) { x.close_log_search(w.window(), cx); });

    // Copy and select all work on the window's text selection.
    ui::begin_single_selection(t->app(), 7, ui::shared_text("hello world"), 0, 1, false);
    ui::drag_single_selection(t->app(), 7, 5);
    ui::end_single_drag(t->app(), 7);
    EXPECT_TRUE(w.press("ctrl-c"));
    EXPECT_EQ(t->clipboard().read_text(), "hello");
    EXPECT_EQ(last_toast(), "Copied selection");
    EXPECT_TRUE(w.press("ctrl-a"));
    EXPECT_EQ(ui::selected_text(t->app()), "hello world");
    EXPECT_TRUE(w.press("escape"));
    EXPECT_FALSE(ui::selected_text(t->app())) << "escape clears the selection before the row";
    EXPECT_TRUE(read().selected_key);

    // Enter runs the highlighted palette entry.
    act([&](Workspace& x, auto& cx) { x.open_palette(w.window(), cx); });
    w.type_text("nodes");
    EXPECT_TRUE(w.press("enter"));
    EXPECT_FALSE(read().palette_open);
    EXPECT_EQ(read().view, ResourceKind::Nodes);
}

TEST_F(WorkspaceKeysTest, ArrowsAndEnterUnderADialog) {
    ScopedEnv view("KELMO_VIEW", "pods");
    auto w = open_keyed();
    w.press("down");
    ASSERT_TRUE(read().selected_key);
    const auto first = *read().selected_key;
    act([&](Workspace& x, auto& cx) {
        const auto& row = x.snapshot.rows(ResourceKind::Pods).front();
        x.confirm_delete(w.window(), cx, {ActionTarget{row.kind, row.name, row.ns}});
    });
    ASSERT_TRUE(read().action_dialogs.action_modal);
    focus();
    w.press("down");
    EXPECT_EQ(read().selected_key, first) << "the rows stay put while a dialog is open";
    EXPECT_TRUE(w.press("escape"));
    EXPECT_FALSE(read().action_dialogs.action_modal);
}

TEST_F(WorkspaceKeysTest, DockKeys) {
    auto w = open_keyed();
    act([](Workspace& x, auto&) { x.settings.shell = "/bin/sh"; });
    const auto tabs = [&]() -> const DockTabs& { return *read().dock.tabs; };
    EXPECT_TRUE(w.press("ctrl-shift-t"));
    focus();
    EXPECT_TRUE(w.press("ctrl-t"));
    ASSERT_EQ(tabs().tabs.size(), 2u);
    EXPECT_EQ(tabs().tabs.back().key, "kelmo:shell");
    for (int i = 0; i < 3; ++i) {
        focus();
        w.press("ctrl-t");
    }
    ASSERT_EQ(tabs().tabs.size(), 5u);
    act([](Workspace& x, auto&) { x.dock.tabs->active = 4; });
    for (const char* next : {"ctrl-shift-]", "ctrl-shift-}", "ctrl-}"}) {
        focus();
        const auto before = tabs().active;
        EXPECT_TRUE(w.press(next)) << next;
        EXPECT_EQ(tabs().active, (before + 1) % 5) << next;
    }
    for (const char* prev : {"ctrl-shift-[", "ctrl-shift-{", "ctrl-{"}) {
        focus();
        const auto before = tabs().active;
        EXPECT_TRUE(w.press(prev)) << prev;
        EXPECT_EQ(tabs().active, (before + 4) % 5) << prev;
    }
    // Inside the dock the digits pick tabs 4 and 5; 6 to 9 name no tab.
    for (auto [key, tab] : std::vector<std::pair<const char*, std::size_t>>{{"ctrl-4", 3}, {"ctrl-5", 4}}) {
        act([&](Workspace& x, auto&) {
            const auto* body = std::get_if<DockTerminalBody>(&x.dock.tabs->tabs.at(x.dock.tabs->active).body);
            ASSERT_TRUE(body);
            body->view.read().focus_handle().focus(w.window());
        });
        w.draw();
        EXPECT_TRUE(w.press(key)) << key;
        EXPECT_EQ(tabs().active, tab) << key;
    }
    for (const char* key : {"ctrl-6", "ctrl-7", "ctrl-8", "ctrl-9"}) {
        w.press(key);
        EXPECT_EQ(tabs().active, 4u) << key;
    }
    focus();
    EXPECT_TRUE(w.press("ctrl-shift-w"));
    EXPECT_EQ(tabs().tabs.size(), 4u);
}

TEST_F(WorkspaceKeysTest, SshKeysActOnTheSshWorkspaceWhileItsVaultIsOpen) {
    auto w = open_keyed();
    // Locked or without an account the SSH keys are silent.
    act([](Workspace& x, auto& cx) { x.set_ssh_mode(cx, true); });
    focus();
    w.press("ctrl-shift-n");
    EXPECT_FALSE(ssh().host_draft);
    w.press("ctrl-shift-t");
    EXPECT_FALSE(ssh().sheet);

    open_ssh_side(w);
    ASSERT_EQ(ssh().terminal_tabs.size(), 3u);
    focus();
    EXPECT_TRUE(w.press("ctrl-2"));
    EXPECT_EQ(ssh().view, SshView::Terminal);
    EXPECT_EQ(active_ssh_tab(), 1u);
    focus();
    w.press("ctrl-3");
    EXPECT_EQ(active_ssh_tab(), 2u);
    focus();
    w.press("ctrl-9");
    EXPECT_EQ(active_ssh_tab(), 2u) << "no ninth tab";
    focus();
    w.press("ctrl-4");
    EXPECT_EQ(active_ssh_tab(), 2u) << "no fourth tab";
    focus();
    EXPECT_TRUE(w.press("ctrl-tab"));
    EXPECT_EQ(active_ssh_tab(), 0u);
    focus();
    EXPECT_TRUE(w.press("ctrl-shift-tab"));
    EXPECT_EQ(active_ssh_tab(), 2u);
    focus();
    EXPECT_TRUE(w.press("ctrl-shift-w"));
    EXPECT_EQ(ssh().terminal_tabs.size(), 2u);

    // Find goes from the terminal page to the hosts and their search.
    focus();
    EXPECT_TRUE(w.press("ctrl-shift-f"));
    EXPECT_EQ(ssh().view, SshView::Hosts);
    EXPECT_TRUE(ssh().input(SshField::HostFilter).read().focus_handle().is_focused(w.window()));
    // A page with the search of its own stays, and its search takes the keys.
    with_ssh([](SshWorkspace& s, auto& sc) { s.show_view(SshView::Snippets, sc); });
    focus();
    EXPECT_TRUE(w.press("ctrl-shift-f"));
    EXPECT_EQ(ssh().view, SshView::Snippets);
    EXPECT_TRUE(ssh().input(SshField::HostFilter).read().focus_handle().is_focused(w.window()));

    // New connection opens its sheet; escape closes it on the SSH side.
    focus();
    EXPECT_TRUE(w.press("ctrl-shift-t"));
    ASSERT_TRUE(ssh().sheet);
    EXPECT_EQ(ssh().sheet->kind, SshSheet::ConnectionPicker);
    focus();
    EXPECT_TRUE(w.press("escape"));
    EXPECT_FALSE(ssh().sheet);
    t->advance(std::chrono::milliseconds(400));  // the sheet fades out

    // A right click opens the SFTP row menu; escape closes it and leaves the browser.
    with_ssh([](SshWorkspace& s, auto& sc) {
        s.sftp.emplace(1, "demo");
        demo_sftp_listing(*s.sftp, 1, std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now()));
        s.show_view(SshView::Sftp, sc);
    });
    w.draw();
    const auto row = w.bounds("sftp-4");
    ASSERT_TRUE(row);
    w.mouse_down(row->center(), gui::MouseButton::Right);
    w.mouse_up(row->center(), gui::MouseButton::Right);
    w.draw();
    ASSERT_TRUE(w.find("sftp-ctx"));
    focus();
    EXPECT_TRUE(w.press("escape"));
    w.draw();
    EXPECT_FALSE(ssh().sftp->menu);
    EXPECT_FALSE(w.find("sftp-ctx"));
    EXPECT_EQ(ssh().view, SshView::Sftp);
    with_ssh([](SshWorkspace& s, auto& sc) { s.show_view(SshView::Hosts, sc); });

    // New host starts a host on the hosts page.
    focus();
    EXPECT_TRUE(w.press("ctrl-shift-n"));
    ASSERT_TRUE(ssh().host_draft);
    EXPECT_FALSE(ssh().host_draft->host_id);
    with_ssh([](SshWorkspace& s, auto& sc) { s.close_host_editor(sc); });

    // Refresh syncs the vault by hand: a local vault answers at once.
    focus();
    const auto shown = read().toasts.toasts().size();
    EXPECT_TRUE(w.press("ctrl-shift-r"));
    ASSERT_TRUE(t->run_until([&] { return read().toasts.toasts().size() > shown; }));

    // Lock (the theme key of the Kubernetes side) locks the vault.
    const bool dark = ui::KelmoTheme::global(t->app()).dark;
    focus();
    EXPECT_TRUE(w.press("ctrl-shift-l"));
    EXPECT_TRUE(std::holds_alternative<vault::StatusLocked>(ssh().vault_status));
    EXPECT_EQ(ui::KelmoTheme::global(t->app()).dark, dark);
    with_ssh([](SshWorkspace& s, auto&) { s.terminal_tabs.clear(); });
}

// Ctrl+Shift+L is the lock of the SSH side wherever the focus is, and the theme stays; its plain ctrl form
// locks too, but not from a terminal, which takes the key. In Kubernetes mode the same key switches the theme.
TEST_F(WorkspaceKeysTest, TheLockKeyLocksInSshModeAndSwitchesTheThemeInKubernetesMode) {
    auto w = open_keyed();
    open_ssh_side(w);
    const auto locked = [&] { return std::holds_alternative<vault::StatusLocked>(ssh().vault_status); };
    const auto dark = [&] { return ui::KelmoTheme::global(t->app()).dark; };
    const bool was_dark = dark();
    const struct {
        const char* place;
        const char* key;
        bool locks;
    } presses[] = {
        {"terminal", "ctrl-shift-l", true}, {"terminal", "ctrl-l", false}, {"host search", "ctrl-shift-l", true},
        {"workspace", "ctrl-shift-l", true}, {"workspace", "ctrl-l", true},
    };
    for (const auto& p : presses) {
        SCOPED_TRACE(std::string(p.place) + " " + p.key);
        with_ssh([&](SshWorkspace& s, auto& sc) {
            if (std::holds_alternative<vault::StatusLocked>(s.vault_status)) {
                ASSERT_TRUE(s.vault->unlock_blocking("correct-horse-battery"));
                s.reload_from_vault();
            }
            if (std::string_view(p.place) == "terminal") {
                s.show_view(SshView::Terminal, sc);
                s.focus_active_terminal(w.window(), sc);
            } else if (std::string_view(p.place) == "host search") {
                s.show_view(SshView::Hosts, sc);
                s.input(SshField::HostFilter).read().focus_handle().focus(w.window());
            }
        });
        ASSERT_TRUE(t->run_until([&] { return !locked() && ssh().ready; }));
        if (std::string_view(p.place) == "workspace") focus();
        w.draw();
        w.press(p.key);
        EXPECT_EQ(locked(), p.locks);
        EXPECT_EQ(dark(), was_dark) << "the theme stays in SSH mode";
    }

    with_ssh([&](SshWorkspace& s, auto&) {
        ASSERT_TRUE(s.vault->unlock_blocking("correct-horse-battery"));
        s.reload_from_vault();
    });
    ASSERT_TRUE(t->run_until([&] { return !locked(); }));
    act([](Workspace& x, auto& cx) { x.set_ssh_mode(cx, false); });
    focus();
    w.draw();
    EXPECT_TRUE(w.press("ctrl-shift-l"));
    EXPECT_NE(dark(), was_dark) << "Kubernetes mode switches the theme";
    w.press("ctrl-l");
    EXPECT_NE(dark(), was_dark) << "the plain ctrl form is nothing there";
    EXPECT_FALSE(locked()) << "and neither locks";
    with_ssh([](SshWorkspace& s, auto&) { s.terminal_tabs.clear(); });
}

TEST_F(WorkspaceKeysTest, PluginShortcutsAndHotkeys) {
    const auto home = dir / "home";
    put(home / ".config" / "k9s" / "plugins.yaml",
        "plugins:\n  greet:\n    shortCut: Shift-G\n    scopes: [pods]\n    command: \"true\"\n");
    put(home / ".config" / "k9s" / "hotkeys.yaml",
        "hotKeys:\n  nodes:\n    shortCut: Shift-1\n    command: nodes\n"
        "  away:\n    shortCut: Shift-2\n    command: ctx nowhere\n"
        "  odd:\n    shortCut: Shift-3\n    command: \"!!\"\n"
        "  system:\n    shortCut: Shift-4\n    command: \" :DP  kube-system \"\n"
        "  every:\n    shortCut: Shift-5\n    command: svc -A\n");
    ScopedEnv home_env("HOME", home.c_str());
    ScopedEnv xdg("XDG_CONFIG_HOME", nullptr);
    ScopedEnv k9s("K9S_CONFIG_DIR", nullptr);
    ScopedEnv view("KELMO_VIEW", "pods");
    auto w = open_keyed();

    // A plugin key with nothing selected says what it needs; with a row it runs on it in the dock.
    EXPECT_TRUE(w.press("shift-g"));
    EXPECT_EQ(last_toast(), "Select a resource for greet");
    act([](Workspace& x, auto& cx) { x.select_resource(cx, x.snapshot.rows(ResourceKind::Pods).front().id); });
    focus();
    EXPECT_TRUE(w.press("shift-g"));
    ASSERT_TRUE(read().dock.tabs);
    EXPECT_EQ(read().dock.tabs->tabs.size(), 1u);

    focus();
    EXPECT_TRUE(w.press("shift-1"));
    EXPECT_EQ(read().view, ResourceKind::Nodes);
    focus();
    EXPECT_TRUE(w.press("shift-2"));
    EXPECT_EQ(last_toast(), "Context nowhere not found");
    focus();
    EXPECT_TRUE(w.press("shift-3"));
    EXPECT_EQ(last_toast(), "Unknown hotkey command: !!");
    // A view word with a namespace sets the namespace first; "-A" means all of them.
    focus();
    EXPECT_TRUE(w.press("shift-4"));
    EXPECT_EQ(read().view, ResourceKind::Deployments);
    EXPECT_EQ(read().namespace_selection, std::optional<std::string>("kube-system"));
    focus();
    EXPECT_TRUE(w.press("shift-5"));
    EXPECT_EQ(read().view, ResourceKind::Services);
    EXPECT_EQ(read().namespace_selection, std::nullopt);

    // Not while a popover is open.
    act([](Workspace& x, auto& cx) { x.set_view(cx, ResourceKind::Pods); });
    act([](Workspace& x, auto&) { x.open_popover = OpenPopover::Profile; });
    focus();
    w.press("shift-1");
    EXPECT_EQ(read().view, ResourceKind::Pods);
}

// Keys as the platform window hands them on: Shift+1 arrives as "!" with shift. A plugin or hotkey key wins
// over the workspace's own binding of it (ctrl-b, the sidebar), but not while a text input holds the focus.
TEST_F(WorkspaceKeysTest, PluginAndHotkeyKeysAsThePlatformSendsThem) {
    const auto home = dir / "home";
    put(home / ".config" / "k9s" / "plugins.yaml",
        "plugins:\n  blink:\n    shortCut: Ctrl-B\n    scopes: [pods]\n    command: \"true\"\n"
        "  colon:\n    shortCut: Shift-;\n    scopes: [pods]\n    command: \"true\"\n");
    put(home / ".config" / "k9s" / "hotkeys.yaml",
        "hotKeys:\n  nodes:\n    shortCut: Shift-1\n    command: nodes\n"
        "  services:\n    shortCut: Shift-0\n    command: svc\n"
        "  deploys:\n    shortCut: \"@\"\n    command: deploy\n");
    ScopedEnv home_env("HOME", home.c_str());
    ScopedEnv xdg("XDG_CONFIG_HOME", nullptr);
    ScopedEnv k9s("K9S_CONFIG_DIR", nullptr);
    ScopedEnv view("KELMO_VIEW", "pods");
    auto w = open_keyed();
    const auto qt_key = [&](int key, Qt::KeyboardModifiers mods, const char* text) {
        const auto event = gui::key_down_from_qt(QKeyEvent(QEvent::KeyPress, key, mods, QString::fromUtf8(text)));
        ASSERT_TRUE(event);
        (void)w.window().dispatch_key_down(*event);
        t->run_until_parked();
        w.draw();
    };
    const struct {
        int key;
        const char* text;
        ResourceKind view;
    } hotkeys[] = {{Qt::Key_Exclam, "!", ResourceKind::Nodes},
                   {Qt::Key_ParenRight, ")", ResourceKind::Services},
                   {Qt::Key_At, "@", ResourceKind::Deployments}};
    for (const auto& h : hotkeys) {
        act([](Workspace& x, auto& cx) { x.set_view(cx, ResourceKind::Pods); });
        focus();
        qt_key(h.key, Qt::ShiftModifier, h.text);
        EXPECT_EQ(read().view, h.view) << h.text;
    }

    // ":" is the palette's, though a plugin binds Shift-;: typed as the platform sends it or as shift-;.
    act([](Workspace& x, auto& cx) { x.set_view(cx, ResourceKind::Pods); });
    for (int typed = 0; typed < 2; ++typed) {
        focus();
        if (typed == 0) qt_key(Qt::Key_Colon, Qt::ShiftModifier, ":");
        else w.press("shift-;");
        EXPECT_TRUE(read().palette_open) << typed;
        EXPECT_EQ(read().palette_query, ":") << typed;
        EXPECT_TRUE(!read().dock.tabs || read().dock.tabs->tabs.empty()) << "the plugin ran";
        for (const auto& toast : read().toasts.toasts()) EXPECT_NE(toast.title, "Select a resource for colon");
        w.press("escape");
        ASSERT_FALSE(read().palette_open);
    }

    act([](Workspace& x, auto& cx) {
        x.set_view(cx, ResourceKind::Pods);
        x.select_resource(cx, x.snapshot.rows(ResourceKind::Pods).front().id);
    });
    focus();
    const bool sidebar = read().sidebar_visible;
    qt_key(Qt::Key_B, Qt::ControlModifier, "\x02");
    ASSERT_TRUE(read().dock.tabs);
    EXPECT_EQ(read().dock.tabs->tabs.size(), 1u) << "the plugin ran";
    EXPECT_EQ(read().sidebar_visible, sidebar) << "the sidebar's ctrl-b gave way";

    // With the filter focused the plugin stays out of the way.
    act([&](Workspace& x, auto& cx) { x.set_view(cx, ResourceKind::Pods); });
    EXPECT_TRUE(w.press("ctrl-shift-f"));
    w.draw();
    qt_key(Qt::Key_B, Qt::ControlModifier, "\x02");
    EXPECT_EQ(read().dock.tabs->tabs.size(), 1u) << "no plugin run from a text input";
}

TEST_F(WorkspaceKeysTest, QuitEndsTheApplicationFromAnyFocus) {
    auto w = open_keyed();
    install_quit_handler(t->app());
    act([&](Workspace& x, auto& cx) { x.open_settings(w.window(), cx); });
    EXPECT_TRUE(w.press("ctrl-shift-q"));
    EXPECT_TRUE(t->app().quitting());
}

}  // namespace
}  // namespace kelmo::app::test
