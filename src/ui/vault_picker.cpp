/*
 * Turns vault items into the clickable rows of a picker menu. Items are first filtered by kind and
 * vault, then an overload chosen by the item's variant type reduces each one to a common entry of
 * title, icon, colour and detail. The menu builder draws those entries below a no-choice row and
 * connects each row's click to one shared callback.
 */
#include "ui/vault_picker.h"

#include <fmt/format.h>

#include "core/fingerprint_text.h"
#include "core/uuid_text.h"
#include "gui/window.h"
#include "ui/hex_color.h"
#include "ui/menu_item.h"
#include "ui/theme.h"

namespace kelmo::ui {

using namespace gui;

namespace {

// The vault's enum differs from the picker's, so the labels are written here
// again; they match the keychain's.
std::string_view key_type_label(PickerKeyAlgorithm a) {
    switch (a) {
        case PickerKeyAlgorithm::Ed25519: return "ED25519";
        case PickerKeyAlgorithm::EcdsaP256: return "ECDSA P-256";
        case PickerKeyAlgorithm::EcdsaP384: return "ECDSA P-384";
        case PickerKeyAlgorithm::Rsa4096: return "RSA 4096";
    }
    // Reached only by a value outside the enumerators, for example one cast from a number.
    return "ED25519";
}

// Turns an empty detail into nullopt, so that menu_item_with_icon sets no trailing text for the
// row.
std::optional<std::string> non_empty(std::string s) {
    if (s.empty()) return std::nullopt;
    return s;
}

std::string join(const std::vector<std::string>& parts) {
    std::string out;
    for (const auto& p : parts) {
        if (!out.empty()) out += " · ";
        out += p;
    }
    return out;
}

// A label of nothing but whitespace would leave the row without a visible title, so the address
// takes its place. The target line is passed on as it is.
PickerEntry entry_of(const PickerItemId& id, const PickerHost& h) {
    bool blank = h.label.find_first_not_of(" \t\r\n") == std::string::npos;
    return {id, blank ? h.address : h.label, h.icon.empty() ? "server" : h.icon, parse_hex_color(h.color), h.target};
}

// Lists only the defaults the group has: username "deploy" with an identity gives "user deploy ·
// identity", and a group with none gets no detail.
PickerEntry entry_of(const PickerItemId& id, const PickerGroup& g) {
    std::vector<std::string> parts;
    if (g.username && !g.username->empty()) parts.push_back("user " + *g.username);
    if (g.jump_host) parts.emplace_back("jump host");
    if (g.identity) parts.emplace_back("identity");
    return {id, g.name, "folder", parse_hex_color(g.color), non_empty(join(parts))};
}

PickerEntry entry_of(const PickerItemId& id, const PickerIdentity& i) {
    std::string detail = i.username;
    // A key takes precedence: an identity with both a key and a password shows only "key".
    if (i.key)
        detail += " · key";
    else if (i.password)
        detail += " · password";
    return {id, i.label, "user", std::nullopt, non_empty(std::move(detail))};
}

PickerEntry entry_of(const PickerItemId& id, const PickerSshKey& k) {
    return {id, k.label, "key", std::nullopt,
            std::string(key_type_label(k.algorithm)) + " · " + core::short_fingerprint(k.fingerprint)};
}

// Shows the first line of the script. "ls\r\npwd" is cut at the newline to "ls\r" and then loses
// the carriage return; a script that starts with a newline gets no detail.
PickerEntry entry_of(const PickerItemId& id, const PickerSnippet& s) {
    std::string_view line = s.script;
    if (auto nl = line.find('\n'); nl != std::string_view::npos) {
        line = line.substr(0, nl);
        if (line.ends_with('\r')) line.remove_suffix(1);
    }
    return {id, s.label, "code", std::nullopt, non_empty(std::string(line))};
}

PickerEntry entry_of(const PickerItemId& id, const PickerOther& o) {
    return {id, o.label, "circle-dot", std::nullopt, std::nullopt};
}

}  // namespace

// The case numbers are positions in the item variant, so reordering its alternatives means
// renumbering here. PickerOther carries its own kind because it stands for several.
PickerKind PickerItem::kind() const {
    switch (item.index()) {
        case 0: return PickerKind::Host;
        case 1: return PickerKind::Group;
        case 2: return PickerKind::Identity;
        case 3: return PickerKind::SshKey;
        case 4: return PickerKind::Snippet;
        default: return std::get<PickerOther>(item).kind;
    }
}

std::vector<PickerEntry> editor_picker_entries(std::span<const PickerItem> items, PickerKind kind,
                                               const std::optional<PickerItemId>& vault) {
    std::vector<PickerEntry> out;
    for (const auto& it : items) {
        if (it.kind() != kind || (vault && it.vault_id != *vault)) continue;
        // The visit picks the entry_of overload for the stored type; a new alternative in the
        // variant will not compile until it has one.
        out.push_back(std::visit([&](const auto& v) { return entry_of(it.id, v); }, it.item));
    }
    return out;
}

Div menu_item_with_icon(ElementId id, std::string icon, std::string title, std::optional<std::string> detail,
                        std::optional<Hsla> color, bool check, const KelmoTheme& theme) {
    MenuItem item;
    item.id = std::move(id);
    item.label = std::move(title);
    item.icon = std::move(icon);
    item.icon_color = color;
    if (detail) item.trailing = MenuTrailing::detail(std::move(*detail));
    item.check_mark = check;
    return menu_item(std::move(item), theme);
}

std::vector<Div> editor_picker_menu(const PickerMenuOptions& options, std::span<const PickerItem> items,
                                    const KelmoTheme& theme_in, PickerSelect on_select) {
    const KelmoTheme theme = theme_in;
    // The row handlers outlive this call, so they share ownership of the callback instead of each
    // holding a copy.
    auto select = std::make_shared<PickerSelect>(std::move(on_select));
    auto choose = [select](std::optional<PickerItemId> id) {
        return [select, id](const ClickEvent&, Window& w, App& a) {
            // An empty callback is allowed; a click then does nothing.
            if (*select) (*select)(id, w, a);
        };
    };
    std::vector<Div> rows;
    // Checked when there is no current choice. A chosen id that is missing from the listed items
    // leaves every row unchecked.
    rows.push_back(menu_item_with_icon(options.id_prefix + "-none", "minus", options.none_title, options.none_detail,
                                       std::nullopt, !options.chosen, theme)
                       .on_click(choose(std::nullopt)));
    std::size_t i = 0;
    // The strings are moved out of each entry, while its id is only read and so is still intact
    // for the click handler.
    for (auto& e : editor_picker_entries(items, options.kind, options.vault)) {
        const bool check = options.chosen && *options.chosen == e.id;
        rows.push_back(menu_item_with_icon(options.id_prefix + "-" + std::to_string(i++), std::move(e.icon),
                                           std::move(e.title), std::move(e.detail), e.color, check, theme)
                           .on_click(choose(e.id)));
    }
    return rows;
}

}  // namespace kelmo::ui
