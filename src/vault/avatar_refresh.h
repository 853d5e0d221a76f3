#pragma once
// The account picture: fetched from the service, shrunk by the caller's
// decoder (vault links no image code) and kept in the plain header, so it
// shows while the vault is locked.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.h"
#include "vault/vault.h"

namespace kelmo::vault {

// Which stored picture the header holds: the service's version of it, for
// its account. A new picture is stored only with a new version, so views
// may keep what they decoded from it until the stamp changes.
struct AvatarStamp {
    Uuid user_id;
    std::uint64_t version = 0;
    friend bool operator==(const AvatarStamp&, const AvatarStamp&) = default;
};
// None while the account has no picture (or there is no account).
std::optional<AvatarStamp> avatar_stamp(const Vault& vault);

// Picture bytes (at most 512 KiB) to the base64 of a 96 by 96 RGBA PNG.
using AvatarDecoder = std::function<Result<std::string>(std::string_view bytes)>;

// Blocking. A local-only account succeeds doing nothing; a refresh that
// raced with another one, a sign-out or an account change fails rather
// than overwrite newer state.
Status refresh_avatar_blocking(const Vault& vault, const AvatarDecoder& decode);

}  // namespace kelmo::vault
