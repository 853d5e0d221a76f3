/*
 * Carries out the account's dealings with the service, from registration to sign-out. Sign-in and
 * server recovery both derive keys from a password, exchange the authentication key for a session,
 * and finish in install_session, which stores the result and synchronises. Registration instead
 * writes a freshly built state itself. Unlocking tries the local file first and falls back to
 * sign-in. The vault's state is reached through with_state and write_back, and values needed later
 * are copied out of it.
 */
#include "vault/account_ops.h"

#include <algorithm>

#include "core/whitespace.h"
#include "vault/api/endpoints.h"
#include "vault/crypto/base64.h"
#include "vault/email_address.h"
#include "vault/recovery_key.h"
#include "vault/service_session.h"
#include "vault/sync_pass.h"
#include "vault/vault_log.h"

namespace kelmo::vault {
namespace {

// One deadline covers both the last synchronisation and the logout call: if the first takes 4
// seconds, about 1 is left for the second.
constexpr auto kSignOutWait = std::chrono::seconds(5);

// For calls made before a session exists: without a token no Authorization header is sent, and
// without a deadline the client sets no time limit of its own.
api::ApiClient open_client(const Vault& vault, std::string url) {
    return api::ApiClient{std::move(url), std::nullopt, vault.service_client(), std::nullopt};
}

// Installs the session the service returned for these keys and runs the
// first synchronisation, whose failure is only logged.
Status install_session(Vault& vault, const std::string& url, const SessionResponse& session, const Key32& user_key,
                       const Key32& auth_key, std::string_view sync_failure_text) {
    // Nothing is announced or synchronised unless the bundle was applied. A failed synchronisation
    // still returns success, because the account is already in place by then.
    if (auto applied = vault.apply_account_bundle(url, session, user_key, auth_key); !applied) return applied;
    vault.notify_changed();
    if (auto synced = sync_blocking(vault); !synced) vault_log(std::string(sync_failure_text) + synced.error().chain());
    return {};
}

// The local reset, after the checks that tell the user which way to go.
Status recover_local_account(Vault& vault, const std::string& email, std::string_view recovery_text,
                             std::string_view new_master_password) {
    const auto dir = vault.with_state([](const VaultState& st) { return st.dir; });
    // Two different failures: the file could not be read, or there is none, which comes back as an
    // empty optional.
    KELMO_TRY(file, read_store_file(dir));
    if (!file) return Error("no account on this device");
    if (file->header.server_url) return Error("this account is on a server; recover it with the server URL");
    // An exact comparison, so the caller must pass the address already normalised, as
    // recover_account_blocking does.
    if (email != file->header.email) return Error("the account on this device belongs to " + file->header.email);
    return vault.recover_account_blocking(recovery_text, new_master_password);
}

}  // namespace

// Builds all keys on this device, registers them with the service, then saves the account with the
// returned session. The plain recovery key leaves only through the returned Registration; the
// service gets the wrapped user key and an authenticator instead.
Result<Registration> register_blocking(Vault& vault, std::string_view server_url, std::string_view name,
                                       std::string_view email, std::string_view master_password) {
    // Asked first, so that a device already holding an account is refused before any key is
    // derived or request sent.
    if (auto none = vault.ensure_no_account(); !none) return std::move(none).error();
    KELMO_TRY(url, api::validate_server_url(server_url));
    KELMO_TRY(fresh, new_account_state(vault, url, email, name, master_password));
    const NewAccountKeys& k = fresh.registration;
    api::RegisterRequest body{k.user_id,
                              k.email,
                              k.name,
                              k.kdf_salt,
                              k.kdf,
                              k.auth_key,
                              k.wrapped_user_key,
                              k.recovery_wrapped_user_key,
                              k.recovery_auth,
                              k.public_keys,
                              k.encrypted_private_keys,
                              api::NewVaultBody{k.personal_vault_id, k.personal_vault_name, k.personal_vault_grants}};
    // The device is claimed before the service makes the account, and held until the account is written:
    // another account set up here meanwhile (in this process or another copy of Kelmo) would otherwise win
    // the write and leave an account on the service that no device holds.
    auto claim = vault.claim_new_account();
    if (!claim) {
        // The request holds the authentication key as text, so it is wiped on this path as well as
        // after the call.
        crypto::wipe_string(body.auth_key);
        return std::move(claim).error();
    }
    auto session = api::post_register(open_client(vault, url), body);
    crypto::wipe_string(body.auth_key);
    // The outer error also carries the service's code; a plain Result has no place for it, so only
    // the inner error goes on.
    if (!session) return std::move(session).error().error();

    // The state was built before a session existed. Token and authentication key must be filled in
    // before the state is moved into the save.
    fresh.unlocked.body.session_token = session->token;
    fresh.unlocked.auth_key = fresh.password_keys.auth_key;
    // Read here because the save below moves the header away, and the email with it.
    Registration out{fresh.header.email, recovery_key_text(fresh.recovery_key)};
    // Nothing is installed when the write fails.
    if (auto saved = vault.save_new_account(std::move(fresh.header), std::move(fresh.unlocked), &*claim); !saved)
        return std::move(saved).error();
    vault.notify_changed();
    return out;
}

// Signs in with two round trips: the first fetches the salt and derivation settings, without which
// the authentication key cannot be computed, and the second trades that key for a session. The
// user key is then unwrapped locally with the encryption key, which is never sent.
ApiStatus sign_in_blocking(Vault& vault, std::string_view server_url, std::string_view email,
                           std::string_view master_password, std::optional<std::string> totp) {
    auto url_ok = api::validate_server_url(server_url);
    if (!url_ok) return std::move(url_ok).error();
    const std::string url = *url_ok;
    // Prelogin and login must name the account in the same form, so both use this one text.
    const std::string mail = normal_email(email);
    const api::ApiClient client = open_client(vault, url);
    auto prelogin = api::post_prelogin(client, api::PreloginRequest{mail});
    if (!prelogin) return std::move(prelogin).error();
    auto salt = crypto::decode_base64_trimmed(prelogin->kdf_salt);
    if (!salt) return std::move(salt).error();
    // The derivation's bounds keep a server from weakening the password's protection.
    auto derived = derive_account_keys(master_password, *salt, prelogin->kdf);
    if (!derived) return std::move(derived).error();
    const PasswordKeys& keys = *derived;
    api::LoginRequest login{mail, crypto::base64_encode(keys.auth_key), std::move(totp), std::string(api::kDevice)};
    // Returned as it is on refusal, code included, so that the caller can see "totp_required" and
    // ask for the one-time code.
    auto session = api::post_login(client, login);
    crypto::wipe_string(login.auth_key);
    if (!session) return std::move(session).error();
    // A reference into the session, as keys is into the derived result; both owners must live
    // until install_session returns.
    const AccountBundle& account = session->account;
    auto wrapped = crypto::decode_base64_trimmed(account.wrapped_user_key);
    if (!wrapped) return Error("cannot decrypt your account key").with_cause(wrapped.error().message());
    // The id comes from the same bundle as the wrapped key. If the two do not belong together the
    // unwrapping fails, and nothing is installed.
    auto user_key = unwrap_user_key(keys.encryption_key, account.user_id, *wrapped);
    if (!user_key) return Error("cannot decrypt your account key").with_cause(user_key.error().chain());
    if (auto installed = install_session(vault, url, *session, *user_key, keys.auth_key,
                                         "initial sync after sign-in failed: ");
        !installed)
        return std::move(installed).error();
    return std::monostate{};
}

Status unlock_account_blocking(Vault& vault, std::string_view master_password) {
    auto local = vault.unlock_blocking(master_password);
    // Only this exact message leads on to the service; success and other failures return at once.
    // Rewording the message in unlock_blocking would switch the fallback off.
    if (local || local.error().message() != "wrong master password") return local;
    // The account is the one in vault.json, as for the local attempt: the
    // header in memory may be of a file since replaced.
    const auto dir = vault.with_state([](const VaultState& st) { return st.dir; });
    auto file = read_store_file(dir);
    // With no readable file, no account or no server address there is nowhere to sign in, so the
    // local answer stands.
    if (!file || !*file || !(*file)->header.server_url) return local;
    const Header& account = (*file)->header;
    // The password may have changed on another device: the service knows.
    if (auto signed_in = sign_in_blocking(vault, *account.server_url, account.email, master_password, std::nullopt);
        !signed_in) {
        // The log keeps the real cause, such as an unreachable service, while the caller gets the
        // same message as for a failed local unlock.
        vault_log("sign-in after a failed unlock failed: " + signed_in.error().error().chain());
        return Error("wrong master password");
    }
    return {};
}

namespace {

// Server recovery: the service checks the recovery proof, hands out the user
// key wrapped under the recovery key and stores the new password's wrapping.
Status recover_server_account(Vault& vault, const std::string& mail, const Key32& recovery_key,
                              std::string_view new_master_password, std::string_view server_url) {
    const KdfParams kdf = vault.with_state([](const VaultState& st) { return st.new_account_kdf; });
    // A new password gets a new 16-byte salt, the shortest that derive_account_keys accepts.
    Bytes salt(16);
    fill_random(salt);
    // Derived before the service is contacted, so refused settings end the recovery with nothing
    // started there.
    KELMO_TRY(keys, derive_account_keys(new_master_password, salt, kdf));
    KELMO_TRY(url, api::validate_server_url(server_url));
    const api::ApiClient client = open_client(vault, url);
    // Proves possession of the recovery key without sending the key itself. Both the start and the
    // finish request carry it.
    const std::string recovery_auth = crypto::base64_encode(recovery_authenticator(recovery_key));
    auto started = api::post_recover_start(client, api::RecoverStartRequest{mail, recovery_auth});
    if (!started) return std::move(started).error().error();
    auto wrapped = crypto::decode_base64_trimmed(started->recovery_wrapped_user_key);
    if (!wrapped) return Error("recovery key does not match this account");
    auto user_key = unwrap_user_key_with_recovery_key(recovery_key, started->user_id, *wrapped);
    // A text that does not decode and a key that does not open it give the same answer.
    if (!user_key) return Error("recovery key does not match this account");
    // The user key itself stays the same and is only wrapped anew under the new password's
    // encryption key, so data sealed under it remains readable.
    api::RecoverFinishRequest finish{mail,
                                     recovery_auth,
                                     crypto::base64_encode(salt),
                                     kdf,
                                     crypto::base64_encode(keys.auth_key),
                                     crypto::base64_encode(wrap_user_key(keys.encryption_key, started->user_id, *user_key))};
    auto session = api::post_recover_finish(client, finish);
    crypto::wipe_string(finish.auth_key);
    if (!session) return std::move(session).error().error();
    // The installed authentication key is the new password's, matching what the finish request
    // just stored on the service.
    return install_session(vault, url, *session, *user_key, keys.auth_key, "sync after recovery failed: ");
}

}  // namespace

Status recover_account_blocking(Vault& vault, std::string_view email, std::string_view recovery_text,
                                std::string_view new_master_password, std::optional<std::string> server_url) {
    // In this order: the new password, the recovery key, then which account.
    if (count_chars(new_master_password) < kMinMasterPasswordChars)
        return Error("master password must be at least 8 characters");
    const std::string_view key_text = core::trim_whitespace(recovery_text);
    // Parsed for both ways, so a mistyped key is reported before any account is looked up. The
    // local way passes on the text and uses this result only as a check.
    KELMO_TRY(recovery_key, parse_recovery_key(key_text));
    const std::string mail = normal_email(email);
    // The presence of an address alone chooses the way. An empty address still counts as one and
    // is refused by validate_server_url.
    if (!server_url) {
        if (auto reset = recover_local_account(vault, mail, key_text, new_master_password); !reset) return reset;
    } else if (auto reset = recover_server_account(vault, mail, recovery_key, new_master_password, *server_url); !reset) {
        return reset;
    }
    // Both end by unlocking with the new password, from the file just written.
    return vault.unlock_blocking(new_master_password);
}

// The service's part is best effort: its failures do not stop the removal at the end, whose status
// is the one returned. A local account goes straight to that removal.
Status sign_out_account_blocking(Vault& vault) {
    if (vault.require_server_account()) {
        const auto deadline = std::chrono::steady_clock::now() + kSignOutWait;
        // Pending changes are visible only in an unlocked vault; a locked one reports none and
        // skips the synchronisation.
        const bool unsent = vault.with_state(
            [](const VaultState& st) { return st.unlocked && !st.unlocked->body.pending.empty(); });
        // Changes not yet on the service would be gone with the file.
        if (unsent) {
            if (auto synced = sync_blocking(vault, SyncLimits{deadline}); !synced)
                vault_log("sync before sign-out failed: " + synced.error().chain());
        }
        // Without a session token there is nothing to end on the service.
        if (auto client = session_client(vault); client && client->token) {
            client->deadline = deadline;
            (void)api::post_logout(*client);
        }
    }
    return vault.sign_out_blocking();
}

// Starts the enrolment on the service only; the local totp_enabled flag stays as it is until
// confirm_totp_blocking succeeds.
Result<api::TotpBeginResponse> begin_totp_blocking(Vault& vault) {
    return with_session_refresh(vault, [](const api::ApiClient& c) { return api::post_totp_begin(c); });
}

Status confirm_totp_blocking(Vault& vault, std::string_view code) {
    const api::TotpConfirmRequest body{std::string(code)};
    auto confirmed = with_session_refresh(vault, [&](const api::ApiClient& c) { return api::post_totp_confirm(c, body); });
    if (!confirmed) return std::move(confirmed).error();
    // The service has accepted the code by now, so an error from here on concerns only the local
    // record. The vault may have been locked or emptied during the call, hence the checks inside
    // the write.
    auto written = vault.write_back([](VaultState& st) -> Status {
        if (!st.header) return Error("no account on this device");
        if (!st.unlocked) return Error("vault is locked");
        st.header->totp_enabled = true;
        return {};
    });
    if (written) vault.notify_changed();
    return written;
}

// Needs neither an account nor a session, so a server can be looked up before registering with it.
api::ApiResult<api::ServerInfo> fetch_server_info_blocking(const Vault& vault, std::string_view address) {
    auto url = api::validate_server_url(address);
    if (!url) return url.error();
    return api::get_server_info(open_client(vault, *url));
}

}  // namespace kelmo::vault
