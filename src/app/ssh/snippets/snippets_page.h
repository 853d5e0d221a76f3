#pragma once
// The Snippets page, its rows, the snippet and run sheets, and the text a
// snippet types into a terminal.
#include <optional>
#include <string>
#include <string_view>

#include "core/result.h"
#include "gui/element.h"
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
struct OpenSheet;
struct SheetSpec;

// CR LF to LF, LF to CR, one CR at the end; an empty script is one CR.
std::string snippet_send_text(std::string_view script);
// The text before the first line feed, one CR before it removed.
std::string_view script_first_line(std::string_view script);
// Line feeds plus one when text follows the last one.
std::size_t script_line_count(std::string_view script);

Result<vault::Uuid> save_snippet_blocking(vault::Vault& vault, const vault::Uuid& vault_id,
                                          std::optional<vault::Uuid> id, vault::Snippet snippet);

gui::AnyElement render_snippets_page(SshWorkspace& ws, gui::Window& window, gui::Context<SshWorkspace>& cx);
// Opens the snippet sheet with its inputs filled from the snippet, or empty.
void open_snippet_sheet(SshWorkspace& ws, std::optional<vault::Uuid> id, gui::Window& window,
                        gui::Context<SshWorkspace>& cx);
gui::AnyElement render_snippet_sheet_body(SshWorkspace& ws, gui::Window& window, gui::Context<SshWorkspace>& cx);
bool submit_snippet_sheet(SshWorkspace& ws, gui::Window& window, gui::Context<SshWorkspace>& cx);
// The snippet sheet's confirm state (both fields filled) and the runner's title.
void snippet_sheet_frame(const SshWorkspace& ws, const OpenSheet& open, SheetSpec& spec);
gui::AnyElement render_run_snippet_body(SshWorkspace& ws, const OpenSheet& open, gui::Context<SshWorkspace>& cx);

}  // namespace kelmo::app
