#pragma once
// The Port forwarding page: its list frame, the tunnel rows drawn from the
// tunnels and their runs, and the tunnel sheet (new, edit, and the one-time
// question before a SOCKS proxy opens to the network).
#include <optional>
#include <vector>

#include "gui/color.h"
#include "gui/element.h"
#include "vault/uuid.h"
#include "vault/vault_item.h"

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
struct OpenSheet;
struct SheetSpec;

// The kind badge's colour of the base palette.
gui::Hsla tunnel_kind_color(vault::ForwardKind kind, bool dark);

gui::AnyElement render_tunnels_page(SshWorkspace& ws, gui::Window& window, gui::Context<SshWorkspace>& cx);
// One row per tunnel in the given order, indexed from 0.
std::vector<gui::AnyElement> render_tunnel_rows(const std::vector<std::pair<vault::Uuid, vault::PortForward>>& tunnels,
                                                float progress, SshWorkspace& ws, gui::Window& window,
                                                gui::Context<SshWorkspace>& cx);

// The row's Start: a SOCKS proxy bound beyond loopback asks once first.
void request_tunnel_start(SshWorkspace& ws, const vault::Uuid& id, gui::Window& window,
                          gui::Context<SshWorkspace>& cx);

// The tunnel sheet: new (no item), edit (the item), or the open-proxy question
// (the item with the target "open-proxy").
void open_tunnel_sheet(SshWorkspace& ws, std::optional<vault::Uuid> id, gui::Window& window,
                       gui::Context<SshWorkspace>& cx);
std::optional<SheetSpec> tunnel_sheet_content(SshWorkspace& ws, const OpenSheet& open, gui::Window& window,
                                              gui::Context<SshWorkspace>& cx);
// True when the open sheet was a tunnel sheet and this handled its confirmation.
bool submit_tunnel_sheet(SshWorkspace& ws, gui::Window& window, gui::Context<SshWorkspace>& cx);

}  // namespace kelmo::app
