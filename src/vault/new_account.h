#pragma once
// Every key, identifier and wrapped form of a new account.
#include <string>
#include <string_view>

#include "core/result.h"
#include "vault/account_keys.h"
#include "vault/hybrid_keys.h"
#include "vault/key_grant.h"

namespace kelmo::vault {

inline constexpr const char* kPersonalVaultName = "Personal";
inline constexpr std::size_t kMinMasterPasswordChars = 8;

struct NewAccountKeys {
    std::string email;
    std::string name;
    KdfParams kdf;
    std::string kdf_salt;
    std::string auth_key;
    std::string wrapped_user_key;
    std::string recovery_wrapped_user_key;
    std::string recovery_auth;
    std::string encrypted_private_keys;
    PublicKeys public_keys;
    std::string key_fingerprint;
    Uuid user_id;
    Uuid personal_vault_id;
    std::string personal_vault_name = kPersonalVaultName;
    std::vector<KeyGrant> personal_vault_grants;
    // Raw secrets, wiped with this record.
    PasswordKeys password_keys;
    Key32 user_key;
    PrivateKeys private_keys;
    Key32 recovery_key;
    Key32 personal_vault_key;

    ~NewAccountKeys() { crypto::wipe_string(auth_key); }
    NewAccountKeys() = default;
    NewAccountKeys(const NewAccountKeys&) = default;
    NewAccountKeys(NewAccountKeys&&) = default;
    NewAccountKeys& operator=(const NewAccountKeys&) = default;
    NewAccountKeys& operator=(NewAccountKeys&&) = default;
};

// Slow (Argon2id): run on the blocking pool.
Result<NewAccountKeys> new_account_keys(std::string_view display_name, std::string_view email,
                                        std::string_view master_password, const KdfParams& kdf);

// Unicode scalar values of a UTF-8 text (invalid bytes count one each).
std::size_t count_chars(std::string_view utf8);

}  // namespace kelmo::vault
