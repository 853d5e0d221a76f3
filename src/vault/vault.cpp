/*
 * Keeps the account state shared by the copies of a handle in step with vault.json. Readers copy
 * what they need under the state lock. Changes run through commit, which takes the folder's lock,
 * then the state lock, takes in a file whose digest is not the last one seen, applies the change
 * to a copy, writes it and then installs it. Unlocking and signing out set the state directly, and
 * locking drops only the unlocked part. Slow key derivation runs outside both locks, so whatever
 * was checked before it is checked again at the write. Watchers are woken after the state lock is
 * released.
 */
#include "vault/vault.h"

#include <fmt/format.h>

#include "core/program_version.h"
#include "net/http_client.h"
#include "vault/crypto/base64.h"
#include "vault/item_crypto.h"
#include "vault/recovery_key.h"
#include "vault/vault_log.h"

namespace kelmo::vault {
namespace {

constexpr const char* kNoAccount = "no account on this device";
constexpr const char* kLocked = "vault is locked";
constexpr const char* kAccountExists = "an account already exists on this device; sign out first";

Result<std::shared_ptr<const net::HttpClient>> make_service_client(const VaultOptions& vault_options) {
    net::ClientOptions options;
    options.tls.ca_pem = vault_options.ca_pem;
    options.user_agent = "kelmo-vault/" + std::string(core::program_version());
    options.limits.connect = std::chrono::seconds(10);
    options.limits.total = std::chrono::seconds(120);
    auto client = net::HttpClient::create(std::move(options));
    if (!client) return std::move(client).error();
    return std::shared_ptr<const net::HttpClient>(std::make_shared<net::HttpClient>(std::move(*client)));
}

// A parsed file with the digest of the very text it was parsed from. Storing that digest as `seen`
// lets a later call notice a write that came after the read.
struct FileAsRead {
    StoreFile file;
    StoreDigest digest;
};

// For callers that need an account: a missing file is an error here, while Vault::open and take_in
// accept it.
Result<FileAsRead> read_existing(const std::filesystem::path& dir) {
    KELMO_TRY(text, read_store_text(dir));
    if (!text) return Error(kNoAccount);
    KELMO_TRY(file, parse_store_file(dir, *text));
    return FileAsRead{std::move(file), store_digest(*text)};
}

// When vault.json is not what this handle last read or wrote, another writer
// changed it: the state follows the file. The unlocked part stays only for
// the same account with a body that opens under its user key. A file that is
// gone is no account to follow: memory, perhaps the only copy left, stays and
// is written again. True when the state took the file in.
Result<bool> take_in(VaultState& st, std::optional<StoreDigest>& seen, const std::optional<std::string>& text) {
    if (!text) {
        // With no digest remembered, a file that turns up later counts as changed, even if its
        // text is the same as before.
        seen.reset();
        return false;
    }
    const StoreDigest now = store_digest(*text);
    // An empty `seen` equals no digest, so the first file that appears is taken in.
    if (seen == now) return false;
    // A file that does not parse returns here, before the state or `seen` is touched, so the next
    // call meets the same file again.
    KELMO_TRY(file, parse_store_file(st.dir, *text));
    std::optional<Body> body;
    if (st.unlocked && st.header && st.header->user_id == file.header.user_id)
        if (auto opened = decrypt_body(file.header, st.unlocked->user_key, file.body)) body = std::move(*opened);
    // Only the body is replaced; the user key, private keys and login key in memory stay. When no
    // body could be opened, the whole unlocked part goes and the vault is locked under the file's
    // header.
    if (body) st.unlocked->body = std::move(*body);
    else st.unlocked.reset();
    st.header = std::move(file.header);
    seen = now;
    return true;
}

Timestamp now() { return std::chrono::time_point_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now()); }

// The header fields an account's key record carries, from the server's
// bundle or from keys made here alike; the caller adds the rest.
template <class AccountKeys>
Header account_header(const AccountKeys& a) {
    Header h;
    h.version = 1;
    h.user_id = a.user_id;
    h.email = a.email;
    h.name = a.name;
    h.kdf_salt = a.kdf_salt;
    h.kdf = a.kdf;
    h.wrapped_user_key = a.wrapped_user_key;
    h.recovery_wrapped_user_key = a.recovery_wrapped_user_key;
    h.encrypted_private_keys = a.encrypted_private_keys;
    h.public_keys = a.public_keys;
    h.personal_vault_id = a.personal_vault_id;
    return h;
}

}  // namespace

