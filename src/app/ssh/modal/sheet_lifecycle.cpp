// Opening, closing and confirming the workspace sheet, its fade, the layer
// that draws it under the context menus, and the dropdown toggle with its
// re-opening guard.
#include <array>
#include <chrono>
#include <utility>
#include <vector>

#include "app/ssh/account/sign_out_sheet.h"
#include "app/ssh/account/two_factor_sheet.h"
#include "app/ssh/hosts/ssh_config_import.h"
#include "app/ssh/known_hosts/known_hosts_page.h"
#include "app/ssh/modal/host_context_menu.h"
#include "app/ssh/modal/sftp_context_menu.h"
#include "app/ssh/org/org_sheets.h"
#include "app/ssh/sftp/sftp_sheets.h"
#include "app/ssh/snippets/snippets_page.h"
#include "app/ssh/ssh_workspace.h"
#include "app/ssh/keychain/identity_sheet.h"
#include "app/ssh/keychain/key_sheets.h"
#include "app/ssh/modal/sheet_open_serial.h"
#include "app/ssh/tunnels/tunnels_page.h"
#include "app/ssh/viewer/file_viewer.h"
#include "core/whitespace.h"
#include "gui/context.h"
#include "gui/div.h"
#include "gui/window.h"
#include "ui/motion.h"

