// Sheet bodies and submits of the kinds the workspace draws itself; the
// organisation, two-factor, tunnel, SFTP, identity, key and close-file sheets
// come from their pages first. Confirmations (delete, sign out) have no body.
#include "app/ssh/account/sign_out_sheet.h"
#include "app/ssh/account/two_factor_sheet.h"
#include "app/ssh/hosts/ssh_config_import.h"
#include "app/ssh/known_hosts/known_hosts_page.h"
#include "app/ssh/org/org_sheets.h"
#include "app/ssh/sftp/sftp_sheets.h"
#include "app/ssh/snippets/snippets_page.h"
#include "app/ssh/ssh_workspace.h"
#include "app/ssh/terminal/connect_palette.h"
#include "app/ssh/keychain/identity_sheet.h"
#include "app/ssh/tunnels/tunnels_page.h"
#include "app/ssh/viewer/file_viewer.h"
#include "gui/context.h"

namespace kelmo::app {

// The sheet to draw is passed in because a fading one comes from closing_sheet, when the sheet
// member is already empty.
std::optional<gui::AnyElement> SshWorkspace::render_sheet_body(const OpenSheet& open, gui::Window& window,
                                                               gui::Context<SshWorkspace>& cx) {
    switch (open.kind) {
        case SshSheet::ConnectionPicker: return render_connect_palette_body(*this, window, cx);
        case SshSheet::NewGroup: return render_new_group_body(window, cx);
        case SshSheet::Snippet: return render_snippet_sheet_body(*this, window, cx);
        case SshSheet::RunSnippet: return render_run_snippet_body(*this, open, cx);
        case SshSheet::ImportKnownHosts: return render_known_hosts_import_body(*this, cx);
        case SshSheet::ImportSshConfig: return render_ssh_config_import_body(*this, cx);
        // The caller then leaves the body unset and the card shows only its title, subtitle and
        // footer.
        default: return std::nullopt;
    }
}

// Walks the items until the id matches and returns the stored text as it is, even when blank; an
// unknown id gives none.
std::optional<std::string> SshWorkspace::item_label(const vault::Uuid& id) const {
    for (const auto& [item_id, item] : items) {
        if (item_id != id) continue;
        return std::visit(
            [](const auto& v) -> std::string {
                // The field is picked at compile time for each item type, label before name before
                // host. A new item type with none of the three does not compile.
                if constexpr (requires { v.label; }) {
                    return v.label;
                } else if constexpr (requires { v.name; }) {
                    return v.name;
                } else {
                    return v.host;
                }
            },
            item.item);
    }
    return std::nullopt;
}

// Offers the open sheet to each page in turn; the first that returns true ends the search, so the
// switch sees only kinds no page took. A sheet must be open, which submit_sheet checks before
// calling, since sheet is dereferenced here.
bool SshWorkspace::submit_page_sheet(gui::Window& window, gui::Context<SshWorkspace>& cx) {
    if (submit_org_sheet(*this, window, cx)) return true;
    if (submit_two_factor_sheet(*this, window, cx)) return true;
    if (submit_tunnel_sheet(*this, window, cx)) return true;
    if (submit_sftp_sheet(*this, window, cx)) return true;
    if (submit_identity_sheet(*this, window, cx)) return true;
    if (submit_close_file_sheet(*this, window, cx)) return true;
    switch (sheet->kind) {
        case SshSheet::ConnectionPicker: connect_selected(window, cx); return true;
        case SshSheet::GenerateKey:
        case SshSheet::ImportKey: return submit_key_sheet(window, cx);
        case SshSheet::NewGroup: return submit_new_group(window, cx);
        case SshSheet::Snippet: return submit_snippet_sheet(*this, window, cx);
        case SshSheet::ImportKnownHosts: return submit_known_hosts_import(*this, window, cx);
        case SshSheet::SignOut: submit_sign_out_sheet(*this, window, cx); return true;
        case SshSheet::ImportSshConfig: return submit_ssh_config_import(*this, window, cx);
        case SshSheet::DeleteItem: {
            // Without an item there is nothing to delete, and the submit counts as handled.
            if (!sheet->item) return true;
            // The id and the name are copied first: close_sheet moves the sheet away, and the name
            // is looked up while the host is still listed.
            const vault::Uuid id = *sheet->item;
            const std::string label = host_display_name(id).value_or("");
            // The selection must not go on naming a host that is being deleted.
            if (selected_host == id) selected_host.reset();
            // The editor's copy of a deleted host is dropped unsaved: a later commit would store it again.
            if (host_draft && host_draft->host_id == id) {
                closed_editor_draft = std::move(host_draft);
                // Moving from an optional leaves it engaged, so it has to be emptied explicitly.
                host_draft.reset();
                ++edit_generation;
            }
            close_sheet(window, cx);
            // The task captures its own copy of the id and does not depend on the sheet, which is
            // closed by now.
            run_vault_task("Delete", "Deleted " + label, [id](vault::Vault& v) { return v.delete_item_blocking(id); },
                           cx);
            return true;
        }
        default: return false;
    }
}

}  // namespace kelmo::app
