#pragma once
// The recovery key: its "ZRN1-XXXX-..." text and the second wrapping of the
// user key under a key derived from it.
#include <span>
#include <string>
#include <string_view>

#include "core/result.h"
#include "vault/sealed_box.h"
#include "vault/uuid.h"

namespace kelmo::vault {

inline constexpr std::string_view kRecoveryKeyPrefix = "ZRN1";

// 74 characters: the prefix and 14 groups of "-" and four base32 characters.
std::string recovery_key_text(const Key32& recovery_key);
// Accepts any case; every character other than letters and digits is ignored.
Result<Key32> parse_recovery_key(std::string_view typed);

Bytes wrap_user_key_for_recovery(const Key32& recovery_key, const Uuid& user_id, const Key32& user_key);
Result<Key32> unwrap_user_key_with_recovery_key(const Key32& recovery_key, const Uuid& user_id,
                                                std::span<const std::uint8_t> sealed);
// What the vault service checks recovery requests against.
Key32 recovery_authenticator(const Key32& recovery_key);

}  // namespace kelmo::vault
