#pragma once
// The one vault handle of the process: the account state of vault.json behind
// a blocking lock, a change notifier, the synchronisation lock and the HTTP
// client of the vault service. Copies share all four. Memory changes only
// once vault.json holds the change, and every write takes the folder's lock
// and first takes in what another writer left in the file: two copies of
// Kelmo on one data folder lost each other's changes when each wrote the
// file from its own memory.
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <type_traits>
#include <variant>
#include <vector>

#include "core/async_mutex.h"
#include "core/result.h"
#include "core/watch.h"
#include "vault/account_bundle.h"
#include "vault/account_keys.h"
#include "vault/crypto/secret.h"
#include "vault/new_account.h"
#include "vault/store_file.h"
#include "vault/vault_options.h"

namespace kelmo::net {
class HttpClient;
}

namespace kelmo::vault {

struct UnlockedState {
    Body body;
    Key32 user_key;
    PrivateKeys private_keys;
    std::optional<Key32> auth_key;
};

struct VaultState {
    std::filesystem::path dir;
    KdfParams new_account_kdf = KdfParams::defaults();
    std::optional<Header> header;
    std::optional<UnlockedState> unlocked;
};

struct StatusNoAccount {
    friend bool operator==(const StatusNoAccount&, const StatusNoAccount&) = default;
};
struct StatusLocked {
    std::string email;
    std::optional<std::string> server_url;
    friend bool operator==(const StatusLocked&, const StatusLocked&) = default;
};
struct StatusUnlocked {
    std::string email, name, key_fingerprint;
    std::optional<std::string> server_url;
    Uuid user_id;
    bool totp_enabled = false;
    friend bool operator==(const StatusUnlocked&, const StatusUnlocked&) = default;
};
using VaultStatus = std::variant<StatusNoAccount, StatusLocked, StatusUnlocked>;

struct ServerSession {
    std::string server_url;
    std::optional<crypto::SecretString> session_token;
    std::shared_ptr<const net::HttpClient> client;
};

using ChangeWatcher = core::WatchReceiver<std::uint64_t>;

struct NewAccountState {
    Header header;
    UnlockedState unlocked;
    NewAccountKeys registration;
    Key32 recovery_key;
    PasswordKeys password_keys;
};

class Vault {
public:
    // Reads vault.json of `dir` (nothing is written): locked when present,
    // no account when absent.
    static Result<Vault> open(const std::filesystem::path& dir, const VaultOptions& options = {});

    VaultStatus status() const;
    std::vector<std::pair<Uuid, LocalItem>> items() const;
    std::vector<VaultInfo> vaults() const;
    Result<ServerSession> server_session() const;
    bool require_server_account() const;
    Status ensure_no_account() const;
    std::optional<Bytes> avatar() const;
    void lock();
    // Writes the new state, then installs it; on error nothing changes.
    Status save(Header header, UnlockedState unlocked);
    // As save, in the same hold as the check that no account is set up yet;
    // under the claim when one is held.
    Status save_new_account(Header header, UnlockedState unlocked, const StoreLock* claim = nullptr);
    // The device's claim for an account about to be made elsewhere first (a
    // registration on the service): the folder's lock, taken once no account
    // is set up here, vault.json as it is now included. Every other writer of
    // the folder, in this process or another, waits until it is dropped.
    Result<StoreLock> claim_new_account() const;
    // Takes in vault.json when another writer changed it since this handle
    // last read or wrote it, and wakes the watchers then; true when it did.
    Result<bool> reload_if_changed() const;
    ChangeWatcher subscribe_changes() const;
    void notify_changed() const;
    core::AsyncMutex& sync_lock() const { return *sync_lock_; }
    // The one HTTP client of every vault service call, also before a session exists.
    const std::shared_ptr<const net::HttpClient>& service_client() const { return service_client_; }

    // Installs a server account after sign-in or recovery once its keys check
    // out. Wipes the caller's user key and authentication key.
    Status apply_account_bundle(std::string_view server_url, const SessionResponse& session, Key32 user_key,
                                Key32 auth_key);

