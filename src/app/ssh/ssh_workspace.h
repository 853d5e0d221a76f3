#pragma once
// The SSH mode's view record, one per main window: the open vault and its
// status, the preferences, the form inputs by field id and the page shown.
// Built by the workspace; the pages that draw it come with their subsystems.
#include <array>
#include <chrono>
#include <deque>
#include <functional>
#include <utility>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "app/ssh/demo/demo_data.h"
#include "app/ssh/editor/host_draft.h"
#include "app/ssh/hosts/host_rows.h"
#include "app/ssh/hosts/ssh_config_import_state.h"
#include "app/ssh/known_hosts/known_hosts_import_state.h"
#include "app/ssh/modal/dropdown_kind.h"
#include "app/ssh/modal/sheet_kind.h"
#include "app/ssh/modal/sheet_spec.h"
#include "app/ssh/settings.h"
#include "app/ssh/sftp/sftp_browser.h"
#include "app/workspace/extra_state.h"
#include "app/ssh/sftp/sftp_transfers.h"
#include "app/ssh/terminal/terminal_tab.h"
#include "gui/element.h"
#include "gui/entity.h"
#include "gui/focus.h"
#include "gui/geometry.h"
#include "gui/scroll_handle.h"
#include "gui/subscription.h"
#include "ui/input/kelmo_input.h"
#include "core/task.h"
#include "core/task_set.h"
#include "vault/vault.h"

namespace kelmo::gui {
class Window;
template <class T>
class Context;
}  // namespace kelmo::gui

namespace kelmo::app {

// The form field ids, 0 to 46.
enum class SshField : std::uint8_t {
    HostFilter = 0, ConnectFilter, AccountName, AccountEmail, MasterPassword, MasterPasswordRepeat, ServerUrl,
    TotpCode, UnlockPassword, RecoveryKey, NewMasterPassword, HostLabel, HostAddress, HostPort, HostUser,
    HostPassword, HostEnv, HostKeepalive, HostTags, HostNotes, KeyName, KeyPrivate, KeyPassphrase, IdentityName,
    IdentityUser, IdentityPassword, SnippetName, SnippetCommand, SnippetTags, TunnelName, TunnelBindAddress,
    TunnelLocalPort, TunnelTargetHost, TunnelTargetPort, InviteEmail, InviteLink, ItemName, PolicyName, PolicyLogins,
    PolicyHostPatterns, PolicyLifetimeHours, TotpSetupCode, Answer1, Answer2, Answer3, Answer4, SftpPath,
};
inline constexpr std::size_t kSshFieldCount = 47;

struct SshFieldSpec {
    const char* placeholder;
    bool masked = false;
    bool monospace = false;
    bool multi_line = false;
};
const SshFieldSpec& ssh_field_spec(SshField field);

enum class SshView : std::uint8_t {
    Hosts = 0, Terminal, Keychain, Snippets, Forwarding, KnownHosts, Sftp, Members, Vaults, Policies, Authority, Audit,
};
// The names KELMO_SSH_VIEW accepts (exact, lower case).
std::optional<SshView> parse_ssh_view(std::string_view name);
std::string_view ssh_view_title(SshView view);

// A message for the user, shown by the workspace as a toast. Each says its
// kind: a failure's toast is drawn as one whatever its words.
struct SshNotice {
    std::string text;
    bool error = false;

    static SshNotice done(std::string text) { return SshNotice(std::move(text), false); }
    static SshNotice failure(std::string text) { return SshNotice(std::move(text), true); }

private:
    SshNotice(std::string t, bool e) : text(std::move(t)), error(e) {}
};

class DemoFolder;
struct SidebarGroupState;
struct SectionCount;
struct AccountState;

class SshWorkspace {
public:
    static SshWorkspace create(gui::Window& window, gui::Context<SshWorkspace>& cx);
    gui::AnyElement render(gui::Window& window, gui::Context<SshWorkspace>& cx);

    SshWorkspace(SshWorkspace&&) = default;
    SshWorkspace& operator=(SshWorkspace&&) = default;

    const gui::Entity<ui::input::KelmoInput>& input(SshField field) const {
        return inputs[static_cast<std::size_t>(field)];
    }

