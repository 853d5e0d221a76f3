// The "New group" sheet opened from the editor's group picker: a name, saved
// as a group without parent or defaults in the draft's vault.
#include "app/ssh/ssh_workspace.h"
#include "app/ssh/vault_task.h"
#include "app/kit/widgets/widgets.h"
#include "core/blocking.h"
#include "core/whitespace.h"
#include "gui/context.h"
#include "gui/div.h"
#include "gui/window.h"
#include "ui/theme.h"

namespace kelmo::app {

using namespace gui;

Result<vault::Uuid> save_host_group_blocking(vault::Vault& vault, const vault::Uuid& vault_id, std::string name);

AnyElement SshWorkspace::render_new_group_body(Window& window, Context<SshWorkspace>& cx) {
    const ui::KelmoTheme theme = ui::KelmoTheme::global(cx);
    std::optional<std::string> error;
    if (confirm_attempted && core::trim_whitespace(field_text(SshField::ItemName)).empty()) error = "Enter a name.";
    // The same one-field form as the other name sheets: no label, no icon.
    return AnyElement(text_input_field(input(SshField::ItemName), "", error, field_is_focused(SshField::ItemName, window), theme));
}

bool SshWorkspace::submit_new_group(Window& window, Context<SshWorkspace>& cx) {
    const std::string name(core::trim_whitespace(field_text(SshField::ItemName)));
    const std::optional<vault::Uuid> target = host_draft ? std::optional(host_draft->vault_id) : target_vault();
    // No vault to save into keeps the sheet; no open vault closes it and says so.
    if (name.empty() || (vault && !target)) return true;
    close_sheet(window, cx);
    if (!vault) {
        finish_new_group(make_error("the vault isn't open"), cx);
        return true;
    }
    spawn_vault_task(
        *this, [vault_id = *target, name](vault::Vault& v) { return save_host_group_blocking(v, vault_id, name); },
        [](SshWorkspace& ws, Result<vault::Uuid> saved, Context<SshWorkspace>& c) { ws.finish_new_group(saved, c); },
        cx);
    return true;
}

}  // namespace kelmo::app
