#pragma once
// The Port forwarding page: its list frame and the tunnel rows drawn from the
// tunnels and their runs. The tunnel sheet is tunnel_sheet.h.
#include <optional>
#include <vector>

#include "app/ssh/tunnels/tunnel_sheet.h"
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

}  // namespace kelmo::app