// The file is parsed but its body is not decrypted, so no password is needed. A file that does not
// parse, or a client that cannot be made, fails the call.
Result<Vault> Vault::open(const std::filesystem::path& dir, const VaultOptions& options) {
    KELMO_TRY(text, read_store_text(dir));
    std::optional<Header> header;
    if (text) {
        KELMO_TRY(file, parse_store_file(dir, *text));
        header = std::move(file.header);
    }
    KELMO_TRY(client, make_service_client(options));
    Vault v;
    v.shared_ = std::make_shared<Shared>();
    v.shared_->state.dir = dir;
    v.shared_->state.header = std::move(header);
    // The digest comes from the same text as the header, so the first commit does not mistake this
    // file for another writer's change.
    if (text) v.shared_->seen = store_digest(*text);
    v.changed_ = std::make_shared<core::Watch<std::uint64_t>>(0);
    v.sync_lock_ = std::make_shared<core::AsyncMutex>();
    v.service_client_ = std::move(client);
    v.before_install_ = options.before_install;
    return v;
}

VaultStatus Vault::status() const {
    return with_state([](const VaultState& st) -> VaultStatus {
        if (!st.header) return StatusNoAccount{};
        const Header& h = *st.header;
        if (!st.unlocked) return StatusLocked{h.email, h.server_url};
        return StatusUnlocked{h.email, h.name, h.key_fingerprint, h.server_url, h.user_id, h.totp_enabled};
    });
}

std::vector<std::pair<Uuid, LocalItem>> Vault::items() const {
    return with_state([](const VaultState& st) {
        std::vector<std::pair<Uuid, LocalItem>> out;
        if (st.header && st.unlocked)
            for (const auto& [id, item] : st.unlocked->body.items) out.emplace_back(id, item);
        return out;
    });
}

std::vector<VaultInfo> Vault::vaults() const {
    return with_state([](const VaultState& st) {
        std::vector<VaultInfo> out;
        if (!st.header || !st.unlocked) return out;
        const Body& b = st.unlocked->body;
        // Each entry is copied on purpose: the count goes into the copy handed out, and the one
        // stored in the body stays as it is. Every vault scans all items, so 3 vaults and 100
        // items take 300 comparisons.
        for (VaultInfo v : b.vaults) {
            v.item_count = std::uint32_t(std::count_if(b.items.begin(), b.items.end(),
                                                       [&](const auto& e) { return e.second.vault_id == v.id; }));
            out.push_back(std::move(v));
        }
        return out;
    });
}

// The result is a snapshot: a token renewed later does not reach a session already handed out. A
// missing token is no error and gives a session without one.
Result<ServerSession> Vault::server_session() const {
    return with_state([&](const VaultState& st) -> Result<ServerSession> {
        if (!st.header) return Error(kNoAccount);
        if (!st.unlocked) return Error(kLocked);
        if (!st.header->server_url)
            return Error("this is a local-only account; organizations and sync need a Kelmo server account");
        const auto& token = st.unlocked->body.session_token;
        return ServerSession{*st.header->server_url,
                             token ? std::optional(crypto::SecretString(*token)) : std::nullopt, service_client_};
    });
}

// The address is part of the header, so the answer is the same while the vault is locked.
bool Vault::require_server_account() const {
    return with_state([](const VaultState& st) { return st.header && st.header->server_url; });
}

// Looks at memory only, not at vault.json. It is an early check; the one that decides is made in
// save_new_account, under the locks of the write.
Status Vault::ensure_no_account() const {
    return with_state([](const VaultState& st) -> Status {
        if (st.header) return Error(kAccountExists);
        return {};
    });
}

// Works while locked, since the picture is in the header. A picture that does not decode is
// reported as none.
std::optional<Bytes> Vault::avatar() const {
    return with_state([](const VaultState& st) -> std::optional<Bytes> {
        if (!st.header || !st.header->avatar) return std::nullopt;
        auto png = crypto::decode_base64_trimmed(st.header->avatar->png);
        if (!png) return std::nullopt;
        return std::move(*png);
    });
}

// The header and `seen` stay, so the status turns to locked and not to no account. The inner block
// frees the mutex before watchers are woken, so they can read the state at once.
void Vault::lock() {
    {
        std::lock_guard lock(shared_->mutex);
        shared_->state.unlocked.reset();
    }
    notify_changed();
}