namespace kelmo::app {

using namespace gui;

namespace {

struct SheetDefaults {
    const char* title;
    const char* edit_title;  // null: same as title
    float width;
    const char* primary;     // null: no primary button
    const char* edit_primary;
    SshButtonVariant variant;
    bool footer;
};

// One row per sheet kind, in enumeration order; titles with "{}" are filled by the content.
constexpr std::array<SheetDefaults, 24> kSheets{{
    {"New connection", nullptr, 520, nullptr, nullptr, SshButtonVariant::Positive, false},
    {"Generate key", nullptr, 420, "Generate", nullptr, SshButtonVariant::Positive, true},
    {"Import key", nullptr, 460, "Import", nullptr, SshButtonVariant::Positive, true},
    {"New identity", "Edit identity", 420, "Create", "Save", SshButtonVariant::Positive, true},
    {"New snippet", "Edit snippet", 480, "Create", "Save", SshButtonVariant::Positive, true},
    {"New tunnel", "Edit tunnel", 480, "Create", "Save", SshButtonVariant::Positive, true},
    {"Invite", nullptr, 420, "Invite", nullptr, SshButtonVariant::Positive, true},
    {"", nullptr, 460, nullptr, nullptr, SshButtonVariant::Positive, false},
    {"Confirm member?", nullptr, 440, "Confirm", nullptr, SshButtonVariant::Positive, true},
    {"Remove member?", nullptr, 400, "Remove member", nullptr, SshButtonVariant::Danger, true},
    {"Delete item?", nullptr, 400, "Delete", nullptr, SshButtonVariant::Danger, true},
    {"Import from ~/.ssh/config", nullptr, 520, "Import 0 hosts", nullptr, SshButtonVariant::Positive, true},
    {"Import from ~/.ssh/known_hosts", nullptr, 560, "Import 0 keys", nullptr, SshButtonVariant::Positive, true},
    {"New folder", "Rename", 380, "Create", "Rename", SshButtonVariant::Positive, true},
    {"Delete items?", nullptr, 400, "Delete", nullptr, SshButtonVariant::Danger, true},
    {"Close file?", nullptr, 400, "Discard", nullptr, SshButtonVariant::Danger, true},
    {"New vault", nullptr, 380, "Create", nullptr, SshButtonVariant::Positive, true},
    {"New organization", nullptr, 380, "Create", nullptr, SshButtonVariant::Positive, true},
    {"Join an organization", nullptr, 440, "Join", nullptr, SshButtonVariant::Positive, true},
    {"New group", nullptr, 380, "Create", nullptr, SshButtonVariant::Positive, true},
    {"New policy", "Edit policy", 460, "Create", "Save", SshButtonVariant::Positive, true},
    {"Two-factor authentication", nullptr, 440, "Turn on", nullptr, SshButtonVariant::Positive, true},
    {"Run snippet", nullptr, 420, nullptr, nullptr, SshButtonVariant::Positive, true},
    {"Sign out?", nullptr, 400, "Sign out", nullptr, SshButtonVariant::Danger, true},
}};

constexpr auto kSheetFade = std::chrono::milliseconds(145);

// The input that has the focus when a sheet opens; none for the sheets that only show and confirm, whose keys go
// to the card itself.
std::optional<SshField> first_sheet_field(SshSheet kind) {
    switch (kind) {
        case SshSheet::ConnectionPicker: return SshField::ConnectFilter;
        case SshSheet::GenerateKey:
        case SshSheet::ImportKey: return SshField::KeyName;
        case SshSheet::Identity: return SshField::IdentityName;
        case SshSheet::Snippet: return SshField::SnippetName;
        case SshSheet::Tunnel: return SshField::TunnelName;
        case SshSheet::Invite: return SshField::InviteEmail;
        case SshSheet::SftpName:
        case SshSheet::NewVault:
        case SshSheet::NewOrganization:
        case SshSheet::NewGroup: return SshField::ItemName;
        case SshSheet::JoinOrganization: return SshField::InviteLink;
        case SshSheet::AccessPolicy: return SshField::PolicyName;
        case SshSheet::TwoFactorSetup: return SshField::TotpSetupCode;
        default: return std::nullopt;
    }
}

}  // namespace

SheetSpec SshWorkspace::render_sheet_content(const OpenSheet& open, Window& window, Context<SshWorkspace>& cx) {
    if (auto org = org_sheet_content(*this, open, window, cx)) return std::move(*org);
    if (auto totp = two_factor_sheet_content(*this, open, window, cx)) return std::move(*totp);
    if (auto tunnel = tunnel_sheet_content(*this, open, window, cx)) return std::move(*tunnel);
    if (auto sftp = sftp_sheet_content(*this, open, window, cx)) return std::move(*sftp);
    if (auto identity = identity_sheet_content(*this, open, window, cx)) return std::move(*identity);
    if (auto key = key_sheet_content(*this, open, window, cx)) return std::move(*key);
    if (auto close_file = close_file_sheet_content(*this, open)) return std::move(*close_file);
    const SheetDefaults& d = kSheets.at(static_cast<std::size_t>(open.kind));
    const bool editing = open.item.has_value() || (open.kind == SshSheet::SftpName && open.target.has_value());
    SheetSpec spec(editing && d.edit_title ? d.edit_title : d.title);
    spec.width = d.width;
    spec.footer = d.footer;
    if (d.primary) {
        spec.primary_label = editing && d.edit_primary ? d.edit_primary : d.primary;
        spec.primary_variant = d.variant;
        spec.primary_state = PrimaryState::Enabled;
    }
    if (open.kind == SshSheet::DeleteItem) {
        // The display name the sheet was opened with: a host's label, else its address.
        spec.title = "Delete " + open.target.value_or(open.item ? host_display_name(*open.item).value_or("") : std::string()) + "?";
        spec.subtitle = "It's removed from the vault on every device.";
    }
    if (open.kind == SshSheet::SignOut) spec.subtitle = std::string(kSignOutConsequence);
    if (open.kind == SshSheet::NewGroup && core::trim_whitespace(field_text(SshField::ItemName)).empty())
        spec.primary_state = PrimaryState::Disabled;
    if (auto body = render_sheet_body(open, window, cx)) spec.body = std::move(*body);
    if (open.kind == SshSheet::ImportKnownHosts) known_hosts_import_primary(*this, spec);
    if (open.kind == SshSheet::ImportSshConfig) ssh_config_import_primary(*this, spec);
    snippet_sheet_frame(*this, open, spec);
    return spec;
}

void SshWorkspace::open_sheet(OpenSheet next, Window& window, Context<SshWorkspace>& cx) {
    // A sheet about a record is shown only with it.
    if (!has_subject(next)) return;
    if (next.kind == SshSheet::DeleteItem && !next.target) {
        if (auto name = host_display_name(*next.item); name && !name->empty()) next.target = std::move(*name);
    }
    // What held the keys comes back on closing; a sheet replacing another keeps what the first one took them from.
    if (!sheet) sheet_return_focus = window.focused();
    // An open sheet is replaced without fading out; one still fading from an earlier close goes on fading.
    sheet = std::move(next);
    confirm_attempted = false;
    dropdown.reset();
    host_menu.reset();
    ++extras.get<SheetOpenSerial>().value;
    prepare_key_sheet(*this, *sheet, cx);
    prepare_identity_sheet(*this, *sheet, cx);
    if (auto first = first_sheet_field(sheet->kind)) {
        input(*first).read().focus_handle().focus(window);
    } else if (!sheet_focus.is_focused(window)) {
        // The card takes the keys: Enter confirms, Escape closes.
        sheet_focus.focus(window);
    }
    if (sheet->kind == SshSheet::ConnectionPicker) {
        set_field_text(SshField::ConnectFilter, "", cx);
        connect_selection = 0;
    }
    cx.notify();
}

void SshWorkspace::close_sheet(Window& window, Context<SshWorkspace>& cx) {
    if (sheet) {
        closing_sheet = std::move(sheet);
        sheet.reset();
    }
    // Only keys the sheet still holds (its card or an input in it), or that nothing holds, are handed back.
    // A sheet that opened on an input gives them back too: else closing it would leave the keys nowhere.
    const bool sheet_had_keys = sheet_focus.contains_focused(window) || sheet_focus.is_focused(window) || !window.focused();
    if (FocusHandle saved = std::exchange(sheet_return_focus, {}); saved && sheet_had_keys) saved.focus(window);
    // The show-errors flag stays: the fading copy is drawn as it was; the next opening clears it.
    dropdown.reset();
    focus_active_terminal(window, cx);
    cx.notify();
}

void SshWorkspace::submit_sheet(Window& window, Context<SshWorkspace>& cx) {
    if (!sheet) return;
    confirm_attempted = true;
    (void)submit_page_sheet(window, cx);
    cx.notify();
}

std::optional<AnyElement> SshWorkspace::render_session_sheets(Window& window, Context<SshWorkspace>& cx,
                                                             float toast_lift) {
    // One layer, painted in this order: the sheet, the SFTP entry menu, the host menu on top.
    std::vector<AnyElement> children;
    // The stack stands 18 px above the window's bottom edge.
    const float clearance = toast_lift > 0 ? toast_lift + 18 : 0;
    if (auto sheet_shown = render_sheet_slot(window, cx, clearance)) children.push_back(std::move(*sheet_shown));
    if (auto menu = render_sftp_context_menu(*this, window, cx)) children.push_back(std::move(*menu));
    if (auto menu = render_host_context_menu(*this, window, cx)) children.push_back(std::move(*menu));
    if (children.empty()) return std::nullopt;
    Div layer = div().absolute().inset(px(0)).flex();
    for (auto& child : children) layer.child(std::move(child));
    return AnyElement(std::move(layer));
}

std::optional<AnyElement> SshWorkspace::render_sheet_slot(Window& window, Context<SshWorkspace>& cx, float clearance) {
    // A waiting session question covers every other sheet.
    if (auto spec = session_sheet_spec(window, cx))
        return render_sheet(std::move(*spec), "ssh-session-sheet", 1.0f, true, cx, clearance);
    const bool open = sheet.has_value();
    const float target = open ? 1.0f : 0.0f;
    const float p = ui::tween_value(window, ElementId("ssh-modal-p"), target, target, ui::ease_out_quick(kSheetFade));
    if (!open && p <= 0.01f) {
        closing_sheet.reset();
        return std::nullopt;
    }
    // An opening sheet shows from its first visible step on, not as an empty frame at 0.
    if (p <= 0.01f || (!open && !closing_sheet)) return std::nullopt;
    const OpenSheet& shown = open ? *sheet : *closing_sheet;
    return render_sheet(render_sheet_content(shown, window, cx), "ssh-modal", p, open, cx, clearance);
}

void SshWorkspace::toggle_dropdown(const SshDropdown& which, Context<SshWorkspace>& cx) {
    if (dropdown == which) {
        dropdown.reset();
    } else if (last_outside_close && last_outside_close->dropdown == which &&
               cx.app().now() - last_outside_close->at < std::chrono::milliseconds(250)) {
        last_outside_close.reset();
    } else {
        dropdown = which;
        ++dropdown_open_count;
    }
    cx.notify();
}

}  // namespace kelmo::app
