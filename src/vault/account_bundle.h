#pragma once
// The account as the vault service returns it after sign-in or recovery.
#include <optional>
#include <string>

#include "vault/account_records.h"
#include "vault/uuid.h"

namespace kelmo::vault {

struct AccountBundle {
    Uuid user_id;
    std::string email;
    std::string name;
    bool totp_enabled = false;
    KdfParams kdf;
    std::string kdf_salt;
    std::string wrapped_user_key;
    std::string recovery_wrapped_user_key;
    std::string encrypted_private_keys;
    PublicKeys public_keys;
    Uuid personal_vault_id;
    std::optional<std::string> avatar_url;
    bool is_admin = false;
};

struct SessionResponse {
    std::string token;
    Timestamp expires_at{};
    AccountBundle account;
};

}  // namespace kelmo::vault
