// Demo mode: seed the private demo vault once, then put the workspace into
// the state the start-up switches ask for.
#include <chrono>
#include <cstdint>

#include "app/ssh/demo/demo_server_seed.h"
#include "app/ssh/demo/demo_steps.h"
#include "app/ssh/demo/demo_switches.h"
#include "app/ssh/org/org_loading.h"
#include "app/ssh/org/org_sheets.h"
#include "app/ssh/sftp/sftp_operations.h"
#include "app/ssh/sftp/sftp_transfers.h"
#include "app/ssh/ssh_workspace.h"
#include "app/ssh/tasks/standing_tasks.h"
#include "app/ssh/tasks/unlock_follow_up.h"
#include "app/ssh/tunnels/tunnel_engine.h"
#include "app/ssh/tunnels/tunnel_sheet.h"
#include "app/ssh/viewer/file_viewer.h"
#include "app/records/env_overrides.h"
#include "core/blocking.h"
#include "core/sleep.h"
#include "core/whitespace.h"
#include "gui/async_app.h"
#include "gui/context.h"

namespace kelmo::app {

namespace {

using namespace std::chrono_literals;

// The demo's close step: with a browser, every file viewer tab closes, in order.
void close_demo_file_tabs(SshWorkspace& ws, gui::Context<SshWorkspace>& cx) {
    if (!ws.sftp) return;
    std::vector<std::uint64_t> ids;
    if (const FileViewerState* files = find_file_viewer(ws))
        for (const FileTab& t : files->tabs) ids.push_back(t.id);
    for (std::uint64_t id : ids) close_file_tab(ws, id, cx);
}

// The SFTP view of the demo: the sample listing on the first sample tab, its files opened, edited and closed
// as the switches ask, and two sample transfers.
void apply_demo_sftp(SshWorkspace& ws, gui::Window& window, gui::Context<SshWorkspace>& cx) {
    const std::uint64_t tab = ws.terminal_tabs.empty() ? 0 : ws.terminal_tabs.front().id;
    ws.sftp.emplace(tab, "api-1");
    demo_sftp_listing(*ws.sftp, tab, std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now()));
    if (!ws.sftp->error) ws.sftp->selected = {"deploy.sh", "nginx.conf", "release-2026.12.03.tar.gz"};
    if (auto names = env_value("KELMO_SFTP_OPEN")) {
        std::size_t start = 0;
        while (start <= names->size()) {
            const std::size_t comma = std::min(names->find(',', start), names->size());
            const std::string name = names->substr(start, comma - start);
            // A folder is no file: a viewer tab for it would show a text the folder doesn't hold.
            for (const auto& e : ws.sftp->entries)
                if (e.name == name && !e.is_dir) open_file_tab(ws, e, cx);
            start = comma + 1;
        }
        if (!ws.sftp->error) {
            ws.sftp->selected.clear();
            if (const FileViewerState* files = find_file_viewer(ws); files && !files->tabs.empty())
                ws.sftp->selected = {files->tabs.back().name};
        }
    }
    if (auto at = env_value("KELMO_SFTP_CLOSE_AT")) {
        if (auto delay = sftp_close_delay(*at)) {
            cx.app().post_after(*delay, [weak = cx.weak_entity()](gui::App&) {
                (void)weak.update([](SshWorkspace& w, gui::Context<SshWorkspace>& c) { close_demo_file_tabs(w, c); });
            });
        }
    }
    if (env_value("KELMO_SFTP_EDIT") && !ws.sftp->error) {
        if (const FileViewerState* files = find_file_viewer(ws); files && !files->tabs.empty()) {
            const FileTab& last = files->tabs.back();
            if (last.content.editor)
                last.content.editor->update([](code_editor::CodeEditor& e, gui::Context<code_editor::CodeEditor>& c) {
                    e.demo_edit();
                    c.notify();
                });
        }
    }
    const auto now = std::chrono::steady_clock::now();
    SftpTransfer download;
    download.id = 1;
    download.name = "release-2026.12.03.tar.gz";
    download.started = now - 8s;
    download.done = 31'400'000;
    download.total = 48'302'112;
    SftpTransfer upload;
    upload.id = 2;
    upload.name = "3 items";
    upload.upload = true;
    upload.remote_dir = "/home/deploy";
    upload.started = now;
    upload.done = upload.total = 2'048'000;
    upload.finished = true;
    SftpTransferList& list = sftp_transfer_list(ws, cx);
    list.append(std::move(download));
    list.append(std::move(upload));
    ws.show_view(SshView::Sftp, cx);
    if (auto path = env_value("KELMO_SFTP_PATH")) {
        open_sftp_path_input(ws, window, cx);
        ws.set_field_text(SshField::SftpPath, *path, cx);
    }
}

// KELMO_SSH_TRUST: waits up to five seconds for the local host's key question, then has the next frame trust it.
core::Task<> poll_demo_trust(gui::WeakEntity<SshWorkspace> self) {
    for (int i = 0; i < 50; ++i) {
        co_await core::sleep_for(100ms);
        const std::optional<bool> asked = self.update(demo_trust_step);
        if (!asked || *asked) co_return;
    }
}

}  // namespace

