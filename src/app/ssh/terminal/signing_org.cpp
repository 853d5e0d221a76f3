/*
 * A selection wins even while the list is empty; no state, or neither selection nor list, gives
 * nullopt, which callers must handle.
 */
#include "app/ssh/terminal/signing_org.h"

#include "app/ssh/org/org_loading.h"
#include "app/ssh/org/org_state.h"

namespace kelmo::app {

std::optional<vault::Uuid> signing_org(const SshWorkspace& ws) {
    const OrgState* org = find_org_state(ws);
    if (!org) return std::nullopt;
    if (org->selected) return org->selected;
    if (!org->orgs.empty()) return org->orgs.front().id;
    return std::nullopt;
}

}  // namespace kelmo::app
