/*
 * Turns the entries of an OpenSSH config into stored hosts and keys. A background read fills the
 * sheet's state, which marks the new aliases as ticked; the body draws one row per entry and
 * clicks change the ticked set. Submitting copies the ticked entries, closes the sheet and hands
 * them to a vault task. That task saves keys and hosts first and links jump hosts in a second
 * pass, then the workspace reports the outcome and reloads its items.
 */
#include "app/ssh/hosts/ssh_config_import.h"
#include "agent/lossy_utf8.h"

#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>

#include "app/ssh/keychain/key_operations.h"
#include "app/ssh/modal/dropdown_menu.h"
#include "app/ssh/modal/sheet_spec.h"
#include "app/ssh/ssh_workspace.h"
#include "app/kit/widgets/ssh_choice_row.h"
#include "app/kit/widgets/widgets.h"
#include "core/ascii.h"
#include "app/ssh/vault_task.h"
#include "gui/async_app.h"
#include "gui/context.h"
#include "gui/div.h"
#include "gui/window.h"
#include "ssh/key_material.h"
#include "ui/icons.h"
#include "ui/theme.h"
#include "vault/vault.h"

namespace kelmo::app {

using namespace gui;

std::filesystem::path ssh_config_path() {
    const char* home = std::getenv("HOME");
    return home ? std::filesystem::path(home) / ".ssh" / "config" : std::filesystem::path(".ssh/config");
}

// A failed read keeps just the error chain, leaving `hosts` and `selected` empty.
SshConfigImport make_ssh_config_import(Result<std::vector<ssh::SshConfigHost>> read, const VaultItems& items) {
    SshConfigImport state;
    if (!read) {
        state.error = read.error().chain();
        return state;
    }
    state.hosts = std::move(*read);
    std::set<std::string> known;
    for (const auto& [id, item] : items)
        if (const auto* h = std::get_if<vault::Host>(&item.item)) known.insert(core::ascii_lower(h->label));
    // `selected` holds positions in `hosts`, so that vector must not be reordered or trimmed while
    // the state lives. Entries are checked against stored labels, not against each other: an alias
    // listed twice in the file is ticked twice.
    for (std::size_t i = 0; i < state.hosts.size(); ++i)
        if (!known.count(core::ascii_lower(state.hosts[i].alias))) state.selected.insert(i);
    return state;
}

// User "bob", alias "web", no host name and port 2222 give "bob@web:2222"; with port 22 the result
// is "bob@web".
std::string import_target_text(const ssh::SshConfigHost& host) {
    std::string out;
    if (host.user) out = *host.user + "@";
    out += host.hostname.empty() ? host.alias : host.hostname;
    if (host.port != 0 && host.port != 22) out += ":" + std::to_string(host.port);
    return out;
}

namespace {

std::optional<std::string> read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream s;
    s << in.rdbuf();
    // A read that breaks off midway counts as a failure, so a truncated key never reaches the
    // parser.
    if (in.bad()) return std::nullopt;
    return s.str();
}

// A stored key for the file, or nothing when it can't be read without a passphrase.
std::optional<vault::SshKey> key_from_file(const std::filesystem::path& path) {
    const auto text = read_file(path);
    if (!text) return std::nullopt;
    // No passphrase is offered, so an encrypted key fails here and the caller moves on to the
    // entry's next file.
    auto key = ssh::load_private_key(*text, std::nullopt);
    if (!key) return std::nullopt;
    // A file name need not be UTF-8; the stored label must be.
    const std::string name = agent::lossy_utf8(path.filename().string());
    auto record = ssh::format_key_fingerprint(name.empty() ? "imported key" : name, std::move(*key), std::nullopt);
    if (!record) return std::nullopt;
    return to_vault_key(*record);
}

}  // namespace

