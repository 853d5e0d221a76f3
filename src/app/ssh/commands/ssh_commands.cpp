#include "app/ssh/commands/ssh_commands.h"

#include <algorithm>
#include <variant>

#include "app/ssh/account/account_sync.h"
#include "app/kit/host_icon_name.h"
#include "app/ssh/org/org_loading.h"
#include "app/ssh/org/org_sheets.h"
#include "app/ssh/org/org_state.h"
#include "app/ssh/hosts/host_rows.h"
#include "app/ssh/snippets/snippets_page.h"
#include "app/ssh/ssh_workspace.h"
#include "app/ssh/tunnels/tunnel_sheet.h"
#include "app/ssh/tunnels/tunnel_engine.h"
#include "app/ssh/tunnels/tunnel_run.h"
#include "core/whitespace.h"
#include "gui/context.h"

namespace kelmo::app {

namespace {

namespace sp = ssh_palette;
using Cx = gui::Context<SshWorkspace>;

bool unlocked(const SshWorkspace& ws) { return std::holds_alternative<vault::StatusUnlocked>(ws.vault_status); }

sp::Id id_of(const vault::Uuid& id) { return id.bytes; }
vault::Uuid uuid_of(const sp::Id& id) {
    vault::Uuid u;
    u.bytes = id;
    return u;
}

// Hosts connected before come first, the latest first; the rest keep the vault's order.
std::vector<sp::HostEntry> host_entries(const SshWorkspace& ws) {
    struct Row {
        sp::HostEntry entry;
        std::optional<UtcTime> last;
    };
    std::vector<Row> rows;
    for (const auto& [id, item] : ws.items) {
        const auto* host = std::get_if<vault::Host>(&item.item);
        if (!host) continue;
        Row r;
        r.entry.name = core::trim_whitespace(host->label).empty() ? host->address : host->label;
        r.entry.detail = host_target_label(*host);
        r.entry.icon = std::string(host_icon_name(host->icon, host->os));
        r.entry.id = id_of(id);
        if (auto it = ws.prefs.last_connected.find(id); it != ws.prefs.last_connected.end()) r.last = it->second;
        rows.push_back(std::move(r));
    }
    std::stable_sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) {
        if (a.last && b.last) return *a.last > *b.last;
        return a.last.has_value() && !b.last.has_value();
    });
    std::vector<sp::HostEntry> out;
    for (auto& r : rows) out.push_back(std::move(r.entry));
    return out;
}

// The host list with nothing hiding it; the open editor is committed first.
void go_to_host_list(SshWorkspace& ws, Cx& cx) {
    if (ws.view == SshView::Hosts) return;
    ws.save_host_editor(cx);
    ws.view = SshView::Hosts;
    ws.set_field_text(SshField::HostFilter, "", cx);
    ws.dropdown.reset();
    ws.host_menu.reset();
}

}  // namespace

std::vector<SshPaletteItem> ssh_command_entries(const SshWorkspace& ws) {
    std::vector<SshPaletteItem> out;
    if (!unlocked(ws)) return out;
    out.emplace_back(sp::NewConnection{});
    out.emplace_back(sp::NewHost{});
    for (auto& h : host_entries(ws)) out.emplace_back(std::move(h));
    for (std::uint8_t v = 0; v <= static_cast<std::uint8_t>(SshView::Audit); ++v) out.emplace_back(sp::ViewEntry{v});
    for (const auto& [id, item] : ws.items)
        if (const auto* s = std::get_if<vault::Snippet>(&item.item)) out.emplace_back(sp::SnippetEntry{s->label, id_of(id)});
    // Running: a run that is starting or forwarding, not one that ended.
    for (const auto& [id, item] : ws.items) {
        if (const auto* f = std::get_if<vault::PortForward>(&item.item)) {
            const TunnelRun* run = find_tunnel_run(ws, id);
            out.emplace_back(sp::TunnelEntry{f->label, id_of(id), run && is_live(run->status)});
        }
    }
    out.emplace_back(sp::GenerateKey{});
    out.emplace_back(sp::NewSnippet{});
    out.emplace_back(sp::NewTunnel{});
    out.emplace_back(sp::ImportSshConfig{});
    out.emplace_back(sp::InviteMember{});
    out.emplace_back(sp::JoinOrganization{});
    out.emplace_back(sp::SyncVault{});
    out.emplace_back(sp::LockVault{});
    return out;
}