    // The process's one handle for the data folder (a demo folder has its own).
    std::shared_ptr<vault::Vault> vault;
    vault::VaultStatus vault_status = vault::StatusNoAccount{};
    SshPrefs prefs;
    std::optional<std::filesystem::path> prefs_path;
    std::filesystem::path data_directory;
    bool demo = false;
    // Demo mode: the workspace's own folder (the vault keeps it too, until its last write).
    std::shared_ptr<const DemoFolder> demo_folder;
    // The onboarding flag: the start-up work is done (or failed), so the account onboarding may show.
    bool ready = false;
    // Shown by the workspace once it listens ("Opening the vault failed: …").
    std::optional<std::string> startup_notice;
    std::string account_server;
    std::uint8_t account_step = 0;
    std::uint8_t account_storage = 1;
    // The account forms, the sync schedule and their tasks (app/ssh/account/).
    std::shared_ptr<AccountState> account;
    SshView view = SshView::Hosts;
    std::uint64_t next_tab_id = 1;
    std::array<gui::Entity<ui::input::KelmoInput>, kSshFieldCount> inputs;
    gui::FocusHandle focus_handle;
    std::vector<gui::Subscription> input_subscriptions;
    // The SFTP browser of one terminal tab, when open; the transfer list outlives it.
    std::optional<SftpBrowser> sftp;
    std::shared_ptr<SftpTransferList> sftp_transfers;

    // Sheets and dropdowns (app/ssh/modal/).
    std::optional<OpenSheet> sheet;
    std::optional<OpenSheet> closing_sheet;  // drawn while it fades out
    // The window's root view draws the sheets and menus over the whole window
    // (in a workspace window); a view of its own draws them over itself.
    bool sheets_drawn_by_host = false;
    gui::FocusHandle sheet_focus;
    gui::FocusHandle sheet_return_focus;  // what had the focus when the sheet opened
    gui::FocusHandle keys_above_sheets;   // the host window's palette query, drawn over the sheets
    bool confirm_attempted = false;
    std::optional<SshDropdown> dropdown;
    std::uint64_t dropdown_open_count = 0;
    struct OutsideClose {
        SshDropdown dropdown;
        std::chrono::nanoseconds at;  // the foreground clock
    };
    std::optional<OutsideClose> last_outside_close;

    void open_sheet(OpenSheet next, gui::Window& window, gui::Context<SshWorkspace>& cx);
    void close_sheet(gui::Window& window, gui::Context<SshWorkspace>& cx);
    void submit_sheet(gui::Window& window, gui::Context<SshWorkspace>& cx);
    // The open sheet's own confirmation (its page's form); true when it handled it.
    bool submit_page_sheet(gui::Window& window, gui::Context<SshWorkspace>& cx);
    SheetSpec render_sheet_content(const OpenSheet& open, gui::Window& window, gui::Context<SshWorkspace>& cx);
    // `clearance`: px at the window's bottom the card keeps free (the toasts'), 0 for none.
    gui::AnyElement render_sheet(SheetSpec spec, const std::string& id, float progress, bool interactive,
                                 gui::Context<SshWorkspace>& cx, float clearance = 0);
    // Everything above the pages, when anything is: the session or workspace
    // sheet, then the SFTP entry menu, then the host menu. `toast_lift`: the
    // toast stack's height plus its gap, 0 without toasts.
    std::optional<gui::AnyElement> render_session_sheets(gui::Window& window, gui::Context<SshWorkspace>& cx,
                                                         float toast_lift = 0);
    // The session question's sheet, else the workspace sheet with its fade.
    std::optional<gui::AnyElement> render_sheet_slot(gui::Window& window, gui::Context<SshWorkspace>& cx,
                                                     float clearance = 0);
    // Terminal prompts answer Enter and Escape before the sheet does; true when one did.
    bool confirm_session_prompt(gui::Window& window, gui::Context<SshWorkspace>& cx);
    bool cancel_session_prompt(gui::Window& window, gui::Context<SshWorkspace>& cx);
    // Items of the open vault, hosts sorted by label (app/ssh/hosts/).
    VaultItems items;
    std::optional<vault::Uuid> vault_filter;  // the top bar's chosen vault
    std::set<GroupKey> collapsed_groups;
    struct ExpandedGroup {
        GroupKey key;
        std::uint64_t serial = 0;
    };
    std::optional<ExpandedGroup> last_expanded_group;
    std::uint64_t host_reorg_serial = 0;
    std::optional<vault::Uuid> selected_host;
    struct HostMenu {
        vault::Uuid host;
        gui::Point at;
    };
    std::optional<HostMenu> host_menu;
    gui::ScrollHandle host_scroll;

