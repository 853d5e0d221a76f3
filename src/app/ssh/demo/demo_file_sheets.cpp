/*
 * Opens one sheet of the SSH workspace by name and first puts in place the state that sheet works
 * on. The tunnel and delete-item names take their ids from the seeded demo vault, so they do
 * nothing until a seed is there. The SFTP names go through one helper that makes sure a browser
 * exists and shows the SFTP page, then set the selection before opening their sheet.
 */
#include "app/ssh/demo/demo_file_sheets.h"

#include <chrono>

#include "app/ssh/known_hosts/known_hosts_page.h"
#include "app/ssh/sftp/sftp_browser.h"
#include "app/ssh/sftp/sftp_sheets.h"
#include "app/ssh/ssh_workspace.h"
#include "app/ssh/tunnels/tunnel_sheet.h"
#include "gui/context.h"
#include "ssh/sftp/sftp_entry.h"

namespace kelmo::app {

namespace {

// The sample listing, as KELMO_SSH_VIEW=sftp shows it, when no browser is open yet.
SftpBrowser& demo_browser(SshWorkspace& ws) {
    // An open browser is kept with its path and selection; only a missing one is filled with the
    // sample listing, on tab 0 when no terminal tab exists.
    if (!ws.sftp) {
        const std::uint64_t tab = ws.terminal_tabs.empty() ? 0 : ws.terminal_tabs.front().id;
        ws.sftp.emplace(tab, "api-1");
        demo_sftp_listing(*ws.sftp, tab, std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now()));
    }
    ws.view = SshView::Sftp;
    return *ws.sftp;
}

}  // namespace

void open_demo_file_sheet(SshWorkspace& ws, std::string_view name, gui::Window& window, gui::Context<SshWorkspace>& cx) {
    if (name == "forward") {
        open_tunnel_sheet(ws, std::nullopt, window, cx);
    } else if ((name == "forward_edit" || name == "forward_hosts") && ws.demo_seed) {
        open_tunnel_sheet(ws, ws.demo_seed->postgres_forward, window, cx);
        // Both names edit the same tunnel; this one also opens the host dropdown.
        if (name == "forward_hosts") {
            ws.dropdown = SshDropdown(SshDropdownKind::ForwardHost);
            ++ws.dropdown_open_count;
        }
    } else if (name == "import_config") {
        ws.import_ssh_config_hosts(window, cx);
    } else if (name == "import_known_hosts") {
        start_known_hosts_import(ws, known_hosts_path(), window, cx);
    } else if (name == "sftp_new_folder") {
        demo_browser(ws);
        open_sftp_name_sheet(ws, std::nullopt, window, cx);
    } else if (name == "sftp_rename") {
        SftpBrowser& b = demo_browser(ws);
        b.selected = {"nginx.conf"};
        open_sftp_name_sheet(ws, ssh::join_remote_path(b.path, "nginx.conf"), window, cx);
    } else if (name == "sftp_delete" || name == "sftp_delete_one") {
        SftpBrowser& b = demo_browser(ws);
        // One name forces a single folder, the other keeps an existing selection and falls back to
        // three files. The sheet is handed no names, so the selection must be set before it opens.
        if (name == "sftp_delete_one") b.selected = {"backups"};
        else if (b.selected.empty()) b.selected = {"deploy.sh", "nginx.conf", "release-2026.12.03.tar.gz"};
        open_sftp_delete_sheet(ws, window, cx);
    } else if (name == "delete_item" && ws.demo_seed) {
        ws.open_sheet(OpenSheet{SshSheet::DeleteItem, ws.demo_seed->db_primary}, window, cx);
    }
}

}  // namespace kelmo::app
