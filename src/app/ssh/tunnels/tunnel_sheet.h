#pragma once
// The tunnel sheet: the form of a new or edited port-forward tunnel with its
// type and host dropdowns, its checks, and saving it; also the one-time
// question before a SOCKS proxy opens to the network.
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "app/ssh/modal/sheet_item_rows.h"
#include "gui/element.h"
#include "vault/uuid.h"
#include "vault/vault_item.h"

namespace kelmo::gui {
class Window;
template <class T>
class Context;
}  // namespace kelmo::gui

namespace kelmo::app {

class SshWorkspace;
struct OpenSheet;
struct SheetSpec;

// What the open tunnel sheet chose beside its text fields.
struct TunnelSheetState {
    vault::ForwardKind kind = vault::ForwardKind::Local;
    std::optional<vault::Uuid> host;
    bool auto_start = false;
};
// Null until a tunnel sheet was opened in this window.
const TunnelSheetState* find_tunnel_sheet_state(const SshWorkspace& ws);

// "Local", "Remote", "Dynamic": the kind's name in element ids.
std::string_view forward_kind_id_name(vault::ForwardKind kind);

// The tunnel sheet: new (no item) or edit (the item).
void open_tunnel_sheet(SshWorkspace& ws, std::optional<vault::Uuid> id, gui::Window& window,
                       gui::Context<SshWorkspace>& cx);
std::optional<SheetSpec> tunnel_sheet_content(SshWorkspace& ws, const OpenSheet& open, gui::Window& window,
                                              gui::Context<SshWorkspace>& cx);
// True when the open sheet was a tunnel sheet and this handled its confirmation.
bool submit_tunnel_sheet(SshWorkspace& ws, gui::Window& window, gui::Context<SshWorkspace>& cx);

// True when the form must not be saved: blank label, no host, a bad bind port,
// or (not SOCKS) a bad or blank destination or destination port.
bool tunnel_form_invalid(const SshWorkspace& ws, vault::ForwardKind kind, bool host_chosen);

// One "fk-<name>" row per given kind, the current one checked.
std::vector<gui::AnyElement> forward_kind_options(std::span<const vault::ForwardKind> kinds,
                                                  vault::ForwardKind current, gui::Context<SshWorkspace>& cx);
// One "fh-<uuid>" row per host, tinted with its colour, the chosen one checked.
std::vector<gui::AnyElement> forward_host_rows(const std::vector<HostRow>& hosts,
                                               const std::optional<vault::Uuid>& chosen,
                                               gui::Context<SshWorkspace>& cx);
// Both close the dropdown; they change the choice only while the tunnel sheet is open.
void choose_forward_kind(SshWorkspace& ws, vault::ForwardKind kind, gui::Context<SshWorkspace>& cx);
void choose_forward_host(SshWorkspace& ws, const vault::Uuid& host, gui::Context<SshWorkspace>& cx);

}  // namespace kelmo::app