// `change` runs at most once per call, whichever path is taken, so it may move out of what it
// captured, as save does. It runs with the state mutex held, and that mutex is not recursive: it
// must use the VaultState it is given and call nothing on the handle that locks again. A lock
// passed as `held` must be the one of this state's folder.
Status Vault::commit(const std::function<Status(VaultState&)>& change, const StoreLock* held,
                     FailedWrite failed) const {
    bool took_in = false;
    // A change kept in memory stays there also when the folder cannot be locked or its file read (a
    // read-only disk), not only when the write fails. Called under the state lock.
    const auto kept_in_memory = [&](Error e) -> Status {
        if (failed == FailedWrite::KeepsMemory) {
            // Works on a copy here too, so a change that fails halfway leaves no trace. Its own
            // error is dropped, and the caller gets the one that stopped the write.
            VaultState next = shared_->state;
            if (change(next)) shared_->state = std::move(next);
        }
        return e;
    };
    Status out = [&]() -> Status {
        // The folder's lock before the state lock: a writer that waits for another process, or for a
        // registration that holds the folder, keeps this process's readers free meanwhile.
        std::optional<StoreLock> taken;
        if (!held) {
            auto folder = StoreLock::take(with_state([](const VaultState& st) { return st.dir; }));
            if (!folder) {
                // with_state has already released the mutex, and kept_in_memory reads and replaces
                // the state, so it is taken again here.
                std::lock_guard lock(shared_->mutex);
                return kept_in_memory(std::move(folder).error());
            }
            taken.emplace(std::move(*folder));
            held = &*taken;
        }
        std::lock_guard lock(shared_->mutex);
        Shared& sh = *shared_;
        auto text = read_store_text(sh.state.dir);
        if (!text) return kept_in_memory(std::move(text).error());
        auto changed = take_in(sh.state, sh.seen, *text);
        if (!changed) return kept_in_memory(std::move(changed).error());
        // Recorded before the change runs, because from here on the state differs from what
        // watchers last saw, whatever the change returns.
        took_in = *changed;
        // The change gets a full copy, so an error after it altered several fields needs no
        // undoing.
        VaultState next = sh.state;
        if (auto s = change(next); !s) return s;
        // Checked after the change and not before it, so that a change may itself supply the
        // header and the unlocked part, as save does on an empty state. Without the user key there
        // is nothing to encrypt the body with.
        if (!next.header) return Error(kNoAccount);
        if (!next.unlocked) return Error(kLocked);
        KELMO_TRY(body_text, encrypt_body(*next.header, next.unlocked->user_key, next.unlocked->body));
        const std::string file_text = store_file_text(*next.header, body_text);
        if (auto w = write_store_text(*held, file_text); !w) {
            // `seen` stays the file's: the change is not in it.
            if (failed == FailedWrite::KeepsMemory) sh.state = std::move(next);
            return w;
        }
        sh.state = std::move(next);
        // The digest of the text just written makes the next take_in see this handle's own write
        // as nothing new.
        sh.seen = store_digest(file_text);
        return {};
    }();
    // Views learn of what another writer changed even when this change failed.
    if (took_in) notify_changed();
    return out;
}

// Reads without the folder's lock, so it does not wait for a writer or a claim that holds the
// folder. On a file that cannot be read or parsed the state stays as it was and the error is
// returned.
Result<bool> Vault::reload_if_changed() const {
    auto took_in = with_state([&](VaultState& st) -> Result<bool> {
        KELMO_TRY(text, read_store_text(st.dir));
        return take_in(st, shared_->seen, text);
    });
    if (took_in && *took_in) notify_changed();
    return took_in;
}

// The folder is locked before the check, so a "no account" answer still holds for as long as the
// caller keeps the lock. The holder's own write has to pass the lock on, as save_new_account
// allows; one that does not would wait for it.
Result<StoreLock> Vault::claim_new_account() const {
    KELMO_TRY(folder, StoreLock::take(with_state([](const VaultState& st) { return st.dir; })));
    bool took_in = false;
    Status free = with_state([&](VaultState& st) -> Status {
        KELMO_TRY(text, read_store_text(st.dir));
        KELMO_TRY(changed, take_in(st, shared_->seen, text));
        took_in = changed;
        if (st.header) return Error(kAccountExists);
        return {};
    });
    // Runs also when the claim is refused: if another process has just set up an account, the
    // state now shows it as locked and watchers must hear of it, while the caller gets the error.
    if (took_in) notify_changed();
    if (!free) return std::move(free).error();
    return folder;
}

