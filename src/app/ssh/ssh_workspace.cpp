#include "app/ssh/ssh_workspace.h"

#include <algorithm>
#include <map>

#include "app/ssh/terminal/terminal_focus_request.h"
#include "app/ssh/tunnels/tunnel_engine.h"

#include "app/records/demo_folder.h"
#include "app/ssh/account/account_forms.h"
#include "app/ssh/account/account_sync.h"
#include "app/records/env_overrides.h"
#include "gui/context.h"
#include "gui/div.h"
#include "platform/data_dir.h"

namespace kelmo::app {
namespace {

// The join field's example is an invite link of the built-in cloud service.
constexpr std::string_view kInviteLinkTail = "/invite/\u2026";
constexpr auto kInviteLinkExample = [] {
    std::array<char, kCloudServerUrl.size() + kInviteLinkTail.size() + 1> text{};
    std::ranges::copy(kCloudServerUrl, text.begin());
    std::ranges::copy(kInviteLinkTail, text.begin() + static_cast<std::ptrdiff_t>(kCloudServerUrl.size()));
    return text;
}();

constexpr std::array<SshFieldSpec, kSshFieldCount> kFields{{
    {"Filter\u2026"},
    {"Connect to\u2026"},
    {"Ada Lovelace"},
    {"ada@example.com"},
    {"Master password", true},
    {"Repeat master password", true},
    {"https://vault.example.com"},
    {"123456", false, true},
    {"Master password", true},
    {"ZRN1-XXXX-XXXX-\u2026", false, true},
    {"New master password", true},
    {"prod-web-1"},
    {"10.0.0.12 or web.example.com"},
    {"22"},
    {"root"},
    {"Stored encrypted", true},
    {"LANG=en_US.UTF-8, EDITOR=vim"},
    {"30"},
    {"prod, web"},
    {"Anything worth remembering", false, false, true},
    {"laptop-ed25519"},
    {"-----BEGIN OPENSSH PRIVATE KEY-----", false, true, true},
    {"Optional", true},
    {"Deploy user"},
    {"deploy"},
    {"Optional", true},
    {"Tail nginx errors"},
    {"sudo tail -f /var/log/nginx/error.log", false, true, true},
    {"nginx, logs"},
    {"Postgres"},
    {"127.0.0.1"},
    {"5432"},
    {"localhost"},
    {"5432"},
    {"ada@example.com"},
    {kInviteLinkExample.data()},
    {"Name"},
    {"Production on-call"},
    {"deploy, ubuntu", false, true},
    {"*.prod.example.com, 10.0.*", false, true},
    {"8"},
    {"123456", false, true},
    {"Answer"},
    {"Answer"},
    {"Answer"},
    {"Answer"},
    {"/path/to/folder or file", false, true},
}};

// The process's vault handles, one per data folder, shared by every window
// (popouts too) and its agent handling: one folder, one writer in the process.
struct ProcessVaults {
    std::map<std::filesystem::path, std::shared_ptr<vault::Vault>> by_folder;
};

Result<std::shared_ptr<vault::Vault>> open_shared_vault(gui::App& app, const std::filesystem::path& dir) {
    if (!app.has_global<ProcessVaults>()) app.set_global(ProcessVaults{});
    auto& held = app.global<ProcessVaults>().by_folder;
    if (auto it = held.find(dir); it != held.end()) return it->second;
    auto opened = vault::Vault::open(dir);
    if (!opened) return opened.error();
    return held.emplace(dir, std::make_shared<vault::Vault>(std::move(*opened))).first->second;
}

struct ViewName {
    std::string_view name;
    SshView view;
};
constexpr std::array<ViewName, 14> kViewNames{{
    {"hosts", SshView::Hosts},         {"terminal", SshView::Terminal},  {"keychain", SshView::Keychain},
    {"snippets", SshView::Snippets},   {"forwarding", SshView::Forwarding}, {"known_hosts", SshView::KnownHosts},
    {"sftp", SshView::Sftp},           {"org", SshView::Members},         {"members", SshView::Members},
    {"vaults", SshView::Vaults},       {"policies", SshView::Policies},   {"ca", SshView::Authority},
    {"authority", SshView::Authority}, {"audit", SshView::Audit},
}};
constexpr std::array<std::string_view, 12> kTitles{
    "Hosts", "Terminal", "Keychain", "Snippets", "Port forwarding", "Known hosts", "SFTP", "Members", "Vaults",
    "Access policies", "Certificate authority", "Audit log"};

}  // namespace

const SshFieldSpec& ssh_field_spec(SshField field) { return kFields.at(static_cast<std::size_t>(field)); }

std::optional<SshView> parse_ssh_view(std::string_view name) {
    for (const auto& v : kViewNames)
        if (v.name == name) return v.view;
    return std::nullopt;
}

std::string_view ssh_view_title(SshView view) { return kTitles.at(static_cast<std::size_t>(view)); }

SshWorkspace SshWorkspace::create(gui::Window& window, gui::Context<SshWorkspace>& cx) {
    SshWorkspace s;
    s.demo = env_is("KELMO_SSH_DEMO", "1");
    if (s.demo) s.demo_folder = DemoFolder::create();
    s.data_directory = s.demo ? s.demo_folder->path() : platform::data_dir();
    s.prefs_path = ssh_prefs_path();
    std::optional<std::string> open_failure;
    if (auto opened = s.demo ? open_demo_vault(s.demo_folder) : open_shared_vault(cx.app(), s.data_directory))
        s.vault = std::move(*opened);
    else
        open_failure = "Opening the vault failed: " + opened.error().chain();
    s.prefs = load_ssh_prefs(s.prefs_path);
    for (std::size_t i = 0; i < kSshFieldCount; ++i) {
        const SshFieldSpec& spec = kFields[i];
        s.inputs[i] = cx.new_entity<ui::input::KelmoInput>([&](ui::input::KelmoInput::Cx& icx) {
            ui::input::KelmoInput in(spec.placeholder, window, icx);
            in.bare = true;
            in.monospace = spec.monospace;
            in.set_masked(spec.masked);
            in.set_multi_line(spec.multi_line);
            // Inputs follow each other with Tab in the order they are drawn (a sheet's stay inside
            // its card); a multi-line one keeps Tab for its text.
            if (!spec.multi_line) in.tab_stop = 0;
            return in;
        });
    }
    if (auto v = env_value("KELMO_SSH_VIEW")) s.view = parse_ssh_view(*v).value_or(SshView::Hosts);
    s.focus_handle = gui::FocusHandle::create();
    s.last_activity = cx.app().now();
    s.sheet_focus = gui::FocusHandle::create();
    if (s.vault) s.vault_status = s.vault->status();
    s.startup_notice = std::move(open_failure);
    // Demo mode is ready once its vault is seeded (apply_startup_view starts that); otherwise at once.
    s.ready = !s.demo;
    s.reload_from_vault();
    s.subscribe_inputs(window, cx);
    // The account's sync marks are read by the settings window before the SSH mode is shown.
    (void)account_state(s);
    std::visit(
        [&](const auto& st) {
            if constexpr (requires { st.server_url; })
                if (st.server_url) s.account_server = *st.server_url;
        },
        s.vault_status);
    return s;
}

namespace {

// The page the last frame showed: entering the terminal page gives the active terminal the keys.
struct ShownView {
    std::optional<SshView> view;
};

}  // namespace

gui::AnyElement SshWorkspace::render(gui::Window& window, gui::Context<SshWorkspace>& cx) {
    auto& refocus = extras.get<TerminalFocusRequest>();
    if (auto& shown = extras.get<ShownView>(); shown.view != view || refocus.pending) {
        shown.view = view;
        refocus.pending = false;
        if (view == SshView::Terminal) focus_active_terminal(window, cx);
    }
    auto root = gui::div().id("ssh-workspace").size_full().relative_pos().track_focus(focus_handle);
    // Any key or press on the workspace counts as activity for the auto-lock.
    auto renew = [weak = cx.weak_entity()](gui::App&) {
        (void)weak.update([](SshWorkspace& ws, gui::Context<SshWorkspace>& c) { ws.last_activity = c.app().now(); });
    };
    root.capture_key_down([renew](const gui::KeyDownEvent&, gui::Window&, gui::App& app) { renew(app); });
    for (auto button : {gui::MouseButton::Left, gui::MouseButton::Right, gui::MouseButton::Middle})
        root.capture_mouse_down(button, [renew](const gui::MouseDownEvent&, gui::Window&, gui::App& app) { renew(app); });
    root.child(render_page(window, cx));
    if (!sheets_drawn_by_host)
        if (auto sheets = render_session_sheets(window, cx)) root.child(std::move(*sheets));
    return root;
}

}  // namespace kelmo::app