    void reload_from_vault();
    std::vector<HostListRow> grouped_hosts() const;
    gui::AnyElement render_hosts(gui::Window& window, gui::Context<SshWorkspace>& cx);
    // Stores the terminal font size (unclamped), gives it to every open terminal tab and writes the file.
    void apply_terminal_font_size(float px, gui::Context<SshWorkspace>& cx);
    // Writes grid_layout (never in demo mode: there is no preferences path).
    void set_host_layout(bool grid, gui::Context<SshWorkspace>& cx);
    void toggle_host_group(const GroupKey& key, gui::Context<SshWorkspace>& cx);
    void select_host(const vault::Uuid& id, gui::Context<SshWorkspace>& cx);
    void open_host_menu(const vault::Uuid& id, gui::Point at, gui::Context<SshWorkspace>& cx);
    void move_host_selection(int delta, gui::Context<SshWorkspace>& cx);
    // Opens the host in a terminal tab (a live one of it when there is one).
    void connect_host(const vault::Uuid& id, gui::Window& window, gui::Context<SshWorkspace>& cx);
    void new_host(gui::Window& window, gui::Context<SshWorkspace>& cx);
    void import_ssh_config_hosts(gui::Window& window, gui::Context<SshWorkspace>& cx);

    // Standing tasks (app/ssh/tasks/): started by `apply_startup_view`, dropped with the workspace.
    core::TaskSet standing_tasks;
    bool standing_started = false;
    // The foreground clock at creation, at the last key or mouse press on the workspace and at unlocking.
    std::chrono::nanoseconds last_activity{};

    // Demo mode (app/ssh/demo/).
    bool demo_state_pending = false;
    bool demo_trust_pending = false;  // the next frame trusts the waiting host key (KELMO_SSH_TRUST)
    std::optional<DemoSeed> demo_seed;
    core::JoinHandle<> demo_trust_poll;  // waits for the demo host key question (KELMO_SSH_TRUST)
    // Called once by the start-up window's workspace right after creating this one (never by a popout's): starts
    // the standing tasks, follows a vault found unlocked, and in demo mode starts the seed.
    void apply_startup_view(gui::Context<SshWorkspace>& cx);
    // Called by the main window's root view on every frame, whichever mode it shows: the demo's one-shot
    // steps (trusting the live host's key, the start-up state) run on the frame after they were asked for.
    void apply_demo_state(gui::Window& window, gui::Context<SshWorkspace>& cx);

    // Keychain (app/ssh/keychain/) and shared form helpers.
    std::uint64_t list_generation = 0;
    std::optional<std::pair<std::string, std::chrono::nanoseconds>> copied;  // copy key, foreground clock
    vault::KeyAlgorithm generate_algorithm = vault::KeyAlgorithm::Ed25519;
    // Operations started and not yet delivered. Their foreground tasks are
    // detached, so this count is all the workspace knows of them.
    std::size_t outcomes_awaited = 0;
    gui::AnyElement render_keychain(gui::Window& window, gui::Context<SshWorkspace>& cx);
    bool copied_recently(const std::string& key, gui::App& app) const;
    void copy_with_feedback(const std::string& key, const std::string& text, gui::Context<SshWorkspace>& cx);
    std::string field_text(SshField field) const;
    bool field_is_focused(SshField field, const gui::Window& window) const;
    // The chosen vault, else the first personal one, else the first.
    std::optional<vault::Uuid> target_vault() const;
    std::optional<std::string> item_label(const vault::Uuid& id) const;
    gui::AnyElement render_key_sheet_body(const OpenSheet& open, gui::Window& window, gui::Context<SshWorkspace>& cx);
    bool submit_key_sheet(gui::Window& window, gui::Context<SshWorkspace>& cx);
    std::optional<gui::AnyElement> render_sheet_body(const OpenSheet& open, gui::Window& window,
                                                     gui::Context<SshWorkspace>& cx);
    // A vault write on the blocking pool; "{label} failed: {error}" or `success` as a toast, then a reload.
    void run_vault_task(std::string label, std::optional<std::string> success,
                        std::function<Status(vault::Vault&)> work, gui::Context<SshWorkspace>& cx);

