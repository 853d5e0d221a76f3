#pragma once
// The Known hosts page, its rows, and the import of ~/.ssh/known_hosts.
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "core/result.h"
#include "gui/element.h"
#include "ssh/import/known_hosts_import.h"
#include "vault/uuid.h"
#include "vault/vault_item.h"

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

gui::AnyElement render_known_hosts_page(SshWorkspace& ws, gui::Window& window, gui::Context<SshWorkspace>& cx);
// $HOME/.ssh/known_hosts ($HOME empty when unset).
std::filesystem::path known_hosts_path();
// Reads the file off the UI thread, then opens the import sheet with the new entries ticked.
void start_known_hosts_import(SshWorkspace& ws, std::filesystem::path path, gui::Window& window,
                              gui::Context<SshWorkspace>& cx);
// The same with the file's reader given.
void start_known_hosts_read(SshWorkspace& ws, std::function<Result<ssh::KnownHostsRead>()> read, gui::Window& window,
                            gui::Context<SshWorkspace>& cx);
// `skipped_lines`: the lines of the file that gave no entry.
void open_known_hosts_import(SshWorkspace& ws, Result<std::vector<vault::KnownHost>> read, std::size_t skipped_lines,
                             gui::Window& window, gui::Context<SshWorkspace>& cx);
gui::AnyElement render_known_hosts_import_body(SshWorkspace& ws, gui::Context<SshWorkspace>& cx);
// The sheet's note under its list: "{n} line(s) skipped (hashed, marker or unreadable)".
std::string skipped_lines_text(std::size_t lines);
// "Imported 1 key" / "Imported {n} keys", then " ({m} line(s) skipped)" when the file had lines that gave no
// entry. The count of skipped lines is this import's own addition to the text.
std::string imported_keys_text(std::size_t keys, std::size_t skipped_lines);
// "Import 1 key" / "Import {} keys", enabled while something is ticked.
void known_hosts_import_primary(const SshWorkspace& ws, SheetSpec& spec);
bool submit_known_hosts_import(SshWorkspace& ws, gui::Window& window, gui::Context<SshWorkspace>& cx);
Status save_known_host_blocking(vault::Vault& vault, const vault::Uuid& vault_id,
                                const std::vector<vault::KnownHost>& entries);

}  // namespace kelmo::app