// Works in two passes, because a host can name a jump host that comes later in the list and has no
// id yet. An early return on a failed save doesn't undo the saves before it.
Result<HostImportOutcome> import_ssh_config_blocking(vault::Vault& vault, const vault::Uuid& vault_id,
                                                     const std::vector<ssh::SshConfigHost>& hosts,
                                                     std::uint32_t keepalive_secs) {
    HostImportOutcome out;
    // Hosts naming the same identity file share one stored key; without this the key would be
    // saved once per host. Paths are compared as written, so two spellings of one file count as
    // two.
    std::map<std::filesystem::path, vault::Uuid> key_cache;
    std::map<std::string, vault::Uuid> by_alias;
    std::vector<std::tuple<vault::Uuid, vault::Host, std::optional<std::string>>> saved;
    for (const auto& entry : hosts) {
        std::optional<vault::Uuid> key_id;
        for (const auto& file : entry.identity_files) {
            const std::filesystem::path path(file);
            if (auto it = key_cache.find(path); it != key_cache.end()) {
                key_id = it->second;
                break;
            }
            auto key = key_from_file(path);
            if (!key) {
                // Failures aren't cached: a file that can't be loaded is tried again, and counted
                // again, for the next host that names it.
                ++out.skipped_keys;
                continue;
            }
            auto stored = vault.save_item_blocking(std::nullopt, vault_id, std::move(*key));
            if (!stored) return stored.error();
            key_cache.emplace(path, *stored);
            // The first file that loads becomes the host's key; the files after it are not tried.
            key_id = *stored;
            break;
        }
        vault::Host host;
        host.label = entry.alias;
        host.address = entry.hostname.empty() ? entry.alias : entry.hostname;
        host.port = entry.port == 0 ? 22 : entry.port;
        host.username = entry.user.value_or("");
        host.key = key_id;
        host.agent_forwarding = entry.forward_agent;
        host.keepalive_secs = keepalive_secs;
        auto stored = vault.save_item_blocking(std::nullopt, vault_id, host);
        if (!stored) return stored.error();
        // `emplace` keeps the first id, so with a repeated alias a jump resolves to the earliest
        // entry. Both entries are still stored as hosts.
        by_alias.emplace(entry.alias, *stored);
        // The host is kept with its id so that the second pass can save the full record again, not
        // just the jump.
        saved.emplace_back(*stored, std::move(host), entry.proxy_jump);
        ++out.hosts;
    }
    // A jump names an alias of this import exactly; anything else stays unset.
    for (auto& [id, host, jump] : saved) {
        if (!jump) continue;
        auto it = by_alias.find(*jump);
        if (it == by_alias.end()) continue;
        host.jump_host = it->second;
        // Saved under the id from the first pass, so the link lands on that host. If "db" jumps
        // through "bastion", both are stored by now, whichever came first in the list.
        if (auto again = vault.save_item_blocking(id, vault_id, host); !again) return again.error();
    }
    return out;
}

// One host gives "Imported 1 host"; zero or two give "Imported 0 hosts" and "Imported 2 hosts".
std::string import_hosts_text(const HostImportOutcome& outcome) {
    std::string text = "Imported " + std::to_string(outcome.hosts) + " host" + (outcome.hosts == 1 ? "" : "s");
    // Fixed words, whatever the count: only the number changes.
    if (outcome.skipped_keys > 0)
        text += " (" + std::to_string(outcome.skipped_keys) + " encrypted keys skipped: import them in Keychain)";
    return text;
}

void open_ssh_config_import(SshWorkspace& ws, Result<std::vector<ssh::SshConfigHost>> read, Window& window,
                            Context<SshWorkspace>& cx) {
    // The state is set before the sheet opens, so the body has its entries to draw.
    ws.ssh_config_import = make_ssh_config_import(std::move(read), ws.items);
    ws.open_sheet(OpenSheet{SshSheet::ImportSshConfig}, window, cx);
}

void SshWorkspace::import_ssh_config_hosts(Window& window, Context<SshWorkspace>& cx) {
    // A missing file is a read error like any other: the sheet says why it lists nothing.
    start_ssh_config_read(*this, [path = ssh_config_path()] { return ssh::import_ssh_config(path); }, window, cx);
}

void start_ssh_config_read(SshWorkspace& ws, std::function<Result<std::vector<ssh::SshConfigHost>>()> read,
                           Window& window, Context<SshWorkspace>& cx) {
    // The window is held by id because it may be closed while the read runs; the lookup then finds
    // nothing and the result is dropped.
    const WindowId window_id = window.id();
    spawn_background_task(
        ws, runtime_task(std::move(read)),
        [window_id](SshWorkspace& s, Result<std::vector<ssh::SshConfigHost>> got, Context<SshWorkspace>& c) {
            if (Window* w = c.app().window(window_id)) open_ssh_config_import(s, std::move(got), *w, c);
        },
        cx);
}

namespace {
// Converts pixels at 16 to the rem, so 6 becomes 0.375rem and sizes follow the root font size.
auto rem_px(float px) { return rem(px / 16); }
}  // namespace

