#pragma once
// The connect palette's rows (one per listed host, with the state of its
// tabs) and the palette's body; and the snippet menu's items and rows.
#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "app/ssh/terminal/terminal_tab.h"
#include "gui/element.h"
#include "vault/store_file.h"
#include "vault/uuid.h"

namespace kelmo::gui {
class Window;
template <class T>
class Context;
}  // namespace kelmo::gui
namespace kelmo::ui {
struct KelmoTheme;
}

namespace kelmo::app {

class SshWorkspace;

// Every tab with a host gives its state; a later tab replaces an earlier one, never a connected one.
std::map<vault::Uuid, TabStatus> tab_status_by_host(const std::vector<TerminalTab>& tabs);

// None when the id is no stored host.
std::optional<gui::AnyElement> render_host_picker_row(SshWorkspace& ws, std::size_t index, const vault::Uuid& id,
                                                      const std::map<vault::Uuid, TabStatus>& statuses,
                                                      gui::Context<SshWorkspace>& cx);
// The search input over the listed hosts with the moving highlight.
gui::AnyElement render_connect_palette_body(SshWorkspace& ws, gui::Window& window, gui::Context<SshWorkspace>& cx);
// Up and down move the highlight within the listed hosts.
void move_connect_selection(SshWorkspace& ws, int delta, gui::Context<SshWorkspace>& cx);

struct SnippetMenuItem {
    std::string label;
    vault::Uuid id;
    std::string first_line;  // the script up to its first line feed, without a CR before it
};
std::optional<SnippetMenuItem> snippet_menu_item(const vault::Uuid& id, const vault::LocalItem& item);
std::vector<gui::AnyElement> snippet_menu_rows(std::vector<SnippetMenuItem> items, const ui::KelmoTheme& theme,
                                               gui::Context<SshWorkspace>& cx);

}  // namespace kelmo::app
