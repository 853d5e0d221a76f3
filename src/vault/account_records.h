#pragma once
// Account records: key-derivation settings, public keys, vaults and
// organisations, with their JSON forms.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "vault/uuid.h"

namespace kelmo::vault {

struct KdfParams {
    std::string algorithm;
    std::uint32_t memory_kib = 0;
    std::uint32_t iterations = 0;
    std::uint32_t parallelism = 0;

    // What accounts created on this device get.
    static KdfParams defaults() { return {"argon2id", 65536, 3, 4}; }
    friend bool operator==(const KdfParams&, const KdfParams&) = default;
};

// Base64 texts exactly as received; decoded where they are used.
struct PublicKeys {
    std::string kem_x25519;
    std::string kem_mlkem768;
    std::string sig_ed25519;
    std::string sig_mldsa65;
    friend bool operator==(const PublicKeys&, const PublicKeys&) = default;
};

enum class OrgRole : std::uint8_t { Owner = 0, Admin = 1, Member = 2, ReadOnly = 3 };
const char* org_role_word(OrgRole r);

// Personal vault (monostate) or the vault of the organisation with this id.
struct VaultOwner {
    std::optional<Uuid> org;
    bool personal() const { return !org; }
    friend bool operator==(const VaultOwner&, const VaultOwner&) = default;
};

struct VaultInfo {
    Uuid id;
    std::string name;
    VaultOwner owner;
    std::uint32_t key_generation = 0;
    std::uint32_t item_count = 0;
    OrgRole my_role = OrgRole::Owner;
    friend bool operator==(const VaultInfo&, const VaultInfo&) = default;
};

using Timestamp = std::chrono::sys_time<std::chrono::nanoseconds>;

struct Org {
    Uuid id;
    std::string name;
    OrgRole my_role = OrgRole::Member;
    std::uint32_t member_count = 0;
    Timestamp created_at{};
    friend bool operator==(const Org&, const Org&) = default;
};

}  // namespace kelmo::vault

namespace kelmo::vault {
class JsonOut;
void write_json(JsonOut& o, const KdfParams& v);
void write_json(JsonOut& o, const PublicKeys& v);
void write_json(JsonOut& o, const VaultOwner& v);
void write_json(JsonOut& o, const VaultInfo& v);
void write_json(JsonOut& o, const Org& v);
}  // namespace kelmo::vault
