#pragma once
// The account picture: fetched from the service, shrunk by the caller's
// decoder (vault links no image code) and kept in the plain header, so it
// shows while the vault is locked.
#include <functional>
#include <string>
#include <string_view>

#include "core/result.h"
#include "vault/vault.h"

namespace kelmo::vault {

// Picture bytes (at most 512 KiB) to the base64 of a 96 by 96 RGBA PNG.
using AvatarDecoder = std::function<Result<std::string>(std::string_view bytes)>;

// Blocking. A local-only account succeeds doing nothing; a refresh that
// raced with another one, a sign-out or an account change fails rather
// than overwrite newer state.
Status refresh_avatar_blocking(const Vault& vault, const AvatarDecoder& decode);

}  // namespace kelmo::vault
