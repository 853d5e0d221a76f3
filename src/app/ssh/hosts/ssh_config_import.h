#pragma once
// Importing hosts from the user's OpenSSH config: reading it off the UI
// thread, the sheet with the new aliases ticked, and storing the ticked hosts
// with the key files they name.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "app/ssh/hosts/host_rows.h"
#include "app/ssh/hosts/ssh_config_import_state.h"
#include "core/result.h"
#include "gui/element.h"
#include "vault/uuid.h"

namespace kelmo::gui {
class Window;
template <class T>
class Context;
}  // namespace kelmo::gui
namespace kelmo::vault {
class Vault;
}

namespace kelmo::app {

class SshWorkspace;
struct SheetSpec;

// $HOME/.ssh/config (".ssh/config" when HOME is unset).
std::filesystem::path ssh_config_path();

// The sheet's state of one reading: an alias is ticked unless a stored host
// of any vault carries it as its label (ASCII case ignored).
SshConfigImport make_ssh_config_import(Result<std::vector<ssh::SshConfigHost>> read, const VaultItems& items);

// "user@host:port": the user only when set, the alias without a host name, the port unless 0 or 22.
std::string import_target_text(const ssh::SshConfigHost& host);

struct HostImportOutcome {
    std::size_t hosts = 0;
    std::uint32_t skipped_keys = 0;
};
// One Host per entry (jump hosts resolved among this import's aliases) and one
// SshKey per readable unencrypted identity file; stops at the first failed save.
Result<HostImportOutcome> import_ssh_config_blocking(vault::Vault& vault, const vault::Uuid& vault_id,
                                                     const std::vector<ssh::SshConfigHost>& hosts,
                                                     std::uint32_t keepalive_secs);
// "Imported {} host{}" with the skipped keys' note.
std::string import_hosts_text(const HostImportOutcome& outcome);

// Reads the hosts off the UI thread with `read`, then opens the sheet with them.
void start_ssh_config_read(SshWorkspace& ws, std::function<Result<std::vector<ssh::SshConfigHost>>()> read,
                           gui::Window& window, gui::Context<SshWorkspace>& cx);
// Opens the sheet with what was read, replacing any open sheet.
void open_ssh_config_import(SshWorkspace& ws, Result<std::vector<ssh::SshConfigHost>> read, gui::Window& window,
                            gui::Context<SshWorkspace>& cx);
gui::AnyElement render_ssh_config_import_body(SshWorkspace& ws, gui::Context<SshWorkspace>& cx);
// A row's click: ticks or unticks entry `index` while the import sheet is open; redraws in any case.
void toggle_import_entry(SshWorkspace& ws, std::size_t index, gui::Context<SshWorkspace>& cx);
// "Import 1 host" / "Import {} hosts", enabled while something is ticked.
void ssh_config_import_primary(const SshWorkspace& ws, SheetSpec& spec);
bool submit_ssh_config_import(SshWorkspace& ws, gui::Window& window, gui::Context<SshWorkspace>& cx);

}  // namespace kelmo::app