// Wakes watchers only for what commit took in from another writer. For the saved state itself the
// caller calls notify_changed.
Status Vault::save(Header header, UnlockedState unlocked) {
    return write_back([&](VaultState& st) -> Status {
        st.header = std::move(header);
        st.unlocked = std::move(unlocked);
        return {};
    });
}

// The check sees the state after commit took in the file, so an account that another process made
// in the meantime is refused as well. Waking watchers for the new account is left to the caller.
Status Vault::save_new_account(Header header, UnlockedState unlocked, const StoreLock* claim) {
    return commit(
        [&](VaultState& st) -> Status {
            if (st.header) return Error(kAccountExists);
            st.header = std::move(header);
            st.unlocked = std::move(unlocked);
            return {};
        },
        claim);
}

ChangeWatcher Vault::subscribe_changes() const { return changed_->subscribe(); }

// Callable on a const handle because the counter sits behind a shared pointer; a change made
// through one copy therefore wakes the watchers of all copies.
void Vault::notify_changed() const {
    changed_->modify([](std::uint64_t& v) { ++v; });
}

// The first fingerprint seen for a user is stored, the same one passes again, and a different one
// is an error that leaves the old pin in place. If the pin was accepted but not written, the
// caller still gets the write's error.
Result<std::string> Vault::pin_member_keys(const Uuid& user_id, std::string_view email, const PublicKeys& keys) {
    KELMO_TRY(fingerprint, key_fingerprint(keys));
    std::optional<Uuid> account;  // set once the pin was accepted
    auto pinned = write_back([&](VaultState& st) -> Status {
        if (!st.header) return Error(kNoAccount);
        if (!st.unlocked) return Error(kLocked);
        auto& pins = st.unlocked->body.pinned_keys;
        if (auto it = pins.find(user_id); it != pins.end() && it->second != fingerprint)
            return Error(fmt::format(
                "{}'s keys changed on the server (expected {}, got {}); refusing to share keys with them", email,
                it->second, fingerprint));
        pins[user_id] = fingerprint;
        // Set only past the comparison, so a refused fingerprint leaves it empty and cannot reach
        // memory through the fallback below.
        account = st.header->user_id;
        return {};
    });
    // Unlike other changes, a pin that could not be written is still held in
    // memory: keys that change before the next write are refused all the same.
    if (!pinned && account)
        with_state([&](VaultState& st) {
            // Only into the same account; a pin another call wrote meanwhile wins.
            if (st.unlocked && st.header && st.header->user_id == *account)
                st.unlocked->body.pinned_keys.try_emplace(user_id, fingerprint);
            return 0;
        });
    if (!pinned) return std::move(pinned).error();
    return fingerprint;
}

Status Vault::apply_account_bundle(std::string_view server_url, const SessionResponse& session, Key32 user_key,
                                   Key32 auth_key) {
    const AccountBundle& a = session.account;
    KELMO_TRY(sealed_keys, crypto::decode_base64_trimmed(a.encrypted_private_keys));
    auto private_keys = open_private_keys(user_key, a.user_id, sealed_keys);
    if (!private_keys) return Error("cannot decrypt your account keys").with_cause(private_keys.error().message());
    // The private keys were opened with the user key, so deriving the public ones from them shows
    // which belong to this account. With others installed, members would encrypt to keys this
    // account cannot open.
    if (derive_public_keys(*private_keys) != a.public_keys)
        return Error("the server returned public keys that do not match your private keys; refusing to continue");
    KELMO_TRY(fingerprint, key_fingerprint(a.public_keys));

    Header h = account_header(a);
    h.server_url = std::string(server_url);
    h.key_fingerprint = fingerprint;
    h.totp_enabled = a.totp_enabled;

    // Called with neither lock held, so the hook may itself write through a handle. Whatever it
    // changes is seen by the checks below.
    if (before_install_) before_install_();
    // The check, the choice of the body and the write are one hold of the
    // lock: an edit or a sign-out in between would otherwise be overwritten.
    return write_back([&](VaultState& st) -> Status {
        // commit took this file in just before, under the same locks, so a file found here belongs
        // to st.header. Taking the body from it and not from st.unlocked keeps local data also
        // when signing in from a locked vault.
        KELMO_TRY(file, read_store_file(st.dir));
        if (st.header && st.header->user_id != a.user_id)
            return Error("another account (" + st.header->email + ") is set up on this device; sign out first");
        Body body;
        // This account's local body is kept; one that does not open under the
        // user key starts over empty.
        if (st.header && file) {
            if (auto local = decrypt_body(*st.header, user_key, file->body)) body = std::move(*local);
        }
        // Wiped first, since assigning a new string may free or only partly overwrite the old
        // characters.
        if (body.session_token) crypto::wipe_string(*body.session_token);
        body.session_token = session.token;
        body.pinned_keys[a.user_id] = fingerprint;
        st.header = std::move(h);
        st.unlocked = UnlockedState{std::move(body), user_key, std::move(*private_keys), auth_key};
        return {};
    });
}

