/*
 * Builds the host editor's choosing controls as elements and reads what they show from the
 * workspace and the open draft. host_picker_rows turns the vault items into menu rows, and
 * host_editor_dropdown places rows it is given under a field while that field's dropdown is open.
 * A choice in a menu goes through the caller's `set` into the draft and is then committed by
 * save_host_editor. The tile and swatch builders compare one choice with the draft's icon or
 * colour and return a Div without a click handler, so the caller attaches what a click does.
 */
#include "app/ssh/editor/host_editor_pickers.h"

#include "app/ssh/hosts/host_rows.h"
#include "app/ssh/modal/dropdown_menu.h"
#include "app/ssh/ssh_workspace.h"
#include "app/kit/widgets/widgets.h"
#include "core/ascii.h"
#include "gui/context.h"
#include "gui/window.h"
#include "ui/icons.h"
#include "ui/menu_item.h"
#include "ui/theme.h"
#include "ui/vault_picker.h"

namespace kelmo::app {

using namespace gui;

// Each string is the swatch's fill, the end of its element id and the value compared with the
// draft's colour, so no entry may appear twice.
const std::array<std::string_view, 8> kHostColorChoices{"#3b6ff5", "#16a34a", "#b080f6", "#e06832",
                                                        "#e5484d", "#0e9aa7", "#d4a017", "#7a7f77"};

// Each name is drawn by ssh_host_icon and compared with the draft's icon. After a rename here, a
// draft holding the old name matches no tile.
const std::array<std::string_view, 14> kHostIconChoices{"server",  "database",    "cloud",          "world",
                                                        "terminal", "box",         "cpu",            "network",
                                                        "shield-lock", "rocket",   "device-desktop", "building",
                                                        "layers",  "key"};

namespace {

// Sizes are given in pixels at a 16 px root font and scale with it: rem_px(12) is 0.75 rem.
auto rem_px(float px) { return rem(px / 16); }

// Returns nullopt for an item type without a picker form, and host_picker_rows then leaves that
// item out.
std::optional<ui::PickerItem> picker_item(const vault::Uuid& id, const vault::LocalItem& local) {
    ui::PickerItem p;
    p.id = id.bytes;
    p.vault_id = local.vault_id.bytes;
    if (const auto* h = std::get_if<vault::Host>(&local.item)) {
        p.item = ui::PickerHost{h->label, h->address, host_target_label(*h), h->color,
                                std::string(host_icon_name(h->icon, h->os))};
    } else if (const auto* g = std::get_if<vault::HostGroup>(&local.item)) {
        p.item = ui::PickerGroup{g->name, g->color, g->username, g->jump_host.has_value(), g->identity.has_value()};
    } else if (const auto* i = std::get_if<vault::Identity>(&local.item)) {
        // The entry carries whether a key and a password are set, not their values, so the secret
        // doesn't reach the menu.
        p.item = ui::PickerIdentity{i->label, i->username, i->key.has_value(), i->password.has_value()};
    } else if (const auto* k = std::get_if<vault::SshKey>(&local.item)) {
        // The cast goes by number: both algorithm enums must keep the same values in the same
        // order, or a key shows the wrong algorithm without any compile error.
        p.item = ui::PickerSshKey{k->label, static_cast<ui::PickerKeyAlgorithm>(k->algorithm), k->fingerprint};
    } else if (const auto* s = std::get_if<vault::Snippet>(&local.item)) {
        p.item = ui::PickerSnippet{s->label, s->script};
    } else {
        return std::nullopt;
    }
    return p;
}

struct PickerText {
    ui::PickerKind kind;
    const char* none_title;
    const char* none_detail;
};

// Chooses the item type a dropdown offers and the wording of its "nothing chosen" row.
PickerText picker_text(SshDropdownKind kind) {
    switch (kind) {
        case SshDropdownKind::HostKey: return {ui::PickerKind::SshKey, "No key", "Fall back to ssh-agent"};
        case SshDropdownKind::HostGroup: return {ui::PickerKind::Group, "Ungrouped", "No inherited defaults"};
        case SshDropdownKind::HostJump: return {ui::PickerKind::Host, "Direct", "Connect without a jump host"};
        case SshDropdownKind::HostSnippet: return {ui::PickerKind::Snippet, "None", "Open a plain shell"};
        // Every kind without a case above lands here, so a new dropdown kind that isn't added to
        // the switch would offer identities.
        default: return {ui::PickerKind::Identity, "No identity", "Use the username and password below"};
    }
}

Div look_tile(std::string id, bool selected, Hsla primary) {
    // The 2 px border is there in both states, transparent when not selected, so selecting a tile
    // doesn't change its size or push its neighbours.
    Div d = div()
                .id(std::move(id))
                .cursor_pointer()
                .rounded(rem_px(9))
                .p(rem_px(2))
                .border(2)
                .border_color(selected ? primary : Hsla{0, 0, 0, 0});
    if (!selected) d.hover([](Style& s) { s.opacity = 0.8f; });
    return d;
}

}  // namespace

// The caller builds `rows` beforehand; they are dropped unused when this dropdown is closed. Open
// or closed follows from ws.dropdown, which holds one value, so opening another field closes this
// one.
AnyElement host_editor_dropdown(SshWorkspace& ws, SshDropdownKind kind, std::string_view icon, std::string value,
                                bool empty, std::vector<AnyElement> rows, Window& window, Context<SshWorkspace>& cx) {
    const ui::KelmoTheme theme = ui::KelmoTheme::global(cx);
    // The click handler runs long after this call has returned, so it takes its own copy of this
    // value.
    const SshDropdown which(kind);
    const bool open = ws.dropdown == which;
    Div field = div().w_full().relative_pos();
    field.child(ssh_dropdown("dd-" + dropdown_id_text(which), icon, std::move(value), open, empty, window, theme)
                    .on_click(cx.listener([which](SshWorkspace& s, const ClickEvent&, Window&, App&,
                                                  Context<SshWorkspace>& c) { s.toggle_dropdown(which, c); })));
    if (open) field.child(ssh_dropdown_menu(ws.dropdown_open_count, which, 340, 36, std::move(rows), window, cx));
    return field;
}

// The list keeps the order of ws.items and still mixes item types. The wanted type is passed on as
// options.kind, not filtered here.
std::vector<AnyElement> host_picker_rows(SshWorkspace& ws, SshDropdownKind kind,
                                         const std::optional<vault::Uuid>& current,
                                         const std::optional<vault::Uuid>& leave_out,
                                         std::function<void(HostDraft&, std::optional<vault::Uuid>)> set,
                                         Context<SshWorkspace>& cx) {
    const ui::KelmoTheme theme = ui::KelmoTheme::global(cx);
    std::vector<ui::PickerItem> list;
    for (const auto& [id, local] : ws.items) {
        if (leave_out && id == *leave_out) continue;
        if (auto p = picker_item(id, local)) list.push_back(std::move(*p));
    }
    const PickerText text = picker_text(kind);
    ui::PickerMenuOptions options;
    options.id_prefix = dropdown_id_text(SshDropdown(kind));
    options.none_title = text.none_title;
    options.none_detail = text.none_detail;
    options.kind = text.kind;
    if (current) options.chosen = current->bytes;
    // The callback holds a weak handle, so a menu doesn't keep the workspace alive and a late
    // choice does nothing once it is gone.
    auto weak = cx.weak_entity();
    auto rows = ui::editor_picker_menu(
        options, list, theme, [weak, set](const std::optional<ui::PickerItemId>& chosen, Window&, App&) {
            (void)weak.update([&](SshWorkspace& s, Context<SshWorkspace>& c) {
                // The editor may have closed while the menu was up. `set` is skipped then, but the
                // dropdown still closes.
                if (s.host_draft) {
                    std::optional<vault::Uuid> id;
                    // Without a chosen id `set` receives nullopt, which clears the reference in
                    // the draft.
                    if (chosen) id = vault::Uuid{*chosen};
                    set(*s.host_draft, id);
                }
                s.dropdown.reset();
                // Has to follow `set`, since the commit builds the host from the draft. A choice
                // is committed at once, without the autosave delay that typing has.
                s.save_host_editor(c);
                c.notify();
            });
        });
    std::vector<AnyElement> out;
    for (auto& r : rows) out.emplace_back(std::move(r));
    if (kind == SshDropdownKind::HostGroup) {
        ui::MenuItem item;
        item.id = "group-new";
        item.label = "New group";
        item.icon = "plus";
        // The optional is dereferenced unchecked, so this literal has to stay a valid hex colour.
        item.icon_color = *parse_hex_color(std::string("#16a34a"));
        item.label_color = item.icon_color;
        out.emplace_back(ui::menu_item(std::move(item), theme)
                             .on_click(cx.listener([](SshWorkspace& s, const ClickEvent&, Window& w, App&,
                                                      Context<SshWorkspace>& c) {
                                 s.dropdown.reset();
                                 // ItemName is shared with the other name sheets, so text left
                                 // from an earlier use is cleared before the sheet opens.
                                 s.set_field_text(SshField::ItemName, "", c);
                                 s.open_sheet(OpenSheet{SshSheet::NewGroup}, w, c);
                                 s.input(SshField::ItemName).read().focus_handle().focus(w);
                             })));
    }
    return out;
}

// Selected when both icon and colour match the draft: a draft with the preset's icon in another
// colour doesn't mark it. The id uses the icon alone, so two presets may not share one.
Div host_preset_tile(const HostMark& preset, const std::optional<std::string>& icon,
                     const std::optional<std::string>& color, const HostLookColors& colors) {
    const bool selected = icon && *icon == preset.icon && color && core::ascii_iequal(*color, preset.color);
    Hsla tile = colors.primary, glyph = colors.secondary;
    return look_tile("host-preset-" + std::string(preset.icon), selected, colors.primary)
        .child(ssh_host_icon(preset.icon, parse_hex_color(std::string(preset.color)), tile, glyph, 26));
}

// The automatic tile stands for a draft without an icon. Its id is "host-icon-os" whatever `name`
// it draws, which keeps it apart from the plain tile of the same name, such as "host-icon-server".
Div host_icon_tile(std::string_view name, bool automatic, const std::optional<std::string>& icon,
                   const HostLookColors& colors) {
    const bool selected = automatic ? !icon : (icon && *icon == name);
    Hsla tile = ui::alpha_times(colors.primary, 0.07f), glyph = colors.secondary;
    return look_tile("host-icon-" + std::string(automatic ? "os" : name), selected, colors.primary)
        .child(ssh_host_icon(name, colors.draft_color, tile, glyph, 26));
}

Div host_color_swatch(std::string_view color, const std::optional<std::string>& current) {
    const bool selected = current && *current == color;
    // A colour string that doesn't parse is painted white instead of failing.
    Div d = div()
                .id("host-color-" + std::string(color))
                .size(rem_px(22))
                .rounded(px(999))
                .bg(parse_hex_color(std::string(color)).value_or(white()))
                .flex()
                .items_center()
                .justify_center()
                .cursor_pointer();
    if (selected) d.child(ui::icon("check", 12, white()));
    return d;
}

// Moves the children in, in the order given. An empty list still gives a padded, empty card.
Div editor_card(Hsla background, std::vector<AnyElement> children) {
    Div d = div().flex_col().rounded(rem_px(11)).bg(background).p(rem_px(12)).gap(rem_px(10));
    for (auto& c : children) d.child(std::move(c));
    return d;
}

// The row shows the state passed as `on` and changes nothing itself.
Div editor_toggle_row(std::string label, ElementId switch_id, bool on, Window& window, const ui::KelmoTheme& theme) {
    return div()
        .w_full()
        .flex_row()
        .items_center()
        .justify_between()
        .p_x(rem_px(4))
        .child(div().text_size(rem_px(12.5f)).text_color(theme.text).child(std::move(label)))
        .child(ssh_toggle(std::move(switch_id), on, window, theme));
}

}  // namespace kelmo::app
