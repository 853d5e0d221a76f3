/*
 * Runs the sheet that creates or edits an identity: a label, a username, a password and an
 * optional key. Preparing the sheet loads the text inputs and puts the chosen key in the
 * workspace's `extras`, as the key has no text input. Drawing reads both back, and the key
 * dropdown's rows change the choice. Submitting checks the form with the same test that enables
 * the button, collects the values, closes the sheet and saves in a vault task.
 */
#include "app/ssh/keychain/identity_sheet.h"

#include "app/ssh/editor/form_validators.h"
#include "app/ssh/editor/host_editor_pickers.h"
#include "app/ssh/keychain/key_rows.h"
#include "app/ssh/modal/sheet_field_check.h"
#include "app/ssh/modal/sheet_spec.h"
#include "app/ssh/ssh_workspace.h"
#include "app/kit/widgets/widgets.h"
#include "core/whitespace.h"
#include "gui/context.h"
#include "gui/div.h"
#include "gui/window.h"
#include "ui/theme.h"

namespace kelmo::app {

using namespace gui;

namespace {

using vault::Uuid;

// The chosen key, beside the sheet's inputs.
struct IdentitySheetState {
    // Empty means no key, the "Password only" row.
    std::optional<Uuid> key;
};

// The pointer refers into `ws.items`, so use it before the items are replaced. Null when no item
// has the id, which callers treat like an item of the wrong type.
const vault::LocalItem* find_item(const SshWorkspace& ws, const Uuid& id) {
    for (const auto& [item_id, item] : ws.items)
        if (item_id == id) return &item;
    return nullptr;
}

// `validate_identifier` yields a message for a bad username and nothing for a good one, hence the
// negation. The blank tests count a label of spaces as missing.
bool identity_form_ok(const SshWorkspace& ws) {
    const std::string user = ws.field_text(SshField::IdentityUser);
    return !is_blank(ws.field_text(SshField::IdentityName)) && !is_blank(user) && !validate_identifier(user);
}

// The dropdown closes and the view redraws in any case, but the key changes only while the
// identity sheet is open, so a click arriving after it closed can't alter the stored choice.
void choose_identity_key(SshWorkspace& ws, std::optional<Uuid> key, Context<SshWorkspace>& cx) {
    ws.dropdown.reset();
    if (ws.sheet && ws.sheet->kind == SshSheet::Identity) ws.extras.get<IdentitySheetState>().key = key;
    cx.notify();
}

std::vector<AnyElement> identity_key_rows(SshWorkspace& ws, const std::optional<Uuid>& chosen,
                                          Context<SshWorkspace>& cx) {
    const ui::KelmoTheme theme = ui::KelmoTheme::global(cx);
    // The listener captures the key by value, since it runs on a later click, when this function's
    // locals are gone.
    auto choose = [&](std::optional<Uuid> key) {
        return cx.listener([key](SshWorkspace& s, const ClickEvent&, Window&, App&, Context<SshWorkspace>& c) {
            choose_identity_key(s, key, c);
        });
    };
    std::vector<AnyElement> rows;
    rows.emplace_back(ssh_option_row("ik-none", "minus", std::nullopt, "No key", std::string("Password only"), !chosen,
                                     theme)
                          .on_click(choose(std::nullopt)));
    for (const auto& [id, item] : ws.items) {
        auto row = key_row_model(id, item);
        // Items without a key row model are left out, so the list is "No key" followed by the keys
        // in the items' order.
        if (!row) continue;
        rows.emplace_back(ssh_option_row("ik-" + id.text(), "key", std::nullopt, row->label, row->detail, chosen == id,
                                         theme)
                              .on_click(choose(id)));
    }
    return rows;
}

AnyElement identity_body(SshWorkspace& ws, Window& window, Context<SshWorkspace>& cx) {
    const ui::KelmoTheme theme = ui::KelmoTheme::global(cx);
    const std::optional<Uuid> chosen = ws.extras.get<IdentitySheetState>().key;
    // Handed to the label and username checks, so their messages depend on whether a confirm was
    // attempted.
    const bool show = ws.confirm_attempted;
    auto field = [&](const char* label, SshField f, std::string_view icon, std::optional<std::string> error) {
        return AnyElement(ssh_form_field(
            label, AnyElement(text_input_field(ws.input(f), icon, std::move(error), ws.field_is_focused(f, window), theme)),
            theme));
    };
    // A chosen key that is gone reads "No key" as a value, not as the prompt.
    std::optional<std::string> key_label;
    // The label is set only if the id is still among the items and belongs to an SSH key.
    // Otherwise it stays empty and the dropdown falls back to "No key".
    if (chosen)
        if (const auto* item = find_item(ws, *chosen))
            if (const auto* k = std::get_if<vault::SshKey>(&item->item)) key_label = k->label;
    AnyElement key = host_editor_dropdown(ws, SshDropdownKind::IdentityKey, "key", key_label.value_or("No key"),
                                          !chosen, identity_key_rows(ws, chosen, cx), window, cx);
    return AnyElement(
        div()
            .flex_col()
            .gap(rem(0.75f))
            .child(field("Label", SshField::IdentityName, "",
                         sheet_field_message(ws.field_text(SshField::IdentityName), "a label", show)))
            .child(field("Username", SshField::IdentityUser, "user",
                         sheet_field_message(ws.field_text(SshField::IdentityUser), "a username", show,
                                             [](std::string_view t) { return validate_identifier(t); })))
            .child(field("Password", SshField::IdentityPassword, "lock", std::nullopt))
            .child(ssh_form_field("Key", std::move(key), theme)));
}

}  // namespace

Result<Uuid> save_identity_blocking(vault::Vault& vault, const Uuid& vault_id, std::optional<Uuid> id,
                                    vault::Identity identity) {
    return vault.save_item_blocking(id, vault_id, std::move(identity));
}

std::optional<SheetSpec> identity_sheet_content(SshWorkspace& ws, const OpenSheet& open, Window& window,
                                                Context<SshWorkspace>& cx) {
    // Other sheet kinds get no content from here.
    if (open.kind != SshSheet::Identity) return std::nullopt;
    const bool editing = open.item.has_value();
    // The body and the button state are computed from the current inputs on each call, so neither
    // is stored between draws.
    return SheetSpec(editing ? "Edit identity" : "New identity")
        .with_body(identity_body(ws, window, cx))
        .with_primary(editing ? "Save" : "Create", SshButtonVariant::Positive, identity_form_ok(ws))
        .with_width(420);
}

void prepare_identity_sheet(SshWorkspace& ws, const OpenSheet& open, Context<SshWorkspace>& cx) {
    if (open.kind != SshSheet::Identity) return;
    // Stays blank for a new identity, and also when the item to edit is gone or isn't an identity.
    // Writing the blank values still matters: it clears the text and key that an earlier sheet
    // left behind.
    vault::Identity i;
    if (open.item)
        if (const auto* item = find_item(ws, *open.item))
            if (const auto* found = std::get_if<vault::Identity>(&item->item)) i = *found;
    ws.extras.get<IdentitySheetState>().key = i.key;
    ws.set_field_text(SshField::IdentityName, i.label, cx);
    ws.set_field_text(SshField::IdentityUser, i.username, cx);
    ws.set_field_text(SshField::IdentityPassword, i.password.value_or(""), cx);
}

// False means the open sheet isn't this one. True means the submission was dealt with, even if the
// form was incomplete and the sheet stays open.
bool submit_identity_sheet(SshWorkspace& ws, Window& window, Context<SshWorkspace>& cx) {
    if (!ws.sheet || ws.sheet->kind != SshSheet::Identity) return false;
    if (!identity_form_ok(ws)) return true;
    vault::Identity i;
    // Surrounding whitespace is dropped, so " ops " is stored as "ops".
    i.label = std::string(core::trim_whitespace(ws.field_text(SshField::IdentityName)));
    i.username = std::string(core::trim_whitespace(ws.field_text(SshField::IdentityUser)));
    // An empty input leaves the password unset rather than storing an empty string. It isn't
    // trimmed, as spaces can be part of a password.
    if (std::string pw = ws.field_text(SshField::IdentityPassword); !pw.empty()) i.password = std::move(pw);
    i.key = ws.extras.get<IdentitySheetState>().key;
    // The id, like the field texts, is read before `close_sheet`, while `ws.sheet` is known to be
    // set.
    const std::optional<Uuid> id = ws.sheet->item;
    std::optional<Uuid> target;
    if (id)
        if (const auto* item = find_item(ws, *id)) target = item->vault_id;
    // An edited identity goes back to the vault it came from; the workspace's target vault serves
    // new ones and those whose item has vanished.
    if (!target) target = ws.target_vault();
    // No vault in the list: nothing to save into. No vault open: the task says so.
    if (!target && ws.vault) return true;
    ws.close_sheet(window, cx);
    // The task captures copies, so later changes to the sheet or its inputs don't affect what is
    // saved.
    ws.run_vault_task("Saving the identity", std::nullopt,
                      [target, id, i](vault::Vault& v) -> Status {
                          if (!target) return make_error("there is no vault to save into");
                          auto saved = save_identity_blocking(v, *target, id, i);
                          if (!saved) return saved.error();
                          return {};
                      },
                      cx);
    return true;
}

}  // namespace kelmo::app