// Builds everything in memory, without writing or installing it. The lock is held just to copy the
// derivation settings, so other calls go on while the keys are derived.
Result<NewAccountState> new_account_state(const Vault& vault, std::optional<std::string> server_url,
                                          std::string_view email, std::string_view name,
                                          std::string_view master_password) {
    KdfParams kdf = vault.with_state([](const VaultState& st) { return st.new_account_kdf; });
    KELMO_TRY(keys, new_account_keys(name, email, master_password, kdf));

    Header h = account_header(keys);
    // An empty address is what makes the account local: the other methods tell the two kinds apart
    // by this field.
    h.server_url = std::move(server_url);
    h.key_fingerprint = keys.key_fingerprint;
    h.totp_enabled = false;

    Body body;
    body.vaults.push_back(VaultInfo{keys.personal_vault_id, kPersonalVaultName, VaultOwner{}, 1, 0, OrgRole::Owner});
    body.set_vault_key(keys.personal_vault_id, 1, keys.personal_vault_key);
    body.pinned_keys[keys.user_id] = keys.key_fingerprint;

    // The fields are copied out of `keys`, not moved, because `registration` takes the whole of it
    // afterwards.
    NewAccountState out{std::move(h),
                        UnlockedState{std::move(body), keys.user_key, keys.private_keys, std::nullopt},
                        {},
                        keys.recovery_key,
                        keys.password_keys};
    out.registration = std::move(keys);
    return out;
}

Result<std::string> Vault::create_local_account_blocking(std::string_view name, std::string_view email,
                                                         std::string_view master_password) {
    // Spares the slow derivation when an account is already known.
    if (auto none = ensure_no_account(); !none) return std::move(none).error();
    KELMO_TRY(fresh, new_account_state(*this, std::nullopt, email, name, master_password));
    // Another account may have been made while Argon2id ran.
    if (auto s = save_new_account(std::move(fresh.header), std::move(fresh.unlocked)); !s) return std::move(s).error();
    notify_changed();
    // Handed out only once the account is in vault.json. The moves above took just the header and
    // the unlocked part, so the recovery key is still intact.
    return recovery_key_text(fresh.recovery_key);
}

// Works from the file, not from the header in memory, so a password changed by another process
// counts at once. The password gives an encryption key, that key unwraps the user key, and the
// user key opens the private keys and the body.
Status Vault::unlock_blocking(std::string_view master_password) {
    const auto dir = with_state([](const VaultState& st) { return st.dir; });
    KELMO_TRY(read, read_existing(dir));
    const StoreFile& file = read.file;
    const Header& h = file.header;
    // A salt or settings that cannot be used leave the password unable to
    // open the file, like a wrong one: a server account then signs in, and
    // settings beyond the bounds (a weakened derivation) are never run.
    const auto not_opened = [](const Error& why) {
        vault_log("the master password does not open vault.json: " + why.chain());
        return Error("wrong master password");
    };
    auto salt = crypto::decode_base64_trimmed(h.kdf_salt);
    if (!salt) return not_opened(salt.error());
    auto derived = derive_account_keys(master_password, *salt, h.kdf);
    if (!derived) return not_opened(derived.error());
    const PasswordKeys& keys = *derived;
    auto wrapped = crypto::decode_base64_trimmed(h.wrapped_user_key);
    if (!wrapped) return Error("wrong master password");
    auto user_key = unwrap_user_key(keys.encryption_key, h.user_id, *wrapped);
    if (!user_key) return Error("wrong master password");
    // The user key has been unwrapped, so the password was right. Failures from here on are passed
    // on as they are, not as a wrong password.
    KELMO_TRY(sealed_keys, crypto::decode_base64_trimmed(h.encrypted_private_keys));
    KELMO_TRY(private_keys, open_private_keys(*user_key, h.user_id, sealed_keys));
    KELMO_TRY(body, decrypt_body(h, *user_key, file.body));
    {
        // Everything that can fail has been done, so the lock is held just for the installation.
        // Header, body and digest come from one read: if another writer changed the file during
        // the derivation, `seen` does not match it and the next commit or reload takes it in.
        std::lock_guard lock(shared_->mutex);
        shared_->state.header = file.header;
        // A server account keeps its login key in memory for session refreshes.
        std::optional<Key32> auth_key;
        if (file.header.server_url) auth_key = keys.auth_key;
        shared_->state.unlocked = UnlockedState{std::move(body), *user_key, std::move(private_keys), auth_key};
        shared_->seen = read.digest;
    }
    notify_changed();
    return {};
}

