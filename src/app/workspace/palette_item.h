#pragma once
// One entry of the command palette as a value: what it shows (its row), its
// stable identity and what it names to run. Running it is the workspace's
// (Workspace::run_palette_item); the list for a query is palette_entries.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "kube/catalog/api_resource.h"
#include "kube/resource_kind.h"

namespace kelmo::app {

// The palette draws only this many entries, the first of its list; the keys
// move and run within them so the highlighted row is always the one that runs.
inline constexpr std::size_t kPaletteRowsShown = 36;

// Entries of the SSH side, built by the SSH workspace.
namespace ssh_palette {
using Id = std::array<std::uint8_t, 16>;
struct ViewEntry { std::uint8_t view = 0; };
struct HostEntry { std::string name, detail, icon; Id id{}; };
struct SnippetEntry { std::string name; Id id{}; };
struct TunnelEntry { std::string name; Id id{}; bool running = false; };
struct NewConnection {};
struct NewHost {};
struct GenerateKey {};
struct NewSnippet {};
struct NewTunnel {};
struct ImportSshConfig {};
struct InviteMember {};
struct JoinOrganization {};
struct SyncVault {};
struct LockVault {};
}  // namespace ssh_palette

using SshPaletteItem =
    std::variant<ssh_palette::ViewEntry, ssh_palette::HostEntry, ssh_palette::SnippetEntry, ssh_palette::TunnelEntry,
                 ssh_palette::NewConnection, ssh_palette::NewHost, ssh_palette::GenerateKey, ssh_palette::NewSnippet,
                 ssh_palette::NewTunnel, ssh_palette::ImportSshConfig, ssh_palette::InviteMember,
                 ssh_palette::JoinOrganization, ssh_palette::SyncVault, ssh_palette::LockVault>;

namespace palette {
struct ContextEntry { std::string label, server; std::size_t index = 0; };
struct NamespaceEntry { std::optional<std::string> name; };
struct ViewEntry { kube::ResourceKind kind = kube::ResourceKind::Overview; };
struct ResourceEntry { std::string key, name; std::optional<std::string> ns; kube::ResourceKind kind{}; };
struct PopoutEntry { std::string key, name; std::optional<std::string> ns; kube::ResourceKind kind{}; };
struct ToggleTheme {};
struct RefreshCluster {};
struct ToggleSidebar {};
struct ToggleLive {};
struct SwitchMode { bool to_ssh = false; };
struct CheckUpdates {};
struct WelcomeTour {};
struct OpenSettings {};
struct OpenAgents {};
struct OpenTerminal {};
struct SshEntry { SshPaletteItem item; };
struct XrayRootEntry { kube::ResourceKind kind{}; };
struct ApiKindEntry { kube::ApiResourceEntry resource; };
}  // namespace palette

using PaletteItem =
    std::variant<palette::ContextEntry, palette::NamespaceEntry, palette::ViewEntry, palette::ResourceEntry,
                 palette::PopoutEntry, palette::ToggleTheme, palette::RefreshCluster, palette::ToggleSidebar,
                 palette::ToggleLive, palette::SwitchMode, palette::CheckUpdates, palette::WelcomeTour,
                 palette::OpenSettings, palette::OpenAgents, palette::OpenTerminal, palette::SshEntry,
                 palette::XrayRootEntry, palette::ApiKindEntry>;

struct PaletteRow {
    std::string title, detail;
    std::string_view icon;
    std::string_view section;
};

// What some rows say about the running program.
struct PaletteRowFacts {
    std::uint32_t refresh_secs = 8;
    std::string_view version;
};

PaletteRow palette_row(const PaletteItem& item, const PaletteRowFacts& facts);
PaletteRow ssh_palette_row(const SshPaletteItem& item);
std::uint64_t palette_item_id(const PaletteItem& item);

// The palette's title and icon of a view kind.
std::string_view palette_kind_icon(kube::ResourceKind kind);
// An API type's key: "plural.group", or the plural for the core group.
std::string api_type_key(const kube::ApiResourceEntry& e);
// The English plural: "Ingress" -> "Ingresses", "Policy" -> "Policies".
std::string pluralize(std::string_view word);

}  // namespace kelmo::app
