// The workspace operations behind the browser chrome: popovers, the palette
// opener, sidebar sections, the home mark and the read-only switches.
#include <fmt/format.h>

#include <utility>

#include "app/workspace/workspace.h"
#include "app/workspace/external_edit.h"
#include "app/views/chrome/topbar_layout.h"
#include "app/settings/workspace_updates.h"
#include "app/ssh/ssh_workspace.h"
#include "gui/context.h"
#include "gui/window.h"

namespace kelmo::app {

void Workspace::toggle_popover(WorkspaceCx& cx, OpenPopover which) {
    open_popover = open_popover == which ? OpenPopover::None : which;
    cx.notify();
}

void Workspace::close_popover(WorkspaceCx& cx) {
    open_popover = OpenPopover::None;
    cx.notify();
}

void Workspace::open_palette(gui::Window& window, WorkspaceCx& cx) {
    open_popover = OpenPopover::None;
    if (!palette_input.read().focus_handle().contains_focused(window)) palette_return_focus = window.focused();
    palette_open = true;
    palette_query.clear();
    palette_query_generation = 0;
    palette_selection = 0;
    palette_input.update([](ui::input::KelmoInput& in, ui::input::KelmoInput::Cx& icx) { in.set_text("", icx); });
    palette_input.read().focus_handle().focus(window);
    cx.notify();
}

void Workspace::give_back_palette_keys(gui::Window& window) {
    // To what held them (a sheet's input, a waiting question, a terminal), else the workspace.
    const gui::FocusHandle back = std::exchange(palette_return_focus, {});
    (back ? back : focus_handle).focus(window);
}

void Workspace::toggle_sidebar_section(WorkspaceCx& cx, std::uint8_t section) {
    if (!collapsed_sections.erase(section)) collapsed_sections.insert(section);
    cx.notify();
}

void Workspace::go_home(WorkspaceCx& cx) {
    if (!ssh_mode) return set_view(cx, kube::ResourceKind::Overview);
    ssh_workspace.update([](SshWorkspace& ssh, gui::Context<SshWorkspace>& scx) {
        if (!ssh_account_loaded(ssh)) return;
        // The same steps as any view change: the host edit is kept, menus close.
        if (ssh.view != SshView::Hosts) ssh.show_view(SshView::Hosts, scx);
        scx.notify();
    });
}

void Workspace::toggle_read_only(WorkspaceCx& cx) {
    const std::string c = current_context_name();
    gui::App& app = cx;
    app.update_global<ReadOnlySwitches>([&](ReadOnlySwitches& s, gui::App&) {
        s.prefs.set_context(c, !s.prefs.is_read_only(c));
        s.prefs.save();
    });
    const bool now = is_read_only(app, c);
    if (now) drop_changes_for_read_only();
    show_toast(cx, c + (now ? " is read-only" : " can be changed"));
}

void Workspace::toggle_read_only_default(WorkspaceCx& cx, bool drawn_default) {
    gui::App& app = cx;
    const std::string c = current_context_name();
    const bool was = is_read_only(app, c);
    app.update_global<ReadOnlySwitches>([&](ReadOnlySwitches& s, gui::App&) {
        s.prefs.set_default(!drawn_default);
        s.prefs.save();
    });
    // The default can make the current context read-only too.
    if (!was && is_read_only(app, c)) drop_changes_for_read_only();
    cx.notify();
}

void Workspace::drop_changes_for_read_only() {
    // A dialog raised while the context could be changed must not run now.
    action_dialogs.action_modal.reset();
    action_dialogs.closing_action_modal.reset();
    yaml_edit.reset();
    if (external_edit) external_edit->file.keep_on_disk();  // the edit ends; its file stays
    external_edit.reset();
    if (inspector_tab == 3) {
        stop_exec_session();
        inspector_tab = 0;
    }
}

void Workspace::click_restart_to_update(gui::App& app, WorkspaceCx& cx) {
    auto done = apply_update(*this, app, true);
    if (done) {
        updater.status.value = UpdateStatus::Restarting{};
        cx.notify();
        // Quitting runs the quit hooks, which update this workspace: not from inside its own update.
        app.defer([](gui::App& a) { a.quit(); });
        return;
    }
    updater.status.value = UpdateStatus::Failed{done.error().message()};
    show_error_toast(cx, "Couldn't update: " + done.error().message());
}

}  // namespace kelmo::app