// The recovery key unwraps the same user key as the password does. So the private keys and the
// user key stay, and the reset only wraps that user key anew under the new password.
Status Vault::recover_account_blocking(std::string_view recovery_text, std::string_view new_master_password) {
    const auto [dir, kdf] = with_state([](const VaultState& st) { return std::pair(st.dir, st.new_account_kdf); });
    KELMO_TRY(read, read_existing(dir));
    const StoreFile& file = read.file;
    KELMO_TRY(recovery_key, parse_recovery_key(recovery_text));
    const Header& h = file.header;
    // Tested before any key work, and again at the write, because the file may have changed by
    // then.
    if (h.server_url) return Error("recovering a server account needs the Kelmo server");
    if (count_chars(new_master_password) < kMinMasterPasswordChars)
        return Error(fmt::format("master password must be at least {} characters", kMinMasterPasswordChars));
    KELMO_TRY(wrapped, crypto::decode_base64_trimmed(h.recovery_wrapped_user_key));
    KELMO_TRY(user_key, unwrap_user_key_with_recovery_key(recovery_key, h.user_id, wrapped));
    KELMO_TRY(sealed_keys, crypto::decode_base64_trimmed(h.encrypted_private_keys));
    KELMO_TRY(private_keys, open_private_keys(user_key, h.user_id, sealed_keys));
    // The body must open before the slow derivation; the write takes the file's as it is then.
    if (auto opened = decrypt_body(h, user_key, file.body); !opened) return std::move(opened).error();

    Bytes salt(16);
    fill_random(salt);
    // Uses this handle's settings for new accounts, not those in the file, so a reset also moves
    // the account to them.
    KELMO_TRY(keys, derive_account_keys(new_master_password, salt, kdf));
    const std::string salt_text = crypto::base64_encode(salt);
    const std::string wrapped_text = crypto::base64_encode(wrap_user_key(keys.encryption_key, h.user_id, user_key));

    if (before_install_) before_install_();
    // The new wrapping goes onto the file as it is at the write: an edit
    // another writer made while the key was derived stays.
    auto reset = write_back([&](VaultState& st) -> Status {
        KELMO_TRY(current, read_store_file(st.dir));
        if (!current) return Error(kNoAccount);
        Header fresh = current->header;
        if (fresh.user_id != h.user_id)
            return Error("another account (" + fresh.email + ") is set up on this device; sign out first");
        if (fresh.server_url) return Error("recovering a server account needs the Kelmo server");
        // Besides fetching the latest body, this shows that the user key still fits the file.
        // Without it the new wrapping could lead to a key that opens nothing.
        KELMO_TRY(fresh_body, decrypt_body(fresh, user_key, current->body));
        // Salt, settings and wrapped key must change together, since unlocking derives from the
        // first two the key that opens the third. The recovery wrapping is left alone, so the same
        // recovery key goes on working.
        fresh.kdf_salt = salt_text;
        fresh.kdf = kdf;
        fresh.wrapped_user_key = wrapped_text;
        st.header = std::move(fresh);
        st.unlocked = UnlockedState{std::move(fresh_body), user_key, private_keys, std::nullopt};
        return {};
    });
    if (!reset) return reset;
    notify_changed();
    return {};
}

