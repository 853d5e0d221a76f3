/*
 * Draws the menu opened on a host and runs its actions. The menu is open while `ws.host_menu`
 * holds a host and a point; a click on an entry clears that state first and then runs the entry's
 * function with the host's id. Duplicating saves in a vault task and finishes in a callback, while
 * copying the ssh command is done at once. Both report failures as notices.
 */
#include "app/ssh/modal/host_context_menu.h"

#include <cstring>

#include "app/ssh/modal/context_menu_layer.h"
#include "app/ssh/ssh_workspace.h"
#include "app/ssh/terminal/connection_plan.h"
#include "app/ssh/vault_task.h"
#include "gui/context.h"
#include "gui/div.h"
#include "gui/window.h"
#include "ui/menu_item.h"
#include "ui/theme.h"

namespace kelmo::app {

using namespace gui;
using Cx = Context<SshWorkspace>;

namespace {

// The result points into `ws.items` and is good only until that changes; null means no such id.
const vault::LocalItem* find_item(const SshWorkspace& ws, const vault::Uuid& id) {
    for (const auto& [item_id, item] : ws.items)
        if (item_id == id) return &item;
    return nullptr;
}

// The menu's fade restarts for another host: keyed by the id's last eight bytes.
std::int64_t fade_key(const vault::Uuid& id) {
    // Byte 15 goes in first and so ends up highest: with byte 8 as 1, byte 9 as 2 and the rest 0,
    // the result is 513.
    std::uint64_t n = 0;
    for (int i = 15; i >= 8; --i) n = (n << 8) | id.bytes[static_cast<std::size_t>(i)];
    std::int64_t key = 0;
    // Copies the bits unchanged, so a value with the top bit set becomes a negative key.
    std::memcpy(&key, &n, sizeof key);
    return key;
}

void edit_host(SshWorkspace& ws, const vault::Uuid& id, Cx& cx) {
    if (ws.view != SshView::Hosts) {
        // The host editor is saved before the view changes and another host is selected. The
        // filter is then emptied, so it can't hide the host to be edited.
        ws.save_host_editor(cx);
        ws.view = SshView::Hosts;
        ws.set_field_text(SshField::HostFilter, "", cx);
        ws.dropdown.reset();
        cx.notify();
    }
    ws.select_host(id, cx);
}

}  // namespace

std::optional<AnyElement> render_host_context_menu(SshWorkspace& ws, Window& window, Cx& cx) {
    if (!ws.host_menu) return std::nullopt;
    const ui::KelmoTheme theme = ui::KelmoTheme::global(cx);
    // Copied out, because the click handler resets `host_menu` before it needs the id.
    const vault::Uuid h = ws.host_menu->host;
    const Point at = ws.host_menu->at;

    using Action = void (*)(SshWorkspace&, const vault::Uuid&, Window&, Cx&);
    struct Entry {
        const char* id;
        const char* label;
        const char* icon;
        bool destructive;
        Action run;
    };
    // The lambdas capture nothing, which lets them be plain function pointers in a constant table;
    // what they need comes in as arguments.
    static constexpr Entry kEntries[] = {
        {"hctx-connect", "Connect", "terminal", false,
         [](SshWorkspace& w, const vault::Uuid& id, Window& win, Cx& c) { (void)w.connect_host(id, false, std::nullopt, win, c); }},
        {"hctx-newtab", "Connect in new tab", "plus", false,
         [](SshWorkspace& w, const vault::Uuid& id, Window& win, Cx& c) { (void)w.connect_host(id, true, std::nullopt, win, c); }},
        {"hctx-edit", "Edit", "pencil", false, [](SshWorkspace& w, const vault::Uuid& id, Window&, Cx& c) { edit_host(w, id, c); }},
        {"hctx-dup", "Duplicate", "copy", false,
         [](SshWorkspace& w, const vault::Uuid& id, Window&, Cx& c) { duplicate_host(w, id, c); }},
        {"hctx-cmd", "Copy ssh command", "code", false,
         [](SshWorkspace& w, const vault::Uuid& id, Window&, Cx& c) { copy_ssh_command(w, id, c); }},
        {"hctx-del", "Delete", "trash", true,
         [](SshWorkspace& w, const vault::Uuid& id, Window& win, Cx& c) {
             w.open_sheet(OpenSheet{SshSheet::DeleteItem, id}, win, c);
         }},
    };
    Div panel = context_menu_panel("ssh-host-ctx", fade_key(h), 13.75f, window, theme);
    for (const Entry& e : kEntries) {
        ui::MenuItem item;
        item.id = e.id;
        item.label = e.label;
        item.icon = e.icon;
        item.destructive = e.destructive;
        panel.child(ui::menu_item(std::move(item), theme)
                        .on_click(cx.listener([run = e.run, h](SshWorkspace& w, const ClickEvent&, Window& win, App&, Cx& c) {
                            // Closed before the action runs, so an action that opens a sheet
                            // doesn't do so with the menu still up.
                            w.host_menu.reset();
                            run(w, h, win, c);
                            c.notify();
                        })));
    }
    return context_menu_layer("ssh-host-ctx-backdrop", at, std::move(panel),
                              [](SshWorkspace& w) { w.host_menu.reset(); }, cx);
}

void duplicate_host(SshWorkspace& ws, const vault::Uuid& id, Cx& cx) {
    ws.host_menu.reset();
    const vault::LocalItem* item = find_item(ws, id);
    // Null both for an id that is gone and for an item that isn't a host; either way nothing
    // happens.
    const auto* host = item ? std::get_if<vault::Host>(&item->item) : nullptr;
    if (!host) return;
    vault::Host copy = *host;
    // A host labelled "web" becomes "web copy"; the helper supplies the text to extend.
    copy.label = host_label_or_address(*host) + " copy";
    if (!ws.vault) {
        cx.emit(SshNotice::failure("Duplicate failed: the vault isn't open"));
        return;
    }
    // Taken by value, as `item` points into `ws.items`, which may change before the task runs.
    const vault::Uuid vault_id = item->vault_id;
    spawn_vault_task(
        ws, [vault_id, copy](vault::Vault& v) { return v.save_item_blocking(std::nullopt, vault_id, copy); },
        [](SshWorkspace& w, Result<vault::Uuid> saved, Cx& c) {
            if (!saved) {
                c.emit(SshNotice::failure("Duplicate failed: " + saved.error().chain()));
                return;
            }
            // Reloaded before selecting, so that the workspace's items are fresh when the new id
            // is looked for.
            w.reload_from_vault();
            w.select_host(*saved, c);
        },
        cx);
}

void copy_ssh_command(SshWorkspace& ws, const vault::Uuid& id, Cx& cx) {
    ws.host_menu.reset();
    const auto vaults = ws.vault ? ws.vault->vaults() : std::vector<vault::VaultInfo>{};
    auto line = ssh_command_line(collect_host_specs(ws.items, vaults), id);
    // Two layers of result: an empty optional means the host wasn't found, and a held error means
    // that no command could be made for it. Only after both checks is the text read with `**line`.
    if (!line) {
        cx.emit(SshNotice::failure("Copy failed: host not found"));
        return;
    }
    if (!*line) {
        cx.emit(SshNotice::failure("Copy failed: " + line->error().chain()));
        return;
    }
    ws.copy_with_feedback("ssh-cmd", **line, cx);
    cx.emit(SshNotice::done("Copied ssh command"));
}

}  // namespace kelmo::app
