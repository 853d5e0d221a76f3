#pragma once
// The organisation whose authority signs the certificates of a connection
// plan when the host's vault belongs to none: the one chosen on the
// organisation pages, else the account's first.
#include <optional>

#include "vault/uuid.h"

namespace kelmo::app {

class SshWorkspace;

std::optional<vault::Uuid> signing_org(const SshWorkspace& ws);

}  // namespace kelmo::app
