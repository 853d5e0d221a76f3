#pragma once
// The demo organisation's people against a real vault service: the demo team
// of the members page on throw-away devices (one waiting for confirmation),
// its one open invitation, access policies and an issued certificate, so the
// organisation pages and the audit log show a lived-in team.
#include <string_view>

#include "core/result.h"
#include "vault/uuid.h"
#include "vault/vault.h"

namespace kelmo::app {

// Blocking (each teammate registers): run it on the blocking pool.
Status seed_demo_org_people_blocking(vault::Vault& owner, std::string_view server, const vault::Uuid& org,
                                     std::string_view password);

}  // namespace kelmo::app