    // Host editor (app/ssh/editor/).
    std::optional<HostDraft> host_draft;
    std::optional<HostDraft> closed_editor_draft;  // drawn while the column slides out
    std::uint64_t edit_generation = 0;
    HostSaveStatus save_status;
    // Text changed, Enter and Escape of every input, once per workspace.
    void subscribe_inputs(gui::Window& window, gui::Context<SshWorkspace>& cx);
    void set_field_text(SshField field, std::string_view text, gui::Context<SshWorkspace>& cx);
    void fill_host_form(const vault::Host& host, gui::Context<SshWorkspace>& cx);
    HostFormTexts host_form_inputs() const;
    std::vector<std::pair<SshField, std::string>> validate_host_editor() const;
    void save_host_editor(gui::Context<SshWorkspace>& cx);
    // `serial` is the draft the save was made for.
    void finish_host_save(std::uint64_t serial, const Result<vault::Uuid>& result, gui::Context<SshWorkspace>& cx);
    void finish_new_group(const Result<vault::Uuid>& result, gui::Context<SshWorkspace>& cx);
    void close_host_editor(gui::Context<SshWorkspace>& cx);
    void field_changed(SshField field, const std::string& text, gui::Window& window, gui::Context<SshWorkspace>& cx);
    void submit_current(SshField field, gui::Window& window, gui::Context<SshWorkspace>& cx);
    void dismiss_current(SshField field, gui::Window& window, gui::Context<SshWorkspace>& cx);
    // Escape: the dropdown, the host menu, the sheet, then the editor; false when nothing was open.
    bool dismiss_topmost(gui::Window& window, gui::Context<SshWorkspace>& cx);
    void confirm_host_list(gui::Window& window, gui::Context<SshWorkspace>& cx);
    // The item's label; a host with a blank label shows its address.
    // None when the workspace holds no item of that id.
    std::optional<std::string> host_display_name(const vault::Uuid& id) const;
    std::string vault_owner_label(const vault::Uuid& vault_id) const;
    gui::AnyElement render_host_editor(HostDraft draft, gui::Window& window, gui::Context<SshWorkspace>& cx);
    gui::AnyElement render_editor_field(SshField field, std::string_view icon, gui::Window& window,
                                        gui::Context<SshWorkspace>& cx);
    gui::AnyElement render_new_group_body(gui::Window& window, gui::Context<SshWorkspace>& cx);
    bool submit_new_group(gui::Window& window, gui::Context<SshWorkspace>& cx);
    // The page with the editor panel beside it, sliding in and out.
    gui::AnyElement render_with_editor_panel(gui::AnyElement page, gui::Window& window, gui::Context<SshWorkspace>& cx);

    // The "Import from ~/.ssh/config" sheet (app/ssh/hosts/ssh_config_import.*).
    std::optional<SshConfigImport> ssh_config_import;

    // Known hosts import sheet (app/ssh/known_hosts/).
    std::optional<KnownHostsImport> known_hosts_import;

    // Sidebar (app/ssh/sidebar/) and the top bar's vault switcher (app/ssh/topbar/).
    std::set<std::size_t> collapsed_sidebar_groups;
    gui::AnyElement render_sidebar(gui::Window& window, gui::Context<SshWorkspace>& cx);
    std::vector<SidebarGroupState> sidebar_group_states(gui::Window& window) const;
    void toggle_sidebar_group(std::size_t index, gui::Context<SshWorkspace>& cx);
    std::optional<SectionCount> section_count_label(SshView page) const;
    // Switches the page; leaving the hosts page closes the editor after committing it.
    void show_view(SshView next, gui::Context<SshWorkspace>& cx);
    gui::AnyElement render_vault_switcher(gui::Window& window, gui::Context<SshWorkspace>& cx);
    // Sets the scope; a change restarts the host list's entrance.
    void set_vault_filter(std::optional<vault::Uuid> next, gui::Context<SshWorkspace>& cx);
    // Terminal tabs and their sessions (app/ssh/terminal/).
    std::vector<TerminalTab> terminal_tabs;  // strip order
    std::optional<std::uint64_t> active_tab;
    std::vector<ClosingTab> closing_tabs;
    std::deque<PromptQueueEntry> prompt_queue;
    TabDrag tab_drag;
    std::optional<std::uint64_t> pending_sftp_tab;
    std::size_t connect_selection = 0;
    gui::ScrollHandle connect_scroll;  // the host picker's list

