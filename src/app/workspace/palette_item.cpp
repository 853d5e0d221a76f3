#include "app/workspace/palette_item.h"

#include <fmt/format.h>

#include "app/kit/host_icon_name.h"
#include "app/kit/sidebar_sections.h"
#include "core/siphash.h"
#include "core/whitespace.h"

namespace kelmo::app {

using kube::ResourceKind;

namespace {

template <class... F>
struct overloaded : F... {
    using F::operator()...;
};
template <class... F>
overloaded(F...) -> overloaded<F...>;

constexpr std::string_view kDot = " \u00b7 ";

struct SshViewLook {
    std::string_view title, icon;
};
constexpr std::array<SshViewLook, 12> kSshViews{{{"Hosts", "server"},
                                                  {"Terminal", "terminal"},
                                                  {"Keychain", "key"},
                                                  {"Snippets", "code"},
                                                  {"Port forwarding", "arrows-exchange"},
                                                  {"Known hosts", "fingerprint"},
                                                  {"SFTP", "folder"},
                                                  {"Members", "users"},
                                                  {"Vaults", "shield-lock"},
                                                  {"Access policies", "shield-check"},
                                                  {"Certificate authority", "certificate"},
                                                  {"Audit log", "history"}}};

std::string kind_title(ResourceKind k) { return std::string(sidebar_kind_look(k).label); }

std::string row_detail(const std::optional<std::string>& ns, std::string_view tail) {
    return ns ? fmt::format("{}{}{}", *ns, kDot, tail) : std::string(tail);
}

// The first 8 characters (whole UTF-8 sequences) of a key.
std::string key_prefix(std::string_view key) {
    std::size_t at = 0;
    for (int n = 0; n < 8 && at < key.size(); ++n) {
        const auto lead = static_cast<unsigned char>(key[at]);
        at += lead >= 0xf0 ? 4 : lead >= 0xe0 ? 3 : lead >= 0xc0 ? 2 : 1;
    }
    return std::string(key.substr(0, std::min(at, key.size())));
}

void write_optional(core::SipHasher13& h, const std::optional<std::string>& s) {
    h.write_u64(s ? 1 : 0);
    if (s) h.write_str(*s);
}

}  // namespace

std::string_view palette_kind_icon(ResourceKind kind) { return sidebar_kind_look(kind).icon; }

std::string api_type_key(const kube::ApiResourceEntry& e) {
    return e.group.empty() ? e.plural : e.plural + "." + e.group;
}

std::string pluralize(std::string_view word) {
    std::string lower(word);
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    const std::string w(word);
    auto ends = [&](std::string_view s) { return lower.ends_with(s); };
    if (ends("ss") || ends("x") || ends("ch") || ends("sh")) return w + "es";
    if (ends("y")) {
        const char before = lower.size() >= 2 ? lower[lower.size() - 2] : '\0';
        if (before == 'a' || before == 'e' || before == 'o') return w + "s";
        return w.substr(0, w.size() - 1) + "ies";
    }
    if (ends("s")) return w;
    return w + "s";
}

PaletteRow ssh_palette_row(const SshPaletteItem& item) {
    using namespace ssh_palette;
    return std::visit(
        overloaded{
            [](const ViewEntry& v) {
                const auto look = v.view < kSshViews.size() ? kSshViews[v.view] : SshViewLook{"SSH", "terminal"};
                return PaletteRow{std::string(look.title), "SSH", look.icon, "VIEW"};
            },
            [](const HostEntry& h) {
                // The row holds a static name: the host's own icon out of the
                // known set, the server for one it does not know.
                return PaletteRow{"Connect to " + h.name, h.detail, host_icon_name(h.icon, std::nullopt), "HOST"};
            },
            [](const SnippetEntry& s) { return PaletteRow{"Run " + s.name, "Snippet", "code", "SNIPPET"}; },
            [](const TunnelEntry& t) {
                return PaletteRow{std::string(t.running ? "Stop " : "Start ") + t.name, "Tunnel", "arrows-exchange",
                                  "TUNNEL"};
            },
            [](const NewConnection&) { return PaletteRow{"New connection", "Ctrl+Shift+T", "terminal", "SSH"}; },
            [](const NewHost&) { return PaletteRow{"New host", "Ctrl+Shift+N", "plus", "SSH"}; },
            [](const GenerateKey&) { return PaletteRow{"Generate key", "Keychain", "key", "SSH"}; },
            [](const NewSnippet&) { return PaletteRow{"New snippet", "Snippets", "code", "SSH"}; },
            [](const NewTunnel&) { return PaletteRow{"New tunnel", "Port forwarding", "arrows-exchange", "SSH"}; },
            [](const ImportSshConfig&) { return PaletteRow{"Import ~/.ssh/config", "Hosts", "download", "SSH"}; },
            [](const InviteMember&) { return PaletteRow{"Invite member", "Organization", "user-plus", "SSH"}; },
            [](const JoinOrganization&) {
                return PaletteRow{"Join organization with invite", "Organization", "link", "SSH"};
            },
            [](const SyncVault&) { return PaletteRow{"Sync vault", "Sync", "refresh", "SSH"}; },
            // The keystroke the lock is bound to in SSH mode; the profile menu's
            // Lock row and the account settings name the same one (Ctrl+L is
            // only its fallback).
            [](const LockVault&) { return PaletteRow{"Lock vault", "Ctrl+Shift+L", "lock", "SSH"}; },
        },
        item);
}

PaletteRow palette_row(const PaletteItem& item, const PaletteRowFacts& facts) {
    using namespace palette;
    return std::visit(
        overloaded{
            [](const ContextEntry& c) {
                return PaletteRow{c.label, c.server.empty() ? fmt::format("context #{}", c.index) : c.server, "server",
                                  "CONTEXT"};
            },
            [](const NamespaceEntry& n) {
                return PaletteRow{n.name.value_or("All Namespaces"), "Scope cluster view", "folder", "NAMESPACE"};
            },
            [](const ViewEntry& v) {
                return PaletteRow{kind_title(v.kind), std::string(kube::view_id(v.kind)), palette_kind_icon(v.kind),
                                  "VIEW"};
            },
            [](const ResourceEntry& r) {
                return PaletteRow{r.name, row_detail(r.ns, key_prefix(r.key)), palette_kind_icon(r.kind),
                                  sidebar_kind_look(r.kind).label};
            },
            [](const PopoutEntry& r) {
                return PaletteRow{r.name, row_detail(r.ns, "Open in popout window"), "arrow-up-right",
                                  sidebar_kind_look(r.kind).label};
            },
            [](const ToggleTheme&) {
                return PaletteRow{"Toggle Light / Dark Theme", "Switch Kelmo website palette", "sun", "ACTION"};
            },
            [](const RefreshCluster&) {
                return PaletteRow{"Refresh Cluster Snapshot", "Reload all Kubernetes resources", "refresh", "ACTION"};
            },
            [](const ToggleSidebar&) { return PaletteRow{"Toggle Sidebar Rail", "Ctrl+B", "layout-sidebar", "ACTION"}; },
            [&](const ToggleLive&) {
                // The setting's own interval, not a fixed figure.
                return PaletteRow{"Toggle Live Auto-Refresh",
                                  fmt::format("Poll cluster every {} seconds", facts.refresh_secs), "activity",
                                  "ACTION"};
            },
            [](const SwitchMode& m) {
                return m.to_ssh ? PaletteRow{"Switch to SSH", "Ctrl+Shift+M", "terminal", "MODE"}
                                : PaletteRow{"Switch to Kubernetes", "Ctrl+Shift+M", "box", "MODE"};
            },
            [&](const CheckUpdates&) {
                return PaletteRow{"Check for Updates",
                                  fmt::format("Kelmo {}", core::trim_whitespace(facts.version)), "download", "ACTION"};
            },
            [](const WelcomeTour&) {
                return PaletteRow{"Show Welcome Tour", "Kelmo's features, then sign in", "info-circle", "ACTION"};
            },
            [](const OpenSettings&) {
                return PaletteRow{"Settings", "Theme, shortcuts, terminal and more", "settings", "ACTION"};
            },
            [](const OpenAgents&) {
                return PaletteRow{"Agents", "Claude Code, Codex and Ridu access", "robot", "ACTION"};
            },
            [](const OpenTerminal&) { return PaletteRow{"Open Terminal", "\u2303`", "terminal", "ACTION"}; },
            [](const SshEntry& s) { return ssh_palette_row(s.item); },
            [](const XrayRootEntry& x) {
                return PaletteRow{"Xray " + kind_title(x.kind), fmt::format("xray {}", kube::view_id(x.kind)),
                                  "hierarchy-2", "VIEW"};
            },
            [](const ApiKindEntry& a) {
                std::string detail = api_type_key(a.resource);
                if (!a.resource.short_names.empty()) {
                    detail += kDot;
                    for (std::size_t i = 0; i < a.resource.short_names.size(); ++i)
                        detail += (i ? ", " : "") + a.resource.short_names[i];
                }
                return PaletteRow{pluralize(a.resource.kind), std::move(detail), "table", "KIND"};
            },
        },
        item);
}

std::uint64_t palette_item_id(const PaletteItem& item) {
    using namespace palette;
    core::SipHasher13 h;
    std::visit(overloaded{
                   // Only the fields that name the entry: an entry keeps its row (and
                   // its place among duplicates) while its other texts change, as a
                   // tunnel's does when it starts, and one API type served in two
                   // versions is one entry.
                   [&](const ContextEntry& c) { h.write_u8(0x00).write_usize(c.index).write_str(c.label); },
                   [&](const NamespaceEntry& n) {
                       h.write_u8(0x01);
                       write_optional(h, n.name);
                   },
                   [&](const ViewEntry& v) { h.write_u8(0x02).write_str(kube::view_id(v.kind)); },
                   [&](const ResourceEntry& r) {
                       h.write_u8(0x03).write_str(kube::view_id(r.kind)).write_str(r.key).write_str(r.name);
                       write_optional(h, r.ns);
                   },
                   [&](const PopoutEntry& r) {
                       h.write_u8(0x0E).write_str(kube::view_id(r.kind)).write_str(r.key).write_str(r.name);
                       write_optional(h, r.ns);
                   },
                   [&](const ToggleTheme&) { h.write_u8(0x04); },
                   [&](const RefreshCluster&) { h.write_u8(0x05); },
                   [&](const ToggleSidebar&) { h.write_u8(0x06); },
                   [&](const ToggleLive&) { h.write_u8(0x07); },
                   [&](const SwitchMode& m) { h.write_u8(0x08).write_u8(m.to_ssh ? 1 : 0); },
                   [&](const CheckUpdates&) { h.write_u8(0x09); },
                   [&](const WelcomeTour&) { h.write_u8(0x0A); },
                   [&](const OpenAgents&) { h.write_u8(0x0B); },
                   [&](const OpenTerminal&) { h.write_u8(0x0C); },
                   [&](const OpenSettings&) { h.write_u8(0x0D); },
                   [&](const SshEntry& s) {
                       h.write_u8(0x64);
                       using namespace ssh_palette;
                       std::visit(overloaded{
                                      [&](const ssh_palette::ViewEntry& v) { h.write_u8(0x00).write_u8(v.view); },
                                      [&](const HostEntry& e) { h.write_u8(0x01).write(e.id); },
                                      [&](const SnippetEntry& e) { h.write_u8(0x02).write(e.id); },
                                      [&](const TunnelEntry& e) { h.write_u8(0x03).write(e.id); },
                                      [&](const NewConnection&) { h.write_u8(0x04); },
                                      [&](const NewHost&) { h.write_u8(0x05); },
                                      [&](const GenerateKey&) { h.write_u8(0x06); },
                                      [&](const NewSnippet&) { h.write_u8(0x07); },
                                      [&](const NewTunnel&) { h.write_u8(0x08); },
                                      [&](const ImportSshConfig&) { h.write_u8(0x09); },
                                      [&](const InviteMember&) { h.write_u8(0x0A); },
                                      [&](const SyncVault&) { h.write_u8(0x0B); },
                                      [&](const LockVault&) { h.write_u8(0x0C); },
                                      [&](const JoinOrganization&) { h.write_u8(0x0D); },
                                  },
                                  s.item);
                   },
                   [&](const XrayRootEntry& x) { h.write_u8(0xC9).write_str(kube::view_id(x.kind)); },
                   [&](const ApiKindEntry& a) { h.write_u8(0xC8).write_str(api_type_key(a.resource)); },
               },
               item);
    return h.finish();
}

}  // namespace kelmo::app
