/*
 * Builds a complete new account from a name, an email and a master password. Input is checked
 * first, then random keys and identifiers are made, and last the record's text fields are filled
 * with base64 forms of them. The user key is the hub: it seals the private keys and is itself
 * wrapped twice, under the password's encryption key and under the recovery key.
 */
#include "vault/new_account.h"

#include <fmt/format.h>

#include <algorithm>

#include "core/whitespace.h"
#include "vault/crypto/base64.h"
#include "vault/email_address.h"
#include "vault/recovery_key.h"

namespace kelmo::vault {

// Example: "é" is 0xc3 0xa9; 0xa9 & 0xc0 is 0x80, so the second byte is skipped and the count is
// 1.
std::size_t count_chars(std::string_view s) {
    // Every byte that is not a UTF-8 continuation byte starts a character.
    return std::size_t(std::count_if(s.begin(), s.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xc0) != 0x80; }));
}

Result<NewAccountKeys> new_account_keys(std::string_view display_name, std::string_view email,
                                        std::string_view master_password, const KdfParams& kdf) {
    using crypto::base64_encode;
    // Checked before the slow key derivation, so a short password is refused at once.
    if (count_chars(master_password) < kMinMasterPasswordChars)
        return Error(fmt::format("master password must be at least {} characters", kMinMasterPasswordChars));
    std::string mail = normal_email(email);
    if (mail.find('@') == std::string::npos) return Error("enter a valid email address");

    NewAccountKeys k;
    k.user_id = Uuid::random();
    Bytes salt(16);
    fill_random(salt);
    KELMO_TRY(password_keys, derive_account_keys(master_password, salt, kdf));
    k.password_keys = std::move(password_keys);
    k.user_key = random_key32();
    k.recovery_key = random_key32();
    k.private_keys = generate_private_keys();
    k.public_keys = derive_public_keys(k.private_keys);
    KELMO_TRY(fingerprint, key_fingerprint(k.public_keys));
    k.key_fingerprint = std::move(fingerprint);
    k.personal_vault_id = Uuid::random();
    k.personal_vault_key = random_key32();
    // The new user is both granter and recipient, so the personal vault's key is opened in the
    // same way as any shared one. Generations start at 1.
    KELMO_TRY(grant, make_key_grant(k.user_id, k.private_keys, k.user_id, k.public_keys, k.personal_vault_id, 1,
                                    k.personal_vault_key));
    k.personal_vault_grants.push_back(std::move(grant));

    std::string name(core::trim_whitespace(display_name));
    k.name = name.empty() ? mail.substr(0, mail.find('@')) : name;
    k.email = std::move(mail);
    k.kdf = kdf;
    k.kdf_salt = base64_encode(salt);
    k.auth_key = base64_encode(k.password_keys.auth_key);
    k.wrapped_user_key = base64_encode(wrap_user_key(k.password_keys.encryption_key, k.user_id, k.user_key));
    k.recovery_wrapped_user_key = base64_encode(wrap_user_key_for_recovery(k.recovery_key, k.user_id, k.user_key));
    k.recovery_auth = base64_encode(recovery_authenticator(k.recovery_key));
    k.encrypted_private_keys = base64_encode(seal_private_keys(k.user_key, k.user_id, k.private_keys));
    return k;
}

}  // namespace kelmo::vault
