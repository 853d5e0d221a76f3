#include "app/ssh/keychain/identity_sheet.h"

#include "app/ssh/editor/form_validators.h"
#include "app/ssh/modal/sheet_spec.h"
#include "app/ssh/ssh_workspace.h"
#include "app/ssh/widgets/widgets.h"
#include "core/whitespace.h"
#include "gui/context.h"
#include "gui/div.h"
#include "gui/window.h"
#include "ui/theme.h"

namespace kelmo::app {

using namespace gui;

namespace {

using vault::Uuid;

// What the sheet holds beside its inputs: the sheet it was filled for and the chosen key.
struct IdentitySheetState {
    std::optional<OpenSheet> filled_for;
    std::optional<Uuid> key;
};

const vault::LocalItem* find_item(const SshWorkspace& ws, const Uuid& id) {
    for (const auto& [item_id, item] : ws.items)
        if (item_id == id) return &item;
    return nullptr;
}

std::optional<std::string> username_error(std::string_view text) {
    if (core::trim_whitespace(text).empty()) return "Enter a username.";
    return validate_identifier(text);
}

bool identity_form_ok(const SshWorkspace& ws) {
    return !core::trim_whitespace(ws.field_text(SshField::IdentityName)).empty() &&
           !username_error(ws.field_text(SshField::IdentityUser));
}

void fill_once(SshWorkspace& ws, const OpenSheet& open, Context<SshWorkspace>& cx) {
    IdentitySheetState& st = ws.extras.get<IdentitySheetState>();
    if (st.filled_for == open) return;
    vault::Identity i;
    if (open.item)
        if (const auto* item = find_item(ws, *open.item))
            if (const auto* found = std::get_if<vault::Identity>(&item->item)) i = *found;
    st = IdentitySheetState{open, i.key};
    ws.set_field_text(SshField::IdentityName, i.label, cx);
    ws.set_field_text(SshField::IdentityUser, i.username, cx);
    ws.set_field_text(SshField::IdentityPassword, i.password.value_or(""), cx);
}

AnyElement identity_body(SshWorkspace& ws, Window& window, Context<SshWorkspace>& cx) {
    const ui::KelmoTheme theme = ui::KelmoTheme::global(cx);
    const IdentitySheetState& st = ws.extras.get<IdentitySheetState>();
    std::optional<std::string> name_error, user_error;
    if (ws.confirm_attempted) {
        if (core::trim_whitespace(ws.field_text(SshField::IdentityName)).empty()) name_error = "Enter a name.";
        user_error = username_error(ws.field_text(SshField::IdentityUser));
    }
    auto field = [&](const char* label, SshField f, std::string_view icon, std::optional<std::string> error) {
        return AnyElement(ssh_form_field(
            label, AnyElement(text_input_field(ws.input(f), icon, std::move(error), ws.field_is_focused(f, window), theme)),
            theme));
    };
    Div keys = div().id("ik-list").flex_col().gap(rem(0.125f)).max_h(rem(10)).overflow_y_scroll();
    auto choose = [&](std::optional<Uuid> key) {
        return cx.listener([key](SshWorkspace& s, const ClickEvent&, Window&, App&, Context<SshWorkspace>& c) {
            if (!s.sheet || s.sheet->kind != SshSheet::Identity) return;
            s.extras.get<IdentitySheetState>().key = key;
            c.notify();
        });
    };
    keys.child(ssh_option_row("ik-none", "x", std::nullopt, "No key", std::nullopt, !st.key, theme)
                   .on_click(choose(std::nullopt)));
    for (const auto& [id, item] : ws.items) {
        const auto* k = std::get_if<vault::SshKey>(&item.item);
        if (!k) continue;
        keys.child(ssh_option_row("ik-" + id.text(), "key", std::nullopt, k->label, k->fingerprint, st.key == id, theme)
                       .on_click(choose(id)));
    }
    return AnyElement(div()
                          .flex_col()
                          .gap(rem(0.75f))
                          .child(field("Label", SshField::IdentityName, "tag", name_error))
                          .child(field("Username", SshField::IdentityUser, "user", user_error))
                          .child(field("Password", SshField::IdentityPassword, "lock", std::nullopt))
                          .child(ssh_form_field("Key", AnyElement(std::move(keys)), theme)));
}

}  // namespace

Result<Uuid> save_identity_blocking(vault::Vault& vault, const Uuid& vault_id, std::optional<Uuid> id,
                                    vault::Identity identity) {
    return vault.save_item_blocking(id, vault_id, std::move(identity));
}

std::optional<SheetSpec> identity_sheet_content(SshWorkspace& ws, const OpenSheet& open, Window& window,
                                                Context<SshWorkspace>& cx) {
    if (open.kind != SshSheet::Identity) return std::nullopt;
    fill_once(ws, open, cx);
    const bool editing = open.item.has_value();
    return SheetSpec(editing ? "Edit identity" : "New identity")
        .with_body(identity_body(ws, window, cx))
        .with_primary(editing ? "Save" : "Create", SshButtonVariant::Positive, true)
        .with_width(420);
}

bool submit_identity_sheet(SshWorkspace& ws, Window& window, Context<SshWorkspace>& cx) {
    if (!ws.sheet || ws.sheet->kind != SshSheet::Identity) return false;
    ws.confirm_attempted = true;
    if (!identity_form_ok(ws)) {
        cx.notify();
        return true;
    }
    vault::Identity i;
    i.label = std::string(core::trim_whitespace(ws.field_text(SshField::IdentityName)));
    i.username = std::string(core::trim_whitespace(ws.field_text(SshField::IdentityUser)));
    if (std::string pw = ws.field_text(SshField::IdentityPassword); !pw.empty()) i.password = std::move(pw);
    i.key = ws.extras.get<IdentitySheetState>().key;
    const std::optional<Uuid> id = ws.sheet->item;
    std::optional<Uuid> target;
    if (id)
        if (const auto* item = find_item(ws, *id)) target = item->vault_id;
    if (!target) target = ws.target_vault();
    if (!target) return true;  // no vault at all: nothing to save into
    ws.close_sheet(window, cx);
    ws.extras.get<IdentitySheetState>().filled_for.reset();
    ws.run_vault_task("Saving the identity", std::nullopt,
                      [target = *target, id, i](vault::Vault& v) -> Status {
                          auto saved = save_identity_blocking(v, target, id, i);
                          if (!saved) return saved.error();
                          return {};
                      },
                      cx);
    return true;
}

}  // namespace kelmo::app