void run_ssh_command(SshWorkspace& ws, const SshPaletteItem& command, gui::Window& window, Cx& cx) {
    std::visit(
        [&](const auto& c) {
            using T = std::decay_t<decltype(c)>;
            if constexpr (std::is_same_v<T, sp::ViewEntry>) {
                if (c.view <= static_cast<std::uint8_t>(SshView::Audit)) ws.show_view(static_cast<SshView>(c.view), cx);
            } else if constexpr (std::is_same_v<T, sp::HostEntry>) {
                ws.connect_host(uuid_of(c.id), false, std::nullopt, window, cx);
            } else if constexpr (std::is_same_v<T, sp::SnippetEntry>) {
                const TerminalTab* tab = ws.active_tab ? ws.find_tab(*ws.active_tab) : nullptr;
                if (tab && tab->status.kind == TabStatus::Kind::Connected && ws.view == SshView::Terminal)
                    ws.send_snippet_to_terminal(uuid_of(c.id), window, cx);
                else
                    ws.open_sheet(OpenSheet(SshSheet::RunSnippet, uuid_of(c.id)), window, cx);
            } else if constexpr (std::is_same_v<T, sp::TunnelEntry>) {
                if (c.running) stop_tunnel(ws, uuid_of(c.id), cx);
                else launch_tunnel(ws, uuid_of(c.id), cx);
            } else if constexpr (std::is_same_v<T, sp::NewConnection>) {
                if (unlocked(ws)) ws.new_connection(window, cx);
            } else if constexpr (std::is_same_v<T, sp::NewHost>) {
                go_to_host_list(ws, cx);
                ws.new_host(window, cx);
            } else if constexpr (std::is_same_v<T, sp::GenerateKey>) {
                ws.show_view(SshView::Keychain, cx);
                ws.open_sheet(OpenSheet(SshSheet::GenerateKey), window, cx);
            } else if constexpr (std::is_same_v<T, sp::NewSnippet>) {
                ws.show_view(SshView::Snippets, cx);
                // Through the page's own opener: the form starts empty, not with the last snippet's texts.
                open_snippet_sheet(ws, std::nullopt, window, cx);
            } else if constexpr (std::is_same_v<T, sp::NewTunnel>) {
                ws.show_view(SshView::Forwarding, cx);
                // A new local tunnel: empty texts, no host, not started on unlock.
                open_tunnel_sheet(ws, std::nullopt, window, cx);
            } else if constexpr (std::is_same_v<T, sp::ImportSshConfig>) {
                go_to_host_list(ws, cx);
                ws.import_ssh_config_hosts(window, cx);
            } else if constexpr (std::is_same_v<T, sp::InviteMember>) {
                ws.show_view(SshView::Members, cx);
                // Without a chosen organisation there is nobody to invite to.
                if (const OrgState* org = find_org_state(ws); org && org->selected) {
                    org_state(ws).invite_role = vault::OrgRole::Member;
                    open_org_sheet(ws, OpenSheet{SshSheet::Invite}, window, cx);
                }
            } else if constexpr (std::is_same_v<T, sp::JoinOrganization>) {
                ws.show_view(SshView::Members, cx);
                open_org_sheet(ws, OpenSheet(SshSheet::JoinOrganization), window, cx);
            } else if constexpr (std::is_same_v<T, sp::SyncVault>) {
                sync_vault(ws, true, cx);
            } else if constexpr (std::is_same_v<T, sp::LockVault>) {
                if (ws.vault && unlocked(ws)) ws.vault->lock();
                ws.reload_from_vault();
            }
        },
        command);
    cx.notify();
}

}  // namespace kelmo::app
