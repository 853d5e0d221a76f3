// The settings window's handlers on the workspace: cluster looks, the
// defaults, the terminal font size, sections, search and closing.
#include <algorithm>
#include <array>

#include "app/dock/dock_tabs.h"
#include "app/settings/keybinding_recording.h"
#include "app/ssh/ssh_workspace.h"
#include "app/workspace/key_bindings.h"
#include "app/workspace/workspace.h"
#include "gui/context.h"
#include "gui/window.h"
#include "ui/reduce_motion.h"
#include "ui/theme.h"

namespace kelmo::app {

template <class F>
void Workspace::change_look(WorkspaceCx& cx, const std::string& context, F change) {
    auto& look = settings.cluster_looks[context];
    change(look);
    if (look.empty()) settings.cluster_looks.erase(context);
    save_settings(cx);
}

void Workspace::set_cluster_name(WorkspaceCx& cx, const std::string& context, const std::string& name) {
    change_look(cx, context, [&](ClusterLook& l) {
        if (name.empty()) l.name.reset();
        else l.name = name;
    });
}

void Workspace::set_cluster_icon(WorkspaceCx& cx, const std::string& context, std::optional<std::string> icon) {
    change_look(cx, context, [&](ClusterLook& l) {
        // Icon and colour are cleared together.
        if (!icon) l.color.reset();
        l.icon = std::move(icon);
    });
}

// The swatch that calls this is named by its colour ("ctx-color-#16a34a"), as the
// clusters page names every choice tile by its value; the handler needs only the colour.
void Workspace::set_cluster_color(WorkspaceCx& cx, const std::string& context, std::optional<std::string> color) {
    change_look(cx, context, [&](ClusterLook& l) { l.color = std::move(color); });
}

void Workspace::set_cluster_icon_and_color(WorkspaceCx& cx, const std::string& context, std::string icon,
                                           std::string color) {
    change_look(cx, context, [&](ClusterLook& l) {
        l.icon = std::move(icon);
        l.color = std::move(color);
    });
}

void Workspace::set_cluster_look(WorkspaceCx& cx, const std::string& context, std::optional<std::string> name,
                                 std::optional<std::string> icon, std::optional<std::string> color) {
    // The picture stays: a look given as text (the script's "look" step) cannot
    // name one, and clearing it would strand the imported file in the data folder.
    change_look(cx, context, [&](ClusterLook& l) {
        l.name = std::move(name);
        l.icon = std::move(icon);
        l.color = std::move(color);
    });
}

void Workspace::restore_settings_defaults(gui::Window& window, WorkspaceCx& cx) {
    static constexpr std::array<const char*, 9> kSections = {"General",  "Appearance",  "Keybindings",
                                                             "Clusters", "Logs",        "Terminal",
                                                             "Connections", "Account",  "About"};
    const AppSettings defaults;
    switch (settings_state.settings_section) {
        case 0:
            settings.launch_mode = defaults.launch_mode;
            settings.kube_only = false;
            settings.auto_update = true;
            save_settings(cx);
            kube_only = kube_only_fixed;
            if (kube_only && ssh_mode) {
                ssh_mode = false;
                if (settings.last_ssh) {
                    settings.last_ssh = false;
                    save_settings(cx);
                }
                open_popover = OpenPopover::None;
                focus_handle.focus(window);
                if (settings_state.settings_open) settings_state.settings_focus.focus(window);
            }
            break;
        case 1:
            settings.theme = ThemePref::System;
            settings.tint = "graphite";
            settings.zoom = 1.0f;
            settings.reduce_motion = false;
            settings.sidebar_at_launch = true;
            save_settings(cx);
            ui::set_reduce_motion(false);
            zoom = 1.0f;
            apply_theme(window, cx);
            break;
        case 2:
            // A running recording stays; the map is rebuilt from the defaults.
            settings.keybindings.clear();
            save_settings(cx);
            rebuild_keymap(cx, settings.keybindings);
            break;
        case 3: {
            settings.start_view = StartView::Overview;
            settings.refresh_secs = 8;
            settings.page_size = 100;
            settings.hide_managed_fields = true;
            save_settings(cx);
            page_size = 100;
            page_index = 0;
            ++rows_version;
            hide_managed_fields = true;
            // Switches set to read-only stay; everything else goes back to writable.
            gui::App& app = cx;
            app.update_global<ReadOnlySwitches>([](ReadOnlySwitches& s, gui::App&) {
                s.prefs.default_on = false;
                std::erase_if(s.prefs.contexts, [](const auto& entry) { return !entry.second; });
                s.prefs.save();
            });
            break;
        }
        case 4:
            settings.log_tail = 500;
            settings.log_timestamps = true;
            settings.log_wrap = false;
            save_settings(cx);
            log_timestamps = true;
            dock.logs.wrap = false;
            dock.logs.tail = LogTail::Lines500;
            break;
        case 5:
            settings.shell.reset();
            save_settings(cx);
            apply_terminal_font_size(cx, 12);
            break;
        case 6:
        case 7: {
            std::optional<std::string> failure;
            const bool connections = settings_state.settings_section == 6;
            ssh_workspace.update([&](SshWorkspace& ssh, gui::Context<SshWorkspace>& scx) {
                if (connections) {
                    ssh.prefs.default_keepalive_secs = 30;
                    ssh.prefs.grid_layout = false;
                } else {
                    ssh.prefs.auto_lock_mins = 15;
                }
                if (auto saved = serialize_ssh_prefs(ssh.prefs, ssh.prefs_path); !saved)
                    failure = "Saving preferences failed: " + saved.error().chain();
                scx.notify();
            });
            if (failure) show_error_toast(cx, std::move(*failure));
            break;
        }
        default: break;
    }
    if (settings_state.settings_section < kSections.size())
        show_toast(cx, std::string(kSections[settings_state.settings_section]) + " restored to defaults");
    cx.notify();
}

namespace {

// A terminal takes a size (clamped to 9..24) only when it differs from its own.
void give_font_size(gui::Entity<ui::terminal::GhosttyTerminal>& view, float px) {
    const float clamped = std::clamp(px, 9.0f, 24.0f);
    view.update([&](ui::terminal::GhosttyTerminal& term, gui::Context<ui::terminal::GhosttyTerminal>& tcx) {
        if (std::abs(term.model().font_px() - clamped) > std::numeric_limits<float>::epsilon()) {
            term.set_font_px(clamped, tcx);
            tcx.notify();
        }
    });
}

}  // namespace

void Workspace::apply_terminal_font_size(WorkspaceCx& cx, float px) {
    settings_state.open_settings_dropdown.reset();
    // The SSH side stores the size, gives it to its terminal tabs and reports a failed write itself.
    ssh_workspace.update([&](SshWorkspace& ssh, gui::Context<SshWorkspace>& scx) { ssh.apply_terminal_font_size(px, scx); });
    give_font_size(inspector_terminal, px);
    if (dock.tabs)
        for (auto& tab : dock.tabs->tabs)
            if (auto* body = std::get_if<DockTerminalBody>(&tab.body)) give_font_size(body->view, px);
    cx.notify();
}

void Workspace::select_settings_section(WorkspaceCx& cx, std::uint8_t section) {
    auto& st = settings_state;
    st.settings_page_open = true;
    st.settings_section = section;
    st.open_settings_dropdown.reset();
    end_keybinding_recording(*this);
    if (!st.settings_query.empty()) clear_settings_search();
    cx.notify();
}

void Workspace::clear_settings_search() {
    settings_state.settings_query.clear();
    settings_state.settings_search_input.update(
        [](ui::input::KelmoInput& in, ui::input::KelmoInput::Cx& icx) { in.set_text("", icx); });
}

void Workspace::close_settings(gui::Window& window, WorkspaceCx& cx) {
    // The section, the page flag and the search stay for the next opening;
    // only what is transient on the pages ends.
    auto& st = settings_state;
    end_keybinding_recording(*this);
    st.editing_look.reset();
    st.settings_open = false;
    st.open_settings_dropdown.reset();
    focus_handle.focus(window);
    cx.notify();
}

void Workspace::close_cluster_look_editor(gui::Window& window, WorkspaceCx& cx) {
    auto& st = settings_state;
    if (!st.editing_look) return;
    st.last_closed_look = ClosedLook{std::move(*st.editing_look), cx.app().now()};
    st.editing_look.reset();
    // The settings window takes the focus back, not the main view: the window
    // stays open around the editor, and with the main view focused its keys
    // (the next Escape) would go past it to the main view.
    st.settings_focus.focus(window);
    cx.notify();
}

void Workspace::on_look_name_changed(WorkspaceCx& cx, const std::string& text) {
    if (!settings_state.editing_look) return;
    const std::string context = *settings_state.editing_look;
    set_cluster_name(cx, context, std::string(core::trim_whitespace(text)));
}

void Workspace::on_settings_search_changed(WorkspaceCx& cx, const std::string& text) {
    settings_state.settings_query = text;
    settings_state.open_settings_dropdown.reset();
    cx.notify();
}

void Workspace::on_settings_search_escape(gui::Window& window, WorkspaceCx& cx) {
    // The field takes Escape before the window does: a query with text is
    // emptied, the window stays. The window's own order (settings_escape)
    // would close it with the query kept; the two rules disagree for the
    // focused search field, and this one, written for exactly that field,
    // wins there. An open editor or menu, or an empty query, leave it to the
    // window's order, which also holds while the focus is elsewhere in it.
    const auto& st = settings_state;
    if (st.settings_query.empty() || st.editing_look || st.open_settings_dropdown) {
        settings_escape(window, cx, was_narrow);
        return;
    }
    clear_settings_search();
    settings_state.settings_focus.focus(window);
    cx.notify();
}

}  // namespace kelmo::app
