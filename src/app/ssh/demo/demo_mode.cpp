// Demo mode: seed the private demo vault once, then put the workspace into
// the state the start-up switches ask for.
#include <chrono>

#include "app/ssh/demo/demo_file_sheets.h"
#include "app/ssh/demo/demo_server_seed.h"
#include "app/ssh/org/org_loading.h"
#include "app/ssh/org/org_sheets.h"
#include "app/ssh/ssh_workspace.h"
#include "app/ssh/tunnels/tunnel_engine.h"
#include "app/ssh/viewer/file_viewer.h"
#include "app/workspace/env_overrides.h"
#include "core/blocking.h"
#include "core/log.h"
#include "core/whitespace.h"
#include "gui/async_app.h"
#include "gui/context.h"

namespace kelmo::app {

void SshWorkspace::start_demo(gui::Context<SshWorkspace>& cx) {
    demo_seed_pending = false;
    // The onboarding start seeds nothing: the SSH side opens without an account.
    if (env_value("KELMO_SSH_VIEW") == std::optional<std::string>("onboarding")) {
        ready = true;
        return;
    }
    if (!vault) {
        cx.emit(SshNotice{"Seeding the demo failed: the vault isn't open"});
        ready = true;
        return;
    }
    auto handle = vault;
    auto connect = env_value("KELMO_SSH_CONNECT");
    std::optional<std::string> server;
    // Taken as given: the vault client trims and checks the address and names what is wrong with it.
    if (auto s = env_value("KELMO_SSH_SERVER"); s && !core::trim_whitespace(*s).empty()) server = *s;
    demo_task = cx.spawn([handle, connect, server, from_server = server.has_value()](gui::WeakEntity<SshWorkspace> self, gui::AsyncApp) -> core::Task<> {
        const auto now = std::chrono::time_point_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now());
        auto work = core::spawn_blocking([handle, connect, server, now] {
            if (!server) return seed_demo_vault_blocking(*handle, connect, now);
            // A real account on a real server: never a password anyone else knows.
            const std::string password = random_demo_password();
            KELMO_LOG_WARN("kelmo::ssh", "demo account on {}: master password {}", *server, password);
            return seed_demo_server_account_blocking(*handle, *server, password, connect, now);
        });
        Result<DemoSeed> seeded = co_await std::move(work);
        (void)self.update([&](SshWorkspace& ws, gui::Context<SshWorkspace>& c) {
            if (seeded) {
                ws.demo_seed = *seeded;
                // Three hosts were connected to before: minutes, hours and a day ago.
                using namespace std::chrono_literals;
                const std::chrono::nanoseconds ago[] = {4min, 2h, 24h};
                for (std::size_t i = 0; i < seeded->hosts.size() && i < std::size(ago); ++i)
                    ws.prefs.last_connected[seeded->hosts[i]] = now - ago[i];
            } else {
                c.emit(SshNotice{"Seeding the demo failed: " + seeded.error().chain()});
                ws.ready = true;
            }
            if (ws.vault) ws.vault_status = ws.vault->status();
            ws.reload_from_vault();
            // The organisation pages may have asked before the account existed.
            if (from_server && seeded) load_organizations(ws, c);
            ws.demo_state_pending = true;
            c.notify();
        });
    });
}

void SshWorkspace::apply_demo_state(gui::Window& window, gui::Context<SshWorkspace>& cx) {
    demo_state_pending = false;
    const SshView first_view = view;
    open_demo_sessions(window, cx);
    view = first_view;
    if (demo_seed) preset_demo_tunnel_run(*this, demo_seed->postgres_forward);
    if (auto v = env_value("KELMO_SSH_VIEW")) {
        if (*v == "hostkey" || *v == "hostkey_changed") queue_demo_host_key(*v == "hostkey_changed", cx);
        else if (*v == "unlock" && vault) {
            vault->lock();
            reload_from_vault();
        }
        else if (auto parsed = parse_ssh_view(*v)) view = *parsed;
        if (*v == "editor") {
            if (view != SshView::Hosts) {
                save_host_editor(cx);
                view = SshView::Hosts;
                dropdown.reset();
                host_menu.reset();
                set_field_text(SshField::HostFilter, "", cx);
            }
            if (demo_seed) select_host(demo_seed->db_primary, cx);
        }
        if (*v == "sftp") {
            // The sample listing on the first sample tab, three entries selected.
            const std::uint64_t tab = terminal_tabs.empty() ? 0 : terminal_tabs.front().id;
            sftp.emplace(tab, "api-1");
            demo_sftp_listing(*sftp, tab, std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now()));
            if (!sftp->error) sftp->selected = {"deploy.sh", "nginx.conf", "release-2026.12.03.tar.gz"};
            if (auto names = env_value("KELMO_SFTP_OPEN")) {
                std::size_t start = 0;
                while (start <= names->size()) {
                    const std::size_t comma = std::min(names->find(',', start), names->size());
                    const std::string name = names->substr(start, comma - start);
                    for (const auto& e : sftp->entries)
                        if (e.name == name && !e.is_dir) open_file_tab(*this, e, cx);
                    start = comma + 1;
                }
                const FileViewerState* files = find_file_viewer(*this);
                sftp->selected.clear();
                if (files) sftp->selected = {files->tabs.back().name};
                if (files && env_value("KELMO_SFTP_EDIT")) {
                    const FileTab& last = files->tabs.back();
                    if (last.content.editor)
                        last.content.editor->update([](code_editor::CodeEditor& e, gui::Context<code_editor::CodeEditor>& c) {
                            e.demo_edit();
                            c.notify();
                        });
                }
            }
        }
    }
    if (auto modal = env_value("KELMO_SSH_MODAL")) {
        static constexpr std::pair<std::string_view, SshSheet> kModals[] = {
            {"join", SshSheet::JoinOrganization}, {"picker", SshSheet::ConnectionPicker},
            {"invite", SshSheet::Invite},         {"snippet", SshSheet::Snippet},
            {"generate", SshSheet::GenerateKey},  {"import_key", SshSheet::ImportKey},
            {"identity", SshSheet::Identity},     {"new_group", SshSheet::NewGroup},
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
        open_demo_file_sheet(*this, *modal, window, cx);
    }
    if (env_value("KELMO_SSH_DROPDOWN") == std::optional<std::string>("algorithm")) {
        dropdown = SshDropdown{SshDropdownKind::KeyAlgorithm};
        ++dropdown_open_count;
    }
    if (auto which = env_value("KELMO_SSH_DROPDOWN"); which == "vaults" || which == "snippets") {
        dropdown = SshDropdown{which == "vaults" ? SshDropdownKind::VaultPicker : SshDropdownKind::TerminalSnippets};
        ++dropdown_open_count;
    }
    if (env_value("KELMO_SSH_MENU") == std::optional<std::string>("host") && demo_seed)
        open_host_menu(demo_seed->db_primary, gui::Point{560, 180}, cx);
    if (env_value("KELMO_SSH_MENU") == std::optional<std::string>("sftp") && sftp) {
        sftp->selected = {"release-2026.12.03.tar.gz"};
        sftp->menu = std::pair<float, float>{640, 330};
    }
    ready = true;
    cx.notify();
}

}  // namespace kelmo::app