void SshWorkspace::apply_startup_view(gui::Context<SshWorkspace>& cx) {
    // Once, for the window that owns the start-up: in Kubernetes mode too the vault stays watched, synced and
    // locked when idle. A popout starts none, so it never locks the shared vault behind the user's back.
    start_standing_tasks(*this, cx);
    // A vault already unlocked (opened by another window) is followed as if it had just been unlocked.
    follow_vault_unlock(*this, cx);
    if (!demo) return;
    // The onboarding start seeds nothing: the SSH side opens without an account.
    if (env_value("KELMO_SSH_VIEW") == std::optional<std::string>("onboarding")) {
        ready = true;
        return;
    }
    if (!vault) {
        cx.emit(SshNotice::failure("Seeding the demo failed: the vault isn't open"));
        ready = true;
        return;
    }
    auto handle = vault;
    auto connect = env_value("KELMO_SSH_CONNECT");
    std::optional<std::string> server;
    // Taken as given: the vault client trims and checks the address and names what is wrong with it.
    if (auto s = env_value("KELMO_SSH_SERVER"); s && !core::trim_whitespace(*s).empty()) server = *s;
    cx.spawn([handle, connect, server](gui::WeakEntity<SshWorkspace> self, gui::AsyncApp) -> core::Task<> {
        const auto now = std::chrono::time_point_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now());
        auto work = core::spawn_blocking([handle, connect, server, now] {
            if (!server) return seed_demo_vault_blocking(*handle, connect, now);
            // A real account on a real server: never a password anyone else knows, so it is neither shown nor
            // logged. The run's vault is signed in already and demo mode never locks it for inactivity.
            const std::string password = random_demo_password();
            return seed_demo_server_account_blocking(*handle, *server, password, connect, now);
        });
        Result<DemoSeed> seeded = Error("the task was cancelled");
        try {
            seeded = co_await std::move(work);
        } catch (...) {
            // A seeding that ended without a result is still told, and the window still becomes ready.
        }
        (void)self.update([&](SshWorkspace& ws, gui::Context<SshWorkspace>& c) {
            if (ws.vault) ws.vault_status = ws.vault->status();
            reload_and_follow(ws, c);
            if (!seeded) {
                c.emit(SshNotice::failure("Seeding the demo failed: " + seeded.error().chain()));
                ws.ready = true;
                c.notify();
                return;
            }
            // Connected before: api-1 minutes ago, bastion hours ago, db-primary the day before.
            const auto at = std::chrono::time_point_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now());
            if (!seeded->hosts.empty()) ws.prefs.last_connected[seeded->hosts.front()] = at - 240s;
            ws.prefs.last_connected[seeded->bastion] = at - 7200s;
            ws.prefs.last_connected[seeded->db_primary] = at - 24h;
            ws.demo_seed = *seeded;
            // Lists loaded while the seed ran lack what it wrote last (the policies among them).
            reload_organizations(ws, c);
            c.app().post_after(250ms, [weak = c.weak_entity()](gui::App&) {
                (void)weak.update([](SshWorkspace& w, gui::Context<SshWorkspace>& c2) {
                    w.demo_state_pending = true;
                    c2.notify();
                });
            });
            c.notify();
        });
    }).detach();
}