    // Trust on first use of a member's keys; refuses keys that changed.
    Result<std::string> pin_member_keys(const Uuid& user_id, std::string_view email, const PublicKeys& keys);

    // The local half of the account operations. Each is blocking (Argon2id
    // or file I/O): run it on the blocking pool.
    // The recovery key text; the status holds the e-mail address as stored.
    Result<std::string> create_local_account_blocking(std::string_view name, std::string_view email,
                                                      std::string_view master_password);
    Status unlock_blocking(std::string_view master_password);
    // Master-password reset of a local account with the recovery key text.
    Status recover_account_blocking(std::string_view recovery_text, std::string_view new_master_password);
    Status sign_out_blocking();
    Result<Uuid> save_item_blocking(std::optional<Uuid> id, const Uuid& vault_id, VaultItem item);
    Status delete_item_blocking(const Uuid& id);

    // Runs fn(VaultState&) under the state lock; for reading (nothing is written).
    template <class F>
    auto with_state(F&& fn) const {
        std::lock_guard lock(shared_->mutex);
        return fn(shared_->state);
    }

    // A change of the state that vault.json keeps: fn(VaultState&) changes a
    // copy of the state, which is written and installed only when fn and the
    // write both succeeded; otherwise memory and file stay as they were: a
    // change shown from memory but missing from the file would be gone at the
    // next start without a word, and a retry starts from what the file holds.
    // It runs under the state lock and the folder's lock, after the state
    // took in a vault.json that another writer changed (another account, or
    // a body the user key does not open, leaves the vault locked; a file that
    // is gone is written again from memory). fn returns a Status or a Result.
    template <class F>
    auto write_back(F&& fn) const -> std::invoke_result_t<F&, VaultState&> {
        return write_back_as(std::forward<F>(fn), FailedWrite::KeepsFile);
    }
    // The same for a change that is no user data (a renewed session token):
    // it stays in memory also when vault.json cannot be written, and the next
    // write that succeeds takes it to the file. The write's failure is still
    // the result.
    template <class F>
    auto write_back_kept_in_memory(F&& fn) const -> std::invoke_result_t<F&, VaultState&> {
        return write_back_as(std::forward<F>(fn), FailedWrite::KeepsMemory);
    }

private:
    enum class FailedWrite : std::uint8_t { KeepsFile, KeepsMemory };
    template <class F>
    auto write_back_as(F&& fn, FailedWrite failed) const -> std::invoke_result_t<F&, VaultState&> {
        using R = std::invoke_result_t<F&, VaultState&>;
        std::optional<R> out;
        Status done = commit([&](VaultState& st) -> Status {
            out.emplace(fn(st));
            if (!*out) return out->error();
            return {};
        }, nullptr, failed);
        if (out && !*out) return std::move(*out);
        if (!done) return std::move(done).error();
        return std::move(*out);
    }

    struct Shared {
        std::mutex mutex;
        VaultState state;
        // vault.json as this handle last read or wrote it; none: no file.
        std::optional<StoreDigest> seen;
    };
    // Under `held` when given, else under the folder's lock taken for it.
    Status commit(const std::function<Status(VaultState&)>& change, const StoreLock* held = nullptr,
                  FailedWrite failed = FailedWrite::KeepsFile) const;

    std::shared_ptr<Shared> shared_;
    std::shared_ptr<core::Watch<std::uint64_t>> changed_;
    std::shared_ptr<core::AsyncMutex> sync_lock_;
    std::shared_ptr<const net::HttpClient> service_client_;
    std::function<void()> before_install_;
};

// The first header, body and unlocked part of a new account (blocking).
Result<NewAccountState> new_account_state(const Vault& vault, std::optional<std::string> server_url,
                                          std::string_view email, std::string_view name,
                                          std::string_view master_password);

}  // namespace kelmo::vault
