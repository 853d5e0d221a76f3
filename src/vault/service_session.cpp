#include "vault/service_session.h"

#include "vault/api/endpoints.h"
#include "vault/crypto/base64.h"

namespace kelmo::vault {

Result<api::ApiClient> session_client(const Vault& vault) {
    KELMO_TRY(session, vault.server_session());
    return api::client_for(session);
}

Status refresh_session(const Vault& vault, std::optional<std::chrono::steady_clock::time_point> deadline) {
    struct Snapshot {
        std::string email, server_url;
        Key32 auth_key;
    };
    auto snap = vault.with_state([](const VaultState& st) -> Result<Snapshot> {
        // The short text of a refresh, unlike the account checks of the other steps.
        if (!st.header) return Error("no account");
        if (!st.unlocked) return Error("vault is locked");
        if (!st.unlocked->auth_key || !st.header->server_url) return Error(kSessionExpired);
        return Snapshot{st.header->email, *st.header->server_url, *st.unlocked->auth_key};
    });
    if (!snap) return std::move(snap).error();
    api::LoginRequest login{snap->email, crypto::base64_encode(snap->auth_key), std::nullopt,
                            std::string(api::kDevice)};
    auto session = api::post_login(api::ApiClient{snap->server_url, std::nullopt, vault.service_client(), deadline}, login);
    crypto::wipe_string(login.auth_key);
    // Wrapped, not flattened: callers still tell an unreachable service by the causes.
    if (!session) return session.error().error().context(kSessionExpired);
    // The new token is kept even when vault.json cannot take it: the old one no longer works.
    return vault.write_back_kept_in_memory([&](VaultState& st) -> Status {
        if (!st.header) return Error("no account on this device");
        if (!st.unlocked) return Error("vault is locked");
        // A session of another account is never stored in this one.
        if (st.header->user_id != session->account.user_id) return Error(kSessionExpired);
        auto& token = st.unlocked->body.session_token;
        if (token) crypto::wipe_string(*token);
        token = session->token;
        return {};
    });
}

}  // namespace kelmo::vault
