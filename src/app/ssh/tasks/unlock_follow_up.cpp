#include "app/ssh/tasks/unlock_follow_up.h"

#include <algorithm>
#include <variant>

#include "app/ssh/account/account_state.h"
#include "app/ssh/account/account_sync.h"
#include "app/ssh/org/org_loading.h"
#include "app/ssh/ssh_workspace.h"
#include "app/ssh/tunnels/tunnel_engine.h"
#include "gui/context.h"

namespace kelmo::app {

namespace {

// Whether the workspace last saw the vault unlocked.
struct SeenUnlocked {
    bool unlocked = false;
};

}  // namespace

void follow_vault_unlock(SshWorkspace& ws, gui::Context<SshWorkspace>& cx) {
    const bool unlocked = std::holds_alternative<vault::StatusUnlocked>(ws.vault_status);
    SeenUnlocked& seen = ws.extras.get<SeenUnlocked>();
    const bool opened = unlocked && !seen.unlocked;
    seen.unlocked = unlocked;
    if (!opened) return;
    ws.last_activity = std::max(ws.last_activity, cx.app().now());
    AccountState& a = account_state(ws);
    // The reload's unlock rule clears the picture's refresh time (it holds over the sync completion's
    // 300-second period): the first automatic sync after an unlock fetches the picture again.
    a.last_picture_refresh.reset();
    a.unlock_busy = false;
    a.unlock_error.reset();
    load_organizations(ws, cx);
    // This mark is the only record of the transition: the tunnels keep none of their own.
    auto_start_tunnels(ws, cx);
    // Does nothing for a vault kept on this PC only, or while a sync runs.
    sync_vault(ws, false, cx);
    cx.notify();
}

void reload_and_follow(SshWorkspace& ws, gui::Context<SshWorkspace>& cx) {
    ws.reload_from_vault();
    follow_vault_unlock(ws, cx);
}

}  // namespace kelmo::app