    TerminalTab* find_tab(std::uint64_t id);
    // (done, tab id): reuses a live tab of the host unless forced or given a command.
    std::pair<bool, std::optional<std::uint64_t>> connect_host(const vault::Uuid& id, bool force_new,
                                                               std::optional<std::string> startup, gui::Window& window,
                                                               gui::Context<SshWorkspace>& cx);
    std::uint64_t new_terminal(std::optional<vault::Uuid> host_id, std::string label, std::optional<gui::Hsla> color,
                               std::optional<std::string> startup, gui::Window& window, gui::Context<SshWorkspace>& cx);
    void connect_tab(std::uint64_t id, gui::Context<SshWorkspace>& cx);
    void spawn_session_task(std::uint64_t id, ssh::HostSpec target, gui::Context<SshWorkspace>& cx);
    void finish_certificate_step(std::uint64_t id, ssh::HostSpec target,
                                 Result<std::vector<std::pair<std::uint64_t, std::string>>> certificates,
                                 gui::Context<SshWorkspace>& cx);
    // Whether the tab's session task goes on receiving: false for a tab that is gone or connected again since,
    // and once the session has ended.
    bool apply_session_events(std::uint64_t id, std::uint64_t generation, std::vector<ssh::SessionEvent> events,
                              gui::Context<SshWorkspace>& cx);
    void end_session(std::uint64_t id, const std::string& text, gui::Context<SshWorkspace>& cx);
    void reconnect_tab(std::uint64_t id, gui::Window& window, gui::Context<SshWorkspace>& cx);
    void answer_auth_prompt(bool confirm, gui::Window& window, gui::Context<SshWorkspace>& cx);
    void close_tab(std::uint64_t id, gui::Window& window, gui::Context<SshWorkspace>& cx);
    std::pair<std::optional<gui::Hsla>, std::string> tab_host_mark(const TerminalTab& tab) const;
    void focus_active_terminal(gui::Window& window, gui::Context<SshWorkspace>& cx);
    void activate_tab(std::uint64_t id, gui::Window& window, gui::Context<SshWorkspace>& cx);
    void select_tab_position(std::size_t n, gui::Window& window, gui::Context<SshWorkspace>& cx);
    void cycle_tab(int step, gui::Window& window, gui::Context<SshWorkspace>& cx);
    void begin_tab_drag(std::uint64_t id, float grab, gui::Context<SshWorkspace>& cx);
    void drag_tab_to(float x, gui::Context<SshWorkspace>& cx);
    void jump_to_live(std::optional<std::uint64_t> id, gui::Window& window, gui::Context<SshWorkspace>& cx);
    std::vector<vault::Uuid> filtered_hosts() const;
    void connect_selected(gui::Window& window, gui::Context<SshWorkspace>& cx);
    void send_snippet_to_terminal(const vault::Uuid& id, gui::Window& window, gui::Context<SshWorkspace>& cx);
    // Answers the front host-key question; trusting stores the key as a known host.
    void trust_host_key(bool trust, gui::Window& window, gui::Context<SshWorkspace>& cx);
    gui::AnyElement render_terminal_area(gui::Window& window, gui::Context<SshWorkspace>& cx);
    // Demo mode: the sample tabs with their transcripts, and the sample host-key question.
    void open_demo_sessions(gui::Window& window, gui::Context<SshWorkspace>& cx);
    void queue_demo_host_key(bool changed, gui::Context<SshWorkspace>& cx);
    // Opens the connect palette while the vault is open.
    void new_connection(gui::Window& window, gui::Context<SshWorkspace>& cx);
    // The host-key or authentication sheet, when one waits.
    std::optional<SheetSpec> session_sheet_spec(gui::Window& window, gui::Context<SshWorkspace>& cx);

    // The current page (app/ssh/pages/).
    gui::AnyElement render_page(gui::Window& window, gui::Context<SshWorkspace>& cx);
    void toggle_dropdown(const SshDropdown& which, gui::Context<SshWorkspace>& cx);

    // Features' own per-window state (last, so it goes first).
    ExtraState extras;

private:
    SshWorkspace() = default;
};

}  // namespace kelmo::app
