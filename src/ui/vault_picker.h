#pragma once
// The dropdown of the SSH host editor that picks one vault item (identity,
// key, group, jump host, start-up snippet): a no-choice row, then one row per
// item of the wanted kind with icon, colour, title and summary, and a check
// on the current choice.
//
// The toolkit knows nothing of the vault: the caller hands in the items it
// lists, in its own order, as PickerItem records (the fields the rows show).
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "gui/color.h"
#include "gui/div.h"
#include "gui/element_id.h"

namespace kelmo::gui {
class App;
class Window;
}  // namespace kelmo::gui

namespace kelmo::ui {

struct KelmoTheme;

using PickerItemId = std::array<std::uint8_t, 16>;

// The vault's item kinds, in its numbering.
enum class PickerKind : std::uint8_t { Host, Group, Identity, SshKey, Snippet, PortForward, KnownHost };
enum class PickerKeyAlgorithm : std::uint8_t { Ed25519, EcdsaP256, EcdsaP384, Rsa4096 };

struct PickerHost {
    std::string label, address;
    std::string target;  // the host's "user@address:port" line
    std::optional<std::string> color;  // "#rrggbb"
    std::string icon = "server";       // the icon name drawn for the host's icon and os
};
struct PickerGroup {
    std::string name;
    std::optional<std::string> color;
    std::optional<std::string> username;  // inherited defaults
    bool jump_host = false, identity = false;
};
struct PickerIdentity {
    std::string label, username;
    bool key = false, password = false;
};
struct PickerSshKey {
    std::string label;
    PickerKeyAlgorithm algorithm = PickerKeyAlgorithm::Ed25519;
    std::string fingerprint;
};
struct PickerSnippet {
    std::string label, script;
};
// Any other kind: only its name is shown.
struct PickerOther {
    PickerKind kind = PickerKind::PortForward;
    std::string label;
};

struct PickerItem {
    PickerItemId id{};
    PickerItemId vault_id{};
    std::variant<PickerHost, PickerGroup, PickerIdentity, PickerSshKey, PickerSnippet, PickerOther> item;

    PickerKind kind() const;
};

struct PickerEntry {
    PickerItemId id{};
    std::string title;
    std::string icon;
    std::optional<gui::Hsla> color;
    std::optional<std::string> detail;
};

// The items of `kind` (of `vault` only, when given) as rows, in list order.
std::vector<PickerEntry> editor_picker_entries(std::span<const PickerItem> items, PickerKind kind,
                                               const std::optional<PickerItemId>& vault);

// Called with the chosen item, or nullopt for the no-choice row.
using PickerSelect = std::function<void(const std::optional<PickerItemId>&, gui::Window&, gui::App&)>;

struct PickerMenuOptions {
    std::string id_prefix;  // rows are "<prefix>-none", then "<prefix>-" and the item id as text
    std::string none_title, none_detail;
    PickerKind kind = PickerKind::Identity;
    std::optional<PickerItemId> vault;
    std::optional<PickerItemId> chosen;
};

// The menu's rows; the caller puts them in a menu panel.
std::vector<gui::Div> editor_picker_menu(const PickerMenuOptions& options, std::span<const PickerItem> items,
                                         const KelmoTheme& theme, PickerSelect on_select);

// One picker row drawn by menu_item: the detail as trailing text.
gui::Div menu_item_with_icon(gui::ElementId id, std::string icon, std::string title,
                             std::optional<std::string> detail, std::optional<gui::Hsla> color, bool check,
                             const KelmoTheme& theme);

}  // namespace kelmo::ui
