/*
 * Builds the right-click menu anew on each render from the state of the SFTP browser. The menu is
 * open while sftp->menu holds a point, which is also where it is drawn, so choosing an entry or
 * dismissing the menu just clears that field. Open and Rename act on the single entry found at
 * render time, while the other actions are handed only the workspace.
 */
#include "app/ssh/modal/sftp_context_menu.h"

#include <algorithm>
#include <cstdint>
#include <limits>

#include "app/ssh/sftp/sftp_extract.h"
#include "app/ssh/sftp/sftp_operations.h"
#include "app/ssh/sftp/sftp_sheets.h"
#include "app/ssh/modal/context_menu_layer.h"
#include "app/ssh/ssh_workspace.h"
#include "gui/context.h"
#include "gui/div.h"
#include "gui/window.h"
#include "ssh/sftp/remote_command.h"
#include "ui/menu_item.h"
#include "ui/theme.h"

namespace kelmo::app {

using namespace gui;
using Cx = Context<SshWorkspace>;

namespace {

// Negative values and NaN both fail v > 0 and give 0. The upper bound is tested before the cast
// because converting a float outside the integer's range is undefined behaviour.
std::uint32_t to_u32(float v) {
    if (!(v > 0)) return 0;
    if (v >= static_cast<float>(std::numeric_limits<std::uint32_t>::max())) return std::numeric_limits<std::uint32_t>::max();
    return static_cast<std::uint32_t>(v);
}

ui::MenuItem entry(const char* id, const char* label, const char* icon, bool destructive = false) {
    ui::MenuItem item;
    item.id = id;
    item.label = label;
    item.icon = icon;
    item.destructive = destructive;
    return item;
}

}  // namespace

std::string sftp_entry_path(const std::string& folder, const std::string& name) {
    if (folder.empty()) return "/" + name;
    // "/" with "etc" gives "/etc", and "/srv" with "etc" gives "/srv/etc".
    return folder.back() == '/' ? folder + name : folder + "/" + name;
}

std::optional<AnyElement> render_sftp_context_menu(SshWorkspace& ws, Window& window, Cx& cx) {
    // The order matters: sftp must be known to be set before its menu is read.
    if (ws.view != SshView::Sftp || !ws.sftp || !ws.sftp->menu) return std::nullopt;
    const ui::KelmoTheme theme = ui::KelmoTheme::global(cx);
    const SftpBrowser& b = *ws.sftp;
    const Point at{b.menu->first, b.menu->second};
    const auto chosen = selected_entries(b);
    std::optional<ssh::SftpEntry> target;
    // With no entry or several selected, target stays empty and the menu shrinks to Download and
    // Delete.
    if (chosen.size() == 1) target = *chosen.front();

    // Wraps an action so that the menu is cleared before it runs and a redraw follows it. sftp is
    // tested again because the click arrives after this render, when the browser may be gone.
    auto close_then = [&](auto run) {
        return cx.listener([run](SshWorkspace& w, const ClickEvent&, Window& win, App&, Cx& c) {
            if (w.sftp) w.sftp->menu.reset();
            run(w, win, c);
            c.notify();
        });
    };
    // The number comes from the click point: 300 and 200 give 300 ^ 200 = 484.
    Div panel = context_menu_panel("sftp-ctx", static_cast<std::int64_t>(to_u32(at.x) ^ to_u32(at.y)), 12.5f, window,
                                   theme);
    if (target) {
        // A folder is opened even if its name ends like an archive's.
        const bool archive = !target->is_dir && ssh::archive_kind(target->name).has_value();
        const char* label = archive ? "Extract here" : "Open";
        const char* icon = target->is_dir ? "folder" : archive ? "package" : "file-text";
        // The entry is captured by value, since the handler outlives this function's locals.
        panel.child(ui::menu_item(entry("sftp-ctx-open", label, icon), theme)
                        .on_click(close_then([e = *target, archive](SshWorkspace& w, Window&, Cx& c) {
                            if (archive) extract_sftp_archive(w, e, c);
                            else open_sftp_entry(w, e, c);
                        })));
    }
    panel.child(ui::menu_item(entry("sftp-ctx-dl", "Download", "download"), theme)
                    .on_click(close_then([](SshWorkspace& w, Window&, Cx& c) { download_selected_sftp_entries(w, c); })));
    if (target) {
        panel.child(ui::menu_item(entry("sftp-ctx-mv", "Rename", "pencil"), theme)
                        .on_click(close_then([path = sftp_entry_path(b.path, target->name)](SshWorkspace& w, Window& win, Cx& c) {
                            open_sftp_name_sheet(w, path, win, c);
                        })));
        panel.child(ui::menu_item(entry("sftp-ctx-copy", "Copy path", "copy"), theme)
                        .on_click(close_then([](SshWorkspace& w, Window&, Cx& c) { copy_selected_sftp_paths(w, c); })));
    }
    // This opens a confirmation sheet; nothing is deleted by the click itself.
    panel.child(ui::menu_item(entry("sftp-ctx-rm", "Delete", "trash", true), theme)
                    .on_click(close_then([](SshWorkspace& w, Window& win, Cx& c) {
                        open_sftp_delete_sheet(w, win, c);
                    })));

    return context_menu_layer("sftp-ctx-backdrop", at, std::move(panel), [](SshWorkspace& w) {
        if (w.sftp) w.sftp->menu.reset();
    }, cx);
}

}  // namespace kelmo::app