Status Vault::sign_out_blocking() {
    {
        // The folder's lock comes before the state lock, the same order as in commit; the reverse
        // could leave two threads waiting for each other.
        KELMO_TRY(folder, StoreLock::take(with_state([](const VaultState& st) { return st.dir; })));
        std::lock_guard lock(shared_->mutex);
        // The file goes first: if it cannot be deleted, memory still holds the account and the
        // user stays signed in.
        if (auto d = delete_store_file(folder); !d) return d;
        shared_->state.unlocked.reset();
        // The header must go along with the file. take_in keeps memory when the file is missing,
        // so a header left here would count as an account still set up.
        shared_->state.header.reset();
        shared_->seen.reset();
    }
    notify_changed();
    return {};
}

// Item changes are a write-back: a failed write is the error, and memory
// stays as the file is.
Result<Uuid> Vault::save_item_blocking(std::optional<Uuid> id, const Uuid& vault_id, VaultItem item) {
    // Declared outside the change, which picks the id, so that it can be returned after the write.
    Uuid item_id;
    auto saved = write_back([&](VaultState& st) -> Status {
        if (!st.header) return Error(kNoAccount);
        if (!st.unlocked) return Error(kLocked);
        Body& body = st.unlocked->body;
        auto vault = std::find_if(body.vaults.begin(), body.vaults.end(), [&](const VaultInfo& v) { return v.id == vault_id; });
        if (vault == body.vaults.end()) return Error("unknown vault");
        if (vault->my_role == OrgRole::ReadOnly) return Error("you have read-only access to this vault");
        // An id that is given but not stored is no error: the item is created under it.
        item_id = id.value_or(Uuid::random());
        auto existing = body.items.find(item_id);
        if (existing != body.items.end() && existing->second.vault_id != vault_id)
            return Error("items cannot move between vaults; copy it instead");
        // A local account counts its own edits, so a new item gets 1 and one at 3 becomes 4. For a
        // server account the stored revision stays as it is, and the edit is noted in `pending`.
        std::uint64_t revision = existing != body.items.end() ? existing->second.revision : 0;
        const ItemKind kind = item_kind(item);
        if (!st.header->server_url) {
            ++revision;
        } else {
            ++body.edit_counter;
            auto pend = body.pending.find(item_id);
            // The base is kept from the first edit still pending. An item at revision 7 edited
            // twice has base 7 both times, with a higher edit counter the second time. Saving an
            // id whose deletion is pending finds no item, so its revision is 0, but the base stays
            // 7.
            std::uint64_t base = pend != body.pending.end() ? pend->second.base_revision : revision;
            body.pending[item_id] = Pending{vault_id, kind, base, false, body.edit_counter};
        }
        body.items[item_id] = LocalItem{vault_id, kind, revision, now(), std::move(item)};
        return {};
    });
    if (!saved) return std::move(saved).error();
    notify_changed();
    return item_id;
}

Status Vault::delete_item_blocking(const Uuid& id) {
    auto deleted = write_back([&](VaultState& st) -> Status {
        if (!st.header) return Error(kNoAccount);
        if (!st.unlocked) return Error(kLocked);
        Body& body = st.unlocked->body;
        // An id not stored is no error: the file is written and the views woken all the same.
        if (auto it = body.items.find(id); it != body.items.end()) {
            auto vault = std::find_if(body.vaults.begin(), body.vaults.end(),
                                      [&](const VaultInfo& v) { return v.id == it->second.vault_id; });
            // An item whose vault is not in the list is refused like a read-only one, with the
            // same message.
            if (vault == body.vaults.end() || vault->my_role == OrgRole::ReadOnly)
                return Error("you have read-only access to this vault");
            // A copy, because erasing ends the life of the entry and its vault, kind and revision
            // are needed below.
            const LocalItem removed = it->second;
            body.items.erase(it);
            if (st.header->server_url) {
                auto pend = body.pending.find(id);
                std::uint64_t base = pend != body.pending.end() ? pend->second.base_revision : removed.revision;
                // Base 0 is what save_item_blocking records for a new item, so its pending entry
                // is simply dropped. With base 7 an entry marked true, where a save puts false,
                // takes its place and keeps the deletion on record.
                if (base == 0) {
                    body.pending.erase(id);
                } else {
                    ++body.edit_counter;
                    body.pending[id] = Pending{removed.vault_id, removed.kind, base, true, body.edit_counter};
                }
            }
        }
        return {};
    });
    if (!deleted) return deleted;
    notify_changed();
    return {};
}

}  // namespace kelmo::vault
