#pragma once
// Domain-separation labels of the vault. Stored data depends on every one of
// these bytes: never change a value, only add new labels for new uses.
// A golden test freezes them.
#include <string_view>

namespace kelmo::vault::labels {

inline constexpr std::string_view kMasterKeySplitSalt = "kelmo-vault/master-key-split/v1";
inline constexpr std::string_view kAuthKeyInfo = "kelmo-vault/auth-key/v1";
inline constexpr std::string_view kEncryptionKeyInfo = "kelmo-vault/encryption-key/v1";
inline constexpr std::string_view kRecoveryAuthInfo = "kelmo-vault/recovery-auth/v1";
inline constexpr std::string_view kRecoveryWrapInfo = "kelmo-vault/recovery-wrap/v1";
inline constexpr std::string_view kGrantWrapInfo = "kelmo-vault/grant-wrap/v1";
inline constexpr std::string_view kHybridKemPrefix = "kelmo-vault/hybrid-kem/v1";
inline constexpr std::string_view kFingerprintPrefix = "kelmo-vault/fingerprint/v1";
inline constexpr std::string_view kKeyGrantContext = "kelmo-vault/key-grant/v1";
inline constexpr std::string_view kPasswordWrapData = "kelmo-vault/ad/password-wrap/v1";
inline constexpr std::string_view kRecoveryWrapData = "kelmo-vault/ad/recovery-wrap/v1";
inline constexpr std::string_view kPrivateKeysData = "kelmo-vault/ad/private-keys/v1";
inline constexpr std::string_view kGrantData = "kelmo-vault/ad/grant/v1";
inline constexpr std::string_view kItemData = "kelmo-vault/ad/item/v1";
// 21 bytes, as the vault file's format notes.
inline constexpr std::string_view kLocalStoreData = "kelmo-vault/store/v1:";
static_assert(kLocalStoreData.size() == 21);
static_assert(kKeyGrantContext.size() < 256);

}  // namespace kelmo::vault::labels