AnyElement render_ssh_config_import_body(SshWorkspace& ws, Context<SshWorkspace>& cx) {
    const ui::KelmoTheme theme = ui::KelmoTheme::global(cx);
    if (!ws.ssh_config_import) return AnyElement(div());
    const SshConfigImport& imp = *ws.ssh_config_import;
    // A read error takes this branch too, so its text appears beneath the same line as an empty
    // file.
    if (imp.hosts.empty() || imp.error) {
        Div none = div().flex_col().gap(rem_px(6)).child(
            div().text_size(rem_px(12.5f)).text_color(theme.text_muted).child("No hosts in ~/.ssh/config."));
        // A file that could not be read says why under the empty list.
        if (imp.error) none.child(ssh_error_text(*imp.error));
        return AnyElement(std::move(none));
    }
    Div list = div().id("import-config-list").max_h(rem_px(360)).overflow_y_scroll().flex_col().gap(rem_px(2));
    for (std::size_t i = 0; i < imp.hosts.size(); ++i) {
        const auto& h = imp.hosts[i];
        // One line per host, as the host import row is laid out: the alias, then the target
        // cut with an ellipsis, then the jump chip and the key icon, so long targets never wrap.
        Div target = div()
                         .flex_1()
                         .min_w(px(0))
                         .overflow_hidden()
                         .whitespace_nowrap()
                         .text_ellipsis()
                         .text_size(rem_px(12))
                         .text_color(theme.text_faint)
                         .child(import_target_text(h));
        // The index serves as the row's element id, its key in `selected` and the value its click
        // handler captures, so all three refer to the same entry.
        Div row = ssh_choice_row(ElementId("import-cfg", static_cast<std::int64_t>(i)), imp.selected.count(i) > 0, h.alias,
                                 AnyElement(std::move(target)), theme)
                      .on_click(cx.listener([i](SshWorkspace& s, const ClickEvent&, Window&, App&, Context<SshWorkspace>& c) {
                          toggle_import_entry(s, i, c);
                      }));
        if (h.proxy_jump && !h.proxy_jump->empty())
            row.child(ssh_chip("via " + *h.proxy_jump, theme));
        if (!h.identity_files.empty()) row.child(ui::icon("key", 12, theme.text_faint));
        list.child(std::move(row));
    }
    return AnyElement(std::move(list));
}

void toggle_import_entry(SshWorkspace& ws, std::size_t index, Context<SshWorkspace>& cx) {
    if (ws.sheet && ws.sheet->kind == SshSheet::ImportSshConfig && ws.ssh_config_import) {
        auto& sel = ws.ssh_config_import->selected;
        // `erase` returns 0 when the index wasn't ticked, and then it is inserted; otherwise the
        // erase has already unticked it.
        if (!sel.erase(index)) sel.insert(index);
    }
    cx.notify();
}

void ssh_config_import_primary(const SshWorkspace& ws, SheetSpec& spec) {
    // Without import state the count is 0, which gives a disabled "Import 0 hosts".
    const std::size_t n = ws.ssh_config_import ? ws.ssh_config_import->selected.size() : 0;
    spec.primary_label = n == 1 ? "Import 1 host" : "Import " + std::to_string(n) + " hosts";
    spec.primary_state = n > 0 ? PrimaryState::Enabled : PrimaryState::Disabled;
}

// Returns true on every path, including those that save nothing.
bool submit_ssh_config_import(SshWorkspace& ws, Window& window, Context<SshWorkspace>& cx) {
    // The confirm key reaches the submission while the button is disabled: nothing ticked still imports,
    // and says "Imported 0 hosts".
    if (!ws.ssh_config_import) return true;
    // An open vault with no vault to save into keeps the sheet and says so; no open vault closes it and
    // says that instead.
    const auto target = ws.target_vault();
    if (ws.vault && !target) {
        cx.emit(SshNotice::failure("Import failed: no vault to save into"));
        return true;
    }
    // The entries are copied out before the sheet closes, so the task depends neither on the
    // sheet's state nor on the workspace while it runs.
    std::vector<ssh::SshConfigHost> chosen;
    // The set iterates in ascending order, so the chosen hosts keep the order of the file. The
    // bound check skips an index past the end of `hosts`.
    for (std::size_t i : ws.ssh_config_import->selected)
        if (i < ws.ssh_config_import->hosts.size()) chosen.push_back(ws.ssh_config_import->hosts[i]);
    ws.close_sheet(window, cx);
    if (!ws.vault) {
        cx.emit(SshNotice::failure("Import failed: the vault isn't open"));
        return true;
    }
    const std::uint32_t keepalive = ws.prefs.default_keepalive_secs;
    // By now the vault is open and `target` is set, since the checks above returned otherwise; the
    // `value_or` fallback is not reached.
    spawn_vault_task(
        ws,
        [target = target.value_or(vault::Uuid{}), chosen = std::move(chosen), keepalive](vault::Vault& v) {
            return import_ssh_config_blocking(v, target, chosen, keepalive);
        },
        [](SshWorkspace& s, Result<HostImportOutcome> done, Context<SshWorkspace>& c) {
            c.emit(done ? SshNotice::done(import_hosts_text(*done)) : SshNotice::failure("Import failed: " + done.error().chain()));
            // Reloads after a failure as well, because hosts and keys saved before the failing one
            // may already be in the vault.
            s.reload_from_vault();
        },
        cx);
    return true;
}

}  // namespace kelmo::app
