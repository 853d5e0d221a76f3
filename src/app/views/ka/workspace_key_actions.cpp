// What the workspace actions do: the root element installs one listener per
// action every frame; each runs here on the workspace, or in SSH mode on the
// SSH workspace while its vault is open.
#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "app/dock/dock_confirm.h"
#include "app/dock/plugin_runs.h"
#include "app/plugins/plugin_scopes.h"
#include "app/ssh/account/account_sync.h"
#include "app/ssh/viewer/file_viewer.h"
#include "app/dock/dock_keys.h"
#include "app/ssh/ssh_workspace.h"
#include "app/ssh/terminal/connect_palette.h"
#include "app/workspace/key_bindings.h"
#include "app/workspace/workspace.h"
#include "app/workspace/workspace_actions.h"
#include "gui/context.h"
#include "gui/dispatch.h"
#include "gui/div.h"
#include "gui/window.h"
#include "kube/view_words.h"
#include "ui/text_selection.h"
#include "ui/theme.h"

namespace kelmo::app {

namespace kw = kelmo_workspace;
using kube::ResourceKind;

namespace {

// While the approval card holds this window's focus, its keys are the card's: the
// workspace's bindings (Enter, Escape, the palette's Ctrl+K…) and hotkeys step
// aside, and the key goes on to the card's own key listener.
bool approval_holds_keys(const Workspace& w, const gui::Window& win) {
    return !w.agents.pending.empty() && w.agents.card_focus.contains_focused(win);
}

// A listener for action A that runs `f(ws, window, app, cx)`.
template <class A, class F>
void on(gui::Div& root, WorkspaceCx& cx, F f) {
    root.on_action<A>(cx.listener([f](Workspace& w, const A&, gui::Window& win, gui::App& app, WorkspaceCx& c) {
        if (approval_holds_keys(w, win)) return win.propagate();
        f(w, win, app, c);
    }));
}

// DockTab1 … DockTab9 pick tabs 1 … 9.
template <class... A>
void pick_dock_tab_keys(gui::Div& root, WorkspaceCx& cx) {
    std::size_t n = 0;
    ((++n, on<A>(root, cx, [n](Workspace& w, gui::Window&, gui::App&, WorkspaceCx& c) { pick_dock_tab_key(w, c, n); })),
     ...);
}

bool vault_open(const SshWorkspace& s) { return std::holds_alternative<vault::StatusUnlocked>(s.vault_status); }

// The SSH actions run on the SSH workspace in SSH mode, and only while its
// vault is open: with no account or a locked vault the keys are silent.
template <class A, class F>
void on_ssh(gui::Div& root, WorkspaceCx& cx, F f) {
    on<A>(root, cx, [f](Workspace& w, gui::Window& win, gui::App&, WorkspaceCx&) {
        if (!w.ssh_mode) return;
        w.ssh_workspace.update([&](SshWorkspace& s, gui::Context<SshWorkspace>& sc) {
            if (vault_open(s)) f(s, win, sc);
        });
    });
}

// The hosts page takes the list keys while it shows an open vault and no sheet.
bool host_list_has_keys(const SshWorkspace& s) { return vault_open(s) && s.view == SshView::Hosts && !s.sheet && s.ready; }

// Up, Down and Enter move through and connect the host list while it is shown with no sheet over it.
template <class F>
void ssh_host_keys(Workspace& w, F f, gui::Window& win) {
    w.ssh_workspace.update([&](SshWorkspace& s, gui::Context<SshWorkspace>& sc) {
        if (host_list_has_keys(s)) f(s, win, sc);
    });
}

// Up and Down: the host picker's highlight while that sheet is open (the
// keymap's binding reaches here before the sheet's own key listener), else
// the hosts page's selection.
void ssh_nav_keys(Workspace& w, int delta) {
    w.ssh_workspace.update([&](SshWorkspace& s, gui::Context<SshWorkspace>& sc) {
        if (s.sheet && s.sheet->kind == SshSheet::ConnectionPicker) return move_connect_selection(s, delta, sc);
        if (host_list_has_keys(s)) s.move_host_selection(delta, sc);
    });
}

// The pages that keep their own search field when Find is pressed.
bool keeps_host_search(SshView v) {
    switch (v) {
        case SshView::Hosts:
        case SshView::Keychain:
        case SshView::Snippets:
        case SshView::Forwarding:
        case SshView::KnownHosts:
        case SshView::Members:
        case SshView::Audit: return true;
        default: return false;
    }
}

// SshTab1 … SshTab8 pick tabs 1 … 8, with fewer tabs open the key does
// nothing; SshTab9 picks the last tab, however many there are. The strip's
// own rule would take the ninth tab; the key table, which names Ctrl+9 "the
// last tab", is followed where the two disagree.
template <class A, std::size_t N>
void on_ssh_tab(gui::Div& root, WorkspaceCx& cx) {
    on_ssh<A>(root, cx, [](SshWorkspace& s, gui::Window& win, gui::Context<SshWorkspace>& sc) {
        s.select_tab_position(N == 9 ? s.terminal_tabs.size() : N, win, sc);
    });
}

void bind_ssh_tab_actions(gui::Div& root, WorkspaceCx& cx) {
    using SCx = gui::Context<SshWorkspace>;
    on_ssh<kw::SshNewConnection>(root, cx, [](SshWorkspace& s, gui::Window& win, SCx& sc) { s.new_connection(win, sc); });
    // On the SFTP page the tab keys move through the open files; with none
    // open there is no file strip, so they step the terminal tabs as anywhere.
    on_ssh<kw::SshNextTab>(root, cx, [](SshWorkspace& s, gui::Window& win, SCx& sc) {
        if (s.view != SshView::Sftp || !cycle_file_tab(s, 1, sc)) s.cycle_tab(1, win, sc);
    });
    on_ssh<kw::SshPrevTab>(root, cx, [](SshWorkspace& s, gui::Window& win, SCx& sc) {
        if (s.view != SshView::Sftp || !cycle_file_tab(s, -1, sc)) s.cycle_tab(-1, win, sc);
    });
    on_ssh<kw::SshCloseTab>(root, cx, [](SshWorkspace& s, gui::Window& win, SCx& sc) {
        if (s.view == SshView::Terminal && s.active_tab) s.close_tab(*s.active_tab, win, sc);
        else if (s.view == SshView::Sftp) (void)close_active_file_tab(s, win, sc);
    });
    // Locking shows the SSH workspace's locked state once it reloads.
    on_ssh<kw::SshLock>(root, cx, [](SshWorkspace& s, gui::Window&, SCx&) {
        if (s.vault) s.vault->lock();
        s.reload_from_vault();
    });
    on_ssh_tab<kw::SshTab1, 1>(root, cx);
    on_ssh_tab<kw::SshTab2, 2>(root, cx);
    on_ssh_tab<kw::SshTab3, 3>(root, cx);
    on_ssh_tab<kw::SshTab4, 4>(root, cx);
    on_ssh_tab<kw::SshTab5, 5>(root, cx);
    on_ssh_tab<kw::SshTab6, 6>(root, cx);
    on_ssh_tab<kw::SshTab7, 7>(root, cx);
    on_ssh_tab<kw::SshTab8, 8>(root, cx);
    on_ssh_tab<kw::SshTab9, 9>(root, cx);
}

}  // namespace

float next_zoom(float z, int step) {
    if (step == 0) return 1.0f;
    const float raw = std::round((z + 0.1f * static_cast<float>(step)) * 10.0f) / 10.0f;
    return std::clamp(raw, kMinZoom, kMaxZoom);
}

void Workspace::change_zoom(WorkspaceCx& cx, int step) {
    zoom = next_zoom(zoom, step);
    const int percent = static_cast<int>(std::lround(zoom * 100.0f));
    show_toast(cx, step == 0 ? std::string("Zoom 100%") : fmt::format("Zoom {}%", percent), std::nullopt, "zoom");
    if (std::abs(settings.zoom - zoom) > 0.001f) {
        settings.zoom = zoom;
        settings.save();
    }
    cx.notify();
}

void Workspace::toggle_theme(WorkspaceCx& cx) {
    gui::App& app = cx;
    const bool dark = ui::KelmoTheme::global(app).dark;
    ui::set_theme_mode(app, !dark);
    settings.theme = dark ? ThemePref::Light : ThemePref::Dark;
    settings.save();
    cx.notify();
}

void Workspace::move_row_selection(WorkspaceCx& cx, int delta) {
    rebuild_table_rows();
    const auto& order = table_rows.visible_rows();
    const auto& rows = snapshot.rows(view);
    if (order.empty()) return;
    std::optional<std::size_t> at;
    for (std::size_t i = 0; i < order.size() && selected_key; ++i)
        if (order[i] < rows.size() && rows[order[i]].id == *selected_key) at = i;
    std::size_t next = 0;
    if (at) {
        if (delta < 0) next = *at == 0 ? 0 : *at - 1;
        else next = std::min(*at + 1, order.size() - 1);
    }
    if (order[next] < rows.size()) select_resource(cx, rows[order[next]].id);
    cx.notify();
}

void Workspace::focus_filter(gui::Window& window, WorkspaceCx& cx) {
    if (ssh_mode) {
        // The SSH side's host search: pages without a search of their own go back to the hosts.
        ssh_workspace.update([&](SshWorkspace& s, gui::Context<SshWorkspace>& sc) {
            if (!vault_open(s)) return;
            if (!keeps_host_search(s.view)) s.show_view(SshView::Hosts, sc);
            s.input(SshField::HostFilter).read().focus_handle().focus(window);
            sc.notify();
        });
        return;
    }
    if (selected_resource() && inspector_tab == 2) {
        dock.log_search_open = true;
        logs_filter_input.read().focus_handle().focus(window);
    } else {
        // From the overview the table comes first, without the rest of a view switch.
        if (view == ResourceKind::Overview) view = ResourceKind::Pods;
        filter_input.read().focus_handle().focus(window);
    }
    cx.notify();
}

void Workspace::escape_all(gui::Window& window, WorkspaceCx& cx) {
    gui::App& app = cx;
    auto done = [&] { cx.notify(); };
    if (!palette_open && open_popover == OpenPopover::Profile) {
        open_popover = OpenPopover::None;
        return done();
    }
    if (!palette_open && ssh_mode) {
        // The SSH side closes its own topmost dropdown, popover, sheet or editor first.
        const bool closed = ssh_workspace.update(
            [&](SshWorkspace& s, gui::Context<SshWorkspace>& sc) { return s.dismiss_topmost(window, sc); });
        if (!closed) ui::clear_text_selection_if_present(app);
        return done();
    }
    if (dock.open_logs_menu != LogsMenu::None) {
        dock.open_logs_menu = LogsMenu::None;
        return done();
    }
    if (DockConfirmState& confirm = dock_confirm(*this); confirm.pending && !confirm.busy) {
        cancel_dock_confirm(*this, cx);
        return done();
    }
    if (palette_open) {
        palette_open = false;
        give_back_palette_keys(window);
        return done();
    }
    if (action_dialogs.action_modal) {
        if (!action_dialogs.dialog_busy) close_action_modal(window, cx);
        return done();
    }
    if (open_popover != OpenPopover::None) {
        open_popover = OpenPopover::None;
        return done();
    }
    if (dock.log_search_open) return close_log_search(window, cx);
    if (!checked_rows.empty()) {
        checked_rows.clear();
        selection_anchor.reset();
        return done();
    }
    if (ui::selected_text(app)) {
        ui::clear_text_selection(app);
        return done();
    }
    if (selected_key) {
        if (popout_target) window.remove();
        else clear_selection(cx);
    }
    done();
}

bool Workspace::dispatch_hotkey(const gui::KeyDownEvent& e, gui::Window& window, WorkspaceCx& cx) {
    // Auto-repeat is left alone: a held hotkey would run its plugin over and over.
    if (ssh_mode || palette_open || tour || e.is_held || open_popover != OpenPopover::None) return false;
    if (dock_confirm(*this).pending) return false;
    const auto& focused = window.focused();
    if (focused && focused != focus_handle) return false;
    const auto& k = e.keystroke;
    const auto& m = k.modifiers;
    // A row of another cluster in a mesh is guarded by its own cluster's read-only setting.
    const kube::ResourceRow* selected = selected_resource();
    const bool read_only =
        plugin_context_read_only(*this, cx, selected ? row_context_name(selected->id) : acting_context_name());
    const PluginConfig& config = workspace_plugins(*this);
    for (const Plugin* p : plugins_for_view(config.plugins, view, read_only)) {
        if (!p->binding || !p->binding->matches(k.key, m.control, m.shift, m.alt, m.platform)) continue;
        if (const kube::ResourceRow* row = selected_resource()) {
            const kube::ResourceRow copy = *row;
            run_plugin(*this, cx, *p, copy);
        } else {
            show_error_toast(cx, fmt::format("Select a resource for {}", p->name));
        }
        return true;
    }
    for (const Hotkey& h : config.hotkeys) {
        if (!h.binding || !h.binding->matches(k.key, m.control, m.shift, m.alt, m.platform)) continue;
        const auto command = kube::parse_hotkey_command(h.command);
        switch (command.mode) {
            case kube::HotkeyCommand::Mode::Context: {
                auto it = std::find_if(contexts.begin(), contexts.end(),
                                       [&](const kube::ContextInfo& c) { return c.name == command.text; });
                if (it == contexts.end()) show_error_toast(cx, fmt::format("Context {} not found", command.text));
                else select_context(cx, static_cast<std::size_t>(it - contexts.begin()));
                break;
            }
            case kube::HotkeyCommand::Mode::Unresolved:
                show_error_toast(cx, fmt::format("Unknown hotkey command: {}", h.command));
                break;
            case kube::HotkeyCommand::Mode::View:
                if (command.ns.mode == kube::HotkeyNamespace::Mode::All) namespace_selection.reset();
                else if (command.ns.mode == kube::HotkeyNamespace::Mode::Named) namespace_selection = command.ns.name;
                set_view(cx, command.kind);
                break;
        }
        cx.notify();
        return true;
    }
    return false;
}

void Workspace::set_keybinding(WorkspaceCx& cx, const std::string& id, const std::optional<std::string>& value) {
    apply_keybinding_override(settings.keybindings, id, value);
    save_settings(cx);
    rebuild_keymap(cx, settings.keybindings);
    cx.notify();
}

gui::Subscription Workspace::intercept_plugin_keys(gui::Window& window, WorkspaceCx& cx) {
    // The key handler tests the plugins' and hotkeys' keys first, so a plugin on ctrl-b runs instead of the
    // sidebar's ctrl-b. Only presses on the bare workspace count (dispatch_hotkey): a text input or a
    // terminal that holds the focus keeps its keys, and a shortcut being recorded takes every press.
    return gui::intercept_keystrokes(
        cx.app(), [weak = cx.weak_entity(), id = window.id()](const gui::KeyDownEvent& e, gui::Window& win, gui::App&) {
            if (win.id() != id) return;
            (void)weak.update([&](Workspace& w, WorkspaceCx& c) {
                if (w.settings_state.recording_keybinding || approval_holds_keys(w, win)) return;
                // ":" is the palette's own key, whatever a plugin binds to Shift-;: it is passed on to the
                // root's key handler (start_palette_command), which opens the palette.
                if (w.palette_command_key(e, win)) return;
                if (w.dispatch_hotkey(e, win, c)) win.stop_propagation();
            });
        });
}

bool Workspace::palette_command_key(const gui::KeyDownEvent& e, const gui::Window& window) const {
    if (ssh_mode || palette_open || tour) return false;
    const auto& k = e.keystroke;
    const bool colon = e.text == ":" || (k.key == ";" && k.modifiers.shift);
    if (!colon || k.modifiers.control || k.modifiers.platform) return false;
    const auto& focused = window.focused();
    return !focused || focused == focus_handle;
}

bool Workspace::start_palette_command(const gui::KeyDownEvent& e, gui::Window& window, WorkspaceCx& cx) {
    // Tested before the plugins' keys too (intercept_plugin_keys): a plugin on Shift-; does not take ":".
    if (!palette_command_key(e, window)) return false;
    open_palette(window, cx);
    palette_query.assign(1, ':');  // not = ":": g++ 12 warns falsely on it
    palette_query_generation = 1;
    palette_input.update([](ui::input::KelmoInput& in, ui::input::KelmoInput::Cx& icx) { in.set_text(":", icx); });
    return true;
}

gui::Div Workspace::with_action_handlers(gui::Div root, WorkspaceCx& cx) {
    using W = Workspace;
    using Win = gui::Window;
    using A = gui::App;
    using C = WorkspaceCx;
    on<kw::NavUp>(root, cx, [](W& w, Win&, A&, C& c) {
        if (w.palette_open) {
            if (w.palette_selection > 0) --w.palette_selection;
            return c.notify();
        }
        if (w.action_dialogs.action_modal) return;
        if (!w.ssh_mode) w.move_row_selection(c, -1);
        else ssh_nav_keys(w, -1);
    });
    on<kw::NavDown>(root, cx, [](W& w, Win& win, A&, C& c) {
        if (w.palette_open) {
            const std::size_t n = w.palette_item_count(win, c);
            w.palette_selection = std::min(w.palette_selection + 1, n == 0 ? 0 : n - 1);
            return c.notify();
        }
        if (w.action_dialogs.action_modal) return;
        if (!w.ssh_mode) w.move_row_selection(c, 1);
        else ssh_nav_keys(w, 1);
    });
    on<kw::NavConfirm>(root, cx, [](W& w, Win& win, A&, C& c) {
        if (w.palette_open) w.run_palette_selection(win, c);
        else if (w.action_dialogs.action_modal) w.submit_action_modal(win, c);
        else if (w.ssh_mode)
            ssh_host_keys(w, [](SshWorkspace& s, Win& sw, gui::Context<SshWorkspace>& sc) { s.confirm_host_list(sw, sc); }, win);
    });
    on<kw::EscapeAll>(root, cx, [](W& w, Win& win, A&, C& c) { w.escape_all(win, c); });
    on<kw::FocusFilter>(root, cx, [](W& w, Win& win, A&, C& c) { w.focus_filter(win, c); });
    on<kw::OpenPalette>(root, cx, [](W& w, Win& win, A&, C& c) { w.open_palette(win, c); });
    on<kw::JumpOverview>(root, cx, [](W& w, Win&, A&, C& c) { w.set_view(c, ResourceKind::Overview); });
    on<kw::JumpPods>(root, cx, [](W& w, Win&, A&, C& c) { w.set_view(c, ResourceKind::Pods); });
    on<kw::JumpDeployments>(root, cx, [](W& w, Win&, A&, C& c) { w.set_view(c, ResourceKind::Deployments); });
    on<kw::JumpNodes>(root, cx, [](W& w, Win&, A&, C& c) { w.set_view(c, ResourceKind::Nodes); });
    on<kw::JumpServices>(root, cx, [](W& w, Win&, A&, C& c) { w.set_view(c, ResourceKind::Services); });
    on<kw::JumpEvents>(root, cx, [](W& w, Win&, A&, C& c) { w.set_view(c, ResourceKind::Events); });
    on<kw::ToggleMode>(root, cx, [](W& w, Win&, A&, C& c) { w.set_ssh_mode(c, !w.ssh_mode); });
    on<kw::RefreshCluster>(root, cx, [](W& w, Win&, A&, C& c) {
        if (!w.ssh_mode) return w.reload_context_data(c);
        // A manual sync; it starts nothing while one runs or the vault is not open.
        w.ssh_workspace.update([](SshWorkspace& s, gui::Context<SshWorkspace>& sc) { sync_vault(s, true, sc); });
    });
    on<kw::ToggleTheme>(root, cx, [](W& w, Win&, A&, C& c) { w.toggle_theme(c); });
    on<kw::ToggleSidebar>(root, cx, [](W& w, Win&, A&, C& c) {
        if (w.popout_target) return;
        if (w.ssh_mode && !std::holds_alternative<vault::StatusUnlocked>(w.ssh_workspace.read().vault_status)) return;
        w.sidebar_visible = !w.sidebar_visible;
        c.notify();
    });
    on<kw::CopySelection>(root, cx, [](W& w, Win&, A& app, C& c) {
        if (ui::copy_selected_text(app)) w.show_toast(c, "Copied selection");
    });
    on<kw::SelectAllText>(root, cx, [](W&, Win& win, A& app, C&) {
        if (!ui::select_all_text(app)) win.propagate();
    });
    on<kw::ZoomIn>(root, cx, [](W& w, Win&, A&, C& c) { w.change_zoom(c, 1); });
    on<kw::ZoomOut>(root, cx, [](W& w, Win&, A&, C& c) { w.change_zoom(c, -1); });
    on<kw::ZoomReset>(root, cx, [](W& w, Win&, A&, C& c) { w.change_zoom(c, 0); });
    on<kw::OpenSettings>(root, cx, [](W& w, Win& win, A&, C& c) { w.open_settings(win, c); });
    on<kw::ToggleDock>(root, cx, [](W& w, Win&, A&, C& c) { toggle_dock_key(w, c); });
    on<kw::DockNewTab>(root, cx, [](W& w, Win&, A&, C& c) { new_dock_tab_key(w, c); });
    on<kw::DockCloseTab>(root, cx, [](W& w, Win&, A&, C& c) { close_dock_tab_key(w, c); });
    on<kw::DockNextTab>(root, cx, [](W& w, Win&, A&, C& c) { step_dock_tab_key(w, c, 1); });
    on<kw::DockPrevTab>(root, cx, [](W& w, Win&, A&, C& c) { step_dock_tab_key(w, c, -1); });
    pick_dock_tab_keys<kw::DockTab1, kw::DockTab2, kw::DockTab3, kw::DockTab4, kw::DockTab5, kw::DockTab6,
                       kw::DockTab7, kw::DockTab8, kw::DockTab9>(root, cx);
    // The new host starts on the hosts page; an open host edit is saved first.
    // Under a sheet the keys belong to the sheet (the editor would open behind
    // it), and before start-up is done its first page would replace the editor.
    on_ssh<kw::SshNewHost>(root, cx, [](SshWorkspace& s, Win& win, gui::Context<SshWorkspace>& sc) {
        if (s.ready && !s.sheet) s.new_host(win, sc);
    });
    bind_ssh_tab_actions(root, cx);
    root.on_key_down(cx.listener([](W& w, const gui::KeyDownEvent& e, Win& win, A&, C& c) {
        if (approval_holds_keys(w, win)) return;
        // Plugin and hotkey keys were tested before the keymap (intercept_plugin_keys), all but ":".
        if (w.start_palette_command(e, win, c)) win.stop_propagation();
    }));
    return root;
}

}  // namespace kelmo::app