void SshWorkspace::apply_demo_state(gui::Window& window, gui::Context<SshWorkspace>& cx) {
    if (demo_trust_pending) {
        demo_trust_pending = false;
        trust_host_key(true, window, cx);
    }
    if (!demo_state_pending) return;
    demo_state_pending = false;
    if (!demo_seed) return;
    // The sample sessions open on the terminal page; a switch below may show another.
    preset_demo_tunnel_run(*this, demo_seed->postgres_forward);
    open_demo_sessions(window, cx);
    for (const auto& [id, item] : items) {
        const auto* h = std::get_if<vault::Host>(&item.item);
        if (!h || h->label != "local-sshd") continue;
        (void)connect_host(id, false, std::nullopt, window, cx);
        if (env_value("KELMO_SSH_TRUST") == std::optional<std::string>("1"))
            demo_trust_poll = cx.spawn([](gui::WeakEntity<SshWorkspace> self, gui::AsyncApp) { return poll_demo_trust(std::move(self)); });
        break;
    }
    const std::string v = env_value("KELMO_SSH_VIEW").value_or("");
    if (v == "sftp") {
        apply_demo_sftp(*this, window, cx);
    } else if (v == "unlock") {
        if (vault && std::holds_alternative<vault::StatusUnlocked>(vault->status())) vault->lock();
        reload_from_vault();
    } else if (v == "editor") {
        // From another page: the host editor committed, the page's transient state reset and the search
        // emptied, as every page change does.
        show_view(SshView::Hosts, cx);
        select_host(demo_seed->db_primary, cx);
    } else if (v == "hostkey" || v == "hostkey_changed") {
        queue_demo_host_key(v == "hostkey_changed", cx);
    } else {
        const SshView page = parse_ssh_view(v).value_or(SshView::Hosts);
        show_view(page, cx);
        if (page == SshView::Hosts && !demo_seed->hosts.empty()) selected_host = demo_seed->hosts.front();
    }
    if (auto modal = env_value("KELMO_SSH_MODAL")) {
        static constexpr std::pair<std::string_view, SshSheet> kModals[] = {
            {"join", SshSheet::JoinOrganization}, {"picker", SshSheet::ConnectionPicker},
            {"invite", SshSheet::Invite},         {"snippet", SshSheet::Snippet},
            {"generate", SshSheet::GenerateKey},  {"import_key", SshSheet::ImportKey},
        };
        for (const auto& [name, kind] : kModals)
            if (*modal == name) open_org_sheet(*this, OpenSheet{kind}, window, cx);
        if (*modal == "totp") {
            // A sample secret, as the service would issue one for the demo account.
            static constexpr std::string_view kSecret = "MRQT6ZAW4NLUCKOE";
            std::string email;
            if (const auto* u = std::get_if<vault::StatusUnlocked>(&vault_status)) email = u->email;
            open_sheet(OpenSheet{SshSheet::TwoFactorSetup,
                                 TotpSubject{"otpauth://totp/Kelmo:" + email + "?secret=" + std::string(kSecret) +
                                                 "&issuer=Kelmo",
                                             std::string(kSecret)}},
                       window, cx);
        }
        if (*modal == "invite_created") open_demo_org_sheet(*this, SshSheet::InviteCreated, window, cx);
        if (*modal == "confirm_member") open_demo_org_sheet(*this, SshSheet::ConfirmMember, window, cx);
        if (*modal == "forward") open_tunnel_sheet(*this, std::nullopt, window, cx);
    }
    if (env_is("KELMO_SSH_DROPDOWN", "vaults")) {
        dropdown = SshDropdown{SshDropdownKind::VaultPicker};
        ++dropdown_open_count;
    }
    // The demo start-up's last step, a moment after the state is in place: `ready` is the onboarding flag, so only
    // from now on may the account onboarding show (and a snapshot be taken).
    cx.app().post_after(400ms, [weak = cx.weak_entity()](gui::App&) {
        (void)weak.update([](SshWorkspace& w, gui::Context<SshWorkspace>& c) {
            w.ready = true;
            c.notify();
        });
    });
    cx.notify();
}

}  // namespace kelmo::app
