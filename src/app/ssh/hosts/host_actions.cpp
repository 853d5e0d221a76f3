// The host list's workspace operations that are not drawing.
#include <algorithm>

#include "app/ssh/account/account_state.h"
#include "app/ssh/hosts/item_order.h"
#include "app/ssh/hosts/items_generation.h"
#include "app/ssh/ssh_workspace.h"
#include "gui/context.h"

namespace kelmo::app {

namespace {

bool unlocked(const vault::VaultStatus& s) { return std::holds_alternative<vault::StatusUnlocked>(s); }

// What needs the vault's keys goes when it locks: the editor's decrypted copy,
// the open sheet and menus, the organisation pages, and waiting host-key questions.
void tear_down_after_lock(SshWorkspace& ws) {
    ws.host_draft.reset();
    ws.closed_editor_draft.reset();
    ws.selected_host.reset();
    ws.sheet.reset();
    ws.closing_sheet.reset();
    ws.dropdown.reset();
    ws.host_menu.reset();
    if (ws.account) ws.account->org = OrgState{};
    while (!ws.prompt_queue.empty()) {
        ws.prompt_queue.front().answer(false);
        ws.prompt_queue.pop_front();
    }
}

}  // namespace

void SshWorkspace::reload_from_vault() {
    if (!vault) return;
    const bool was_unlocked = unlocked(vault_status);
    vault_status = vault->status();
    items = vault->items();
    std::stable_sort(items.begin(), items.end(), vault_item_order);
    note_items_reloaded(*this);
    // A lock or unlock elsewhere (the idle tick, the profile menu) shows at once.
    vault_status = vault->status();
    if (vault_filter) {
        const auto vaults = vault->vaults();
        if (std::none_of(vaults.begin(), vaults.end(), [&](const auto& v) { return v.id == *vault_filter; }))
            vault_filter.reset();
    }
    if (selected_host &&
        std::none_of(items.begin(), items.end(), [&](const auto& e) { return e.first == *selected_host; }))
        selected_host.reset();
    if (was_unlocked && !unlocked(vault_status)) tear_down_after_lock(*this);
}

}  // namespace kelmo::app
