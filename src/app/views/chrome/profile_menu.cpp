// The profile menu: a dark panel that fades in under the profile button,
// over a backdrop that closes it on any outside press.
#include "app/views/chrome/profile_menu.h"

#include <algorithm>
#include <chrono>

#include "app/kit/chrome_style.h"
#include "app/views/chrome/profile_avatar.h"
#include "app/agents/agents_page_handlers.h"
#include "app/ssh/account/account_sync.h"
#include "app/dock/dock_keys.h"
#include "app/ssh/modal/sheet_kind.h"
#include "app/ssh/ssh_workspace.h"
#include "app/workspace/workspace.h"
#include "core/whitespace.h"
#include "gui/context.h"
#include "gui/div.h"
#include "gui/text.h"
#include "gui/window.h"
#include "ui/menu_item.h"
#include "ui/menu_panel.h"
#include "ui/motion.h"
#include "ui/theme.h"

namespace kelmo::app {

using namespace gui;
using std::chrono::milliseconds;

ProfileMenuPlacement profile_menu_placement(float w, float h) {
    ProfileMenuPlacement p;
    p.right = std::min(std::max(w - 288, 8.f), 150.f);
    p.width = std::min(280.f, std::max(1.f, w - p.right - 8));
    p.max_height = std::max(1.f, h - 56);
    return p;
}

ProfileHeader profile_header(const vault::VaultStatus& status, bool kube_only) {
    if (kube_only) return {"Kubernetes only", "No SSH mode"};
    if (const auto* locked = std::get_if<vault::StatusLocked>(&status)) return {locked->email, "Locked"};
    if (const auto* open = std::get_if<vault::StatusUnlocked>(&status)) {
        if (core::trim_whitespace(open->name).empty()) return {open->email, std::nullopt};
        return {open->name, open->email};
    }
    return {"Not signed in", std::nullopt};
}

std::pair<std::vector<ProfileRow>, std::vector<ProfileRow>> profile_rows(const ProfileMenuInputs& in) {
    auto hint = [&](const char* id) { return shortcut_hint(in.overrides, id, in.ssh_mode); };
    std::vector<ProfileRow> apps;
    if (!in.ssh_mode) apps.push_back({"profile-dock", "terminal", "Terminal", hint("dock")});
    apps.push_back({"profile-agents", "robot", "Agents", std::nullopt});
    // No hint in SSH mode: Ctrl+Shift+L locks there, so naming it beside the theme would
    // send the user to the lock (the menu's rule hides only the lock's hint).
    apps.push_back({"profile-theme", in.dark ? "sun" : "moon", in.dark ? "Light mode" : "Dark mode", hint("theme")});
    apps.push_back({"profile-refresh", "refresh", in.ssh_mode ? "Sync" : "Refresh", hint("refresh"), false, in.busy});
    apps.push_back({"profile-settings", "settings", "Settings", hint("settings")});
    std::vector<ProfileRow> account;
    if (!in.kube_only) {
        if (std::holds_alternative<vault::StatusNoAccount>(in.status)) {
            account.push_back({"profile-signin", "user", "Sign in", std::nullopt});
        } else if (std::holds_alternative<vault::StatusLocked>(in.status)) {
            account.push_back({"profile-signin", "lock-open", "Unlock", std::nullopt});
        } else {
            // The menu's rule names Ctrl+L here, the palette and the account page
            // Ctrl+Shift+L: the lock's own keystroke holds, as Ctrl+L is only its alias
            // and never reaches past a focused terminal, where SSH mode mostly is.
            account.push_back({"profile-lock", "lock", "Lock",
                               in.ssh_mode ? shortcut_hint(in.overrides, "ssh-lock", true, true) : std::nullopt});
            account.push_back({"profile-signout", "logout", "Sign out", std::nullopt, true});
        }
    }
    return {std::move(apps), std::move(account)};
}

namespace {

constexpr auto kPopIn = ui::ease_out_quick(milliseconds(145));

// Every row closes the menu before its action.
void run_profile_row(Workspace& w, const std::string& id, bool disabled, Window& window, WorkspaceCx& cx) {
    w.open_popover = OpenPopover::None;
    cx.notify();
    if (disabled) return;
    if (id == "profile-dock") {
        toggle_dock_key(w, cx);
    } else if (id == "profile-theme") {
        w.switch_theme_from_menu(cx);
    } else if (id == "profile-refresh") {
        if (w.ssh_mode) {
            w.ssh_workspace.update([](SshWorkspace& s, gui::Context<SshWorkspace>& scx) { sync_vault(s, true, scx); });
        } else {
            w.reload_snapshot(cx);
        }
    } else if (id == "profile-settings") {
        w.open_settings(window, cx);
    } else if (id == "profile-agents") {
        refresh_agents_state(w, AgentsTab::Access, cx);
    } else if (id == "profile-signin") {
        w.set_ssh_mode(cx, true);
    } else if (id == "profile-lock") {
        w.ssh_workspace.update([](SshWorkspace& s, auto&) {
            if (s.vault && std::holds_alternative<vault::StatusUnlocked>(s.vault_status)) s.vault->lock();
            s.reload_from_vault();
        });
    } else if (id == "profile-signout") {
        w.set_ssh_mode(cx, true);
        w.ssh_workspace.update(
            [&](SshWorkspace& s, auto& scx) { s.open_sheet(OpenSheet(SshSheet::SignOut), window, scx); });
    }
}

Div section(const char* id) {
    return div().id(id).flex_col().flex_shrink_0().border_t(1).border_color(hsla(0, 0, 1, 0.08f)).p(rem(0.5f));
}

}  // namespace

void Workspace::switch_theme_from_menu(WorkspaceCx& cx) {
    gui::App& app = cx;
    const bool dark = ui::KelmoTheme::global(app).dark;
    ui::set_theme_mode(app, !dark);
    settings.theme = dark ? ThemePref::Light : ThemePref::Dark;
    settings_state.open_settings_dropdown.reset();  // its choices would show the old theme
    settings.save();
    const bool now_dark = ui::KelmoTheme::global(app).dark;
    show_toast(cx, now_dark ? "Switched to Dark mode" : "Switched to Light mode", std::nullopt, "theme");
    cx.notify();
}

AnyElement Workspace::render_profile_menu(Window& window, WorkspaceCx& cx) {
    const float zoom = window.rem_size() / 16.f;
    const auto at = profile_menu_placement(window.viewport_size().width / zoom, window.viewport_size().height / zoom);
    const float opacity = ui::tween_value(window, ElementId("profile-pop-in"), 0, 1, kPopIn);
    const SshWorkspace& ssh = ssh_workspace.read();
    gui::App& app = cx;

    ProfileMenuInputs in;
    in.status = ssh.vault_status;
    in.kube_only = kube_only;
    in.ssh_mode = ssh_mode;
    in.dark = ui::KelmoTheme::global(app).dark;
    // Taken now: a click on a row drawn busy only closes the menu.
    in.busy = ssh_mode ? (ssh.account && ssh.account->syncing) : loading;
    in.overrides = settings.keybindings;
    auto [apps, account] = profile_rows(in);
    const auto header = profile_header(ssh.vault_status, kube_only);

    // The toolkit's account header: the menu's own text names it for its look,
    // and the toolkit's sizes and colours match that text, so one row serves both.
    const ui::KelmoTheme dark_palette = ui::build_palette(true);
    auto head = ui::profile_menu_header(profile_avatar(ssh, 40, dark_palette), header.title, header.subtitle)
                    .id("profile-header");

    auto rows_of = [&](const char* id, std::vector<ProfileRow> rows) {
        auto s = section(id);
        for (auto& r : rows) {
            ui::MenuItem item;
            item.id = ElementId(r.id.c_str());
            item.label = r.label;
            item.icon = r.icon;
            if (r.hint) item.trailing = ui::MenuTrailing::hint(*r.hint);
            item.destructive = r.danger;
            item.disabled = r.disabled;
            s.child(ui::profile_menu_item(std::move(item))
                        .on_click(cx.listener([id = r.id, disabled = r.disabled](Workspace& w, const ClickEvent&,
                                                                                  Window& win, App&, WorkspaceCx& c) {
                            run_profile_row(w, id, disabled, win, c);
                        })));
        }
        return s;
    };
    auto scroll = div()
                      .id("profile-scroll")
                      .flex_col()
                      .w_full()  // the panel places it absolutely: without a width the rows take their content's
                      .max_h(zpx(at.max_height))
                      .overflow_y_scroll()
                      .child(std::move(head))
                      .child(rows_of("profile-apps", std::move(apps)));
    if (!account.empty()) scroll.child(rows_of("profile-account", std::move(account)));

    auto stop_left = [](const MouseDownEvent&, Window& w, App&) { w.stop_propagation(); };
    auto panel = div()
                     .id("profile-menu")
                     .absolute()
                     .top(rem(3))
                     .right(zpx(at.right))
                     .w(zpx(at.width))
                     .opacity(opacity)
                     .font_family("Suisse Intl")
                     .rounded(rem(1.375f))
                     .shadow({BoxShadow{hsla(0, 0, 1, 0.06f), {0, 0}, 1, 1}, BoxShadow{hsla(0, 0, 0, 0.5f), {0, 24}, 60, -16}})
                     .on_mouse_down(MouseButton::Left, stop_left)
                     .on_mouse_up(MouseButton::Left, [](const MouseUpEvent&, Window& w, App&) { w.stop_propagation(); })
                     .on_click([](const ClickEvent&, Window& w, App&) { w.stop_propagation(); })
                     .child(div()
                                .absolute()
                                .inset(px(0))
                                .rounded(rem(1.375f))
                                .bg(LinearGradient{180,
                                                   {GradientStop{0, hsla(240 / 360.f, 0.02564f, 0.22941f, 0.98f)},
                                                    GradientStop{1, hsla(240 / 360.f, 0.02222f, 0.17647f, 0.98f)}}}))
                     .child(std::move(scroll));

    // Closes, except on the group-by pill: the backdrop's rule (every press
    // closes) and the pill's (its click closes any other popover and opens its
    // menu) disagree there, and the pill's narrower rule wins, as at every
    // top-bar popover's backdrop (popover_after_backdrop_press).
    auto close = [](Workspace& w, const MouseDownEvent& e, Window& win, App&, WorkspaceCx& c) {
        w.open_popover = popover_after_backdrop_press(w.open_popover, win, e);
        win.stop_propagation();
        c.notify();
    };
    return div()
        .id("profile-backdrop")
        .absolute()
        .inset(px(0))
        .occlude()
        .on_mouse_down(MouseButton::Left, cx.listener(close))
        .on_mouse_down(MouseButton::Right, cx.listener(close))
        .on_mouse_up(MouseButton::Left, [](const MouseUpEvent&, Window& w, App&) { w.stop_propagation(); })
        .child(std::move(panel));
}

}  // namespace kelmo::app
