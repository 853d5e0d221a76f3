#pragma once
// vault.json: a plain header and the body sealed under the user key.
#include <array>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/result.h"
#include "vault/account_records.h"
#include "vault/sealed_box.h"
#include "vault/store_lock.h"
#include "vault/vault_item.h"

namespace kelmo::vault {

inline constexpr const char* kStoreFileName = "vault.json";

struct Avatar {
    std::uint64_t version = 0;
    std::string png;  // base64
    friend bool operator==(const Avatar&, const Avatar&) = default;
};

struct Header {
    std::uint32_t version = 1;
    Uuid user_id;
    std::string email;
    std::string name;
    std::optional<Avatar> avatar;
    std::optional<std::string> server_url;
    std::string kdf_salt;
    KdfParams kdf;
    std::string wrapped_user_key;
    std::string recovery_wrapped_user_key;
    std::string encrypted_private_keys;
    PublicKeys public_keys;
    std::string key_fingerprint;
    bool totp_enabled = false;
    Uuid personal_vault_id;
    friend bool operator==(const Header&, const Header&) = default;
};

// A vault key of one generation; the key text is wiped when released.
struct StoredKey {
    Uuid vault_id;
    std::uint32_t generation = 0;
    std::string key;  // base64 of 32 bytes

    StoredKey() = default;
    StoredKey(Uuid v, std::uint32_t g, std::string k) : vault_id(v), generation(g), key(std::move(k)) {}
    StoredKey(const StoredKey&) = default;
    StoredKey(StoredKey&&) = default;
    // The text being replaced is wiped first: assignment (as erase_if
    // shifts the vector) would otherwise free or overwrite it unwiped.
    StoredKey& operator=(const StoredKey& other) {
        if (this != &other) {
            crypto::wipe_string(key);
            vault_id = other.vault_id;
            generation = other.generation;
            key = other.key;
        }
        return *this;
    }
    StoredKey& operator=(StoredKey&& other) noexcept {
        if (this != &other) {
            crypto::wipe_string(key);
            vault_id = other.vault_id;
            generation = other.generation;
            key = std::move(other.key);
        }
        return *this;
    }
    ~StoredKey() { crypto::wipe_string(key); }
    friend bool operator==(const StoredKey&, const StoredKey&) = default;
};

struct LocalItem {
    Uuid vault_id;
    ItemKind kind = ItemKind::Host;
    std::uint64_t revision = 0;
    Timestamp updated_at{};
    VaultItem item;
    friend bool operator==(const LocalItem&, const LocalItem&) = default;
};

struct Pending {
    Uuid vault_id;
    ItemKind kind = ItemKind::Host;
    std::uint64_t base_revision = 0;
    bool deleted = false;
    std::uint64_t edit = 0;
    friend bool operator==(const Pending&, const Pending&) = default;
};

struct Body {
    std::optional<std::string> session_token;
    std::vector<VaultInfo> vaults;
    std::vector<StoredKey> vault_keys;
    std::map<Uuid, LocalItem> items;
    std::map<Uuid, Pending> pending;
    std::map<Uuid, std::uint64_t> cursors;
    std::vector<Org> orgs;
    std::map<Uuid, std::string> pinned_keys;
    std::optional<Timestamp> last_sync;
    std::uint64_t edit_counter = 0;

    // Drops a vault with its keys, items, pending edits and cursor.
    void forget_vault(const Uuid& vault_id);
    // Replaces the key of this vault and generation; other generations stay.
    void set_vault_key(const Uuid& vault_id, std::uint32_t generation, const Key32& key);
    // The key of a vault and generation, if held.
    std::optional<Key32> vault_key(const Uuid& vault_id, std::uint32_t generation) const;
    Body() = default;
    Body(const Body&) = default;
    Body(Body&&) = default;
    // The session token being replaced is wiped first (as the destructor
    // does): a plain assignment freed or overwrote the old token unwiped.
    Body& operator=(const Body& other) {
        if (this != &other) {
            Body copy(other);
            *this = std::move(copy);
        }
        return *this;
    }
    Body& operator=(Body&& other) noexcept {
        if (this != &other) {
            std::destroy_at(this);
            std::construct_at(this, std::move(other));
        }
        return *this;
    }
    ~Body() {
        if (session_token) crypto::wipe_string(*session_token);
    }
    friend bool operator==(const Body&, const Body&) = default;
};

struct StoreFile {
    Header header;
    std::string body;
};

// Items of a vault that the service already holds (revision not 0), by id.
std::vector<std::pair<Uuid, VaultItem>> server_items_of_vault(const std::map<Uuid, LocalItem>& items,
                                                              const VaultInfo& vault);

std::string header_json(const Header& h);
// The body's compact JSON; the caller wipes the text.
std::string body_json(const Body& b);
Result<Body> read_body_json(std::string_view text);

std::filesystem::path store_file_path(const std::filesystem::path& dir);
Result<std::string> encrypt_body(const Header& header, const Key32& user_key, const Body& body);

// What vault.json holds, byte for byte, and the digest by which a handle
// tells whether another writer changed it.
using StoreDigest = std::array<std::uint8_t, 32>;
std::string store_file_text(const Header& header, std::string_view body_text);
StoreDigest store_digest(std::string_view text);

// The bytes of vault.json, none when there is none.
Result<std::optional<std::string>> read_store_text(const std::filesystem::path& dir);
Result<StoreFile> parse_store_file(const std::filesystem::path& dir, std::string_view text);
Result<std::optional<StoreFile>> read_store_file(const std::filesystem::path& dir);

// Replaces vault.json of the held folder: a temporary sibling with a name of
// its own is written, flushed and renamed over it. A failure leaves the old
// file and no temporary.
Status write_store_text(const StoreLock& folder, std::string_view text);
// One write under the folder's lock, taken for it.
Status write_store_file(const std::filesystem::path& dir, const Header& header, std::string body_text);
Status delete_store_file(const StoreLock& folder);
Status delete_store_file(const std::filesystem::path& dir);

}  // namespace kelmo::vault
