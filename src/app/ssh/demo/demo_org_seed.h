#pragma once
// The demo organisation's access policies on the vault service: the on-call
// policy for owners and admins and the read-only one for members. The team
// the organisation pages show is the workspace's own made-up one; nobody
// else is registered, invited or given a certificate.
#include "core/result.h"
#include "vault/uuid.h"
#include "vault/vault.h"

namespace kelmo::app {

// Blocking: run it on the blocking pool.
Status seed_demo_org_policies_blocking(vault::Vault& owner, const vault::Uuid& org);

}  // namespace kelmo::app
