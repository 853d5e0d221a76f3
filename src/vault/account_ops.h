#pragma once
// The server side of the account: registration, sign-in (with a one-time
// code), unlock that falls back to signing in after a password change on
// another device, recovery with the recovery key, two-factor enrolment, the
// server's information and sign-out. Each blocks (Argon2id, the service):
// run it on the blocking pool.
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "vault/api/api_client.h"
#include "vault/api/records.h"
#include "vault/vault.h"

namespace kelmo::vault {

struct Registration {
    std::string email;
    std::string recovery_key;
};

Result<Registration> register_blocking(Vault& vault, std::string_view server_url, std::string_view name,
                                       std::string_view email, std::string_view master_password);
// Refusals keep the service's code: "totp_required" asks for the one-time
// code, "totp_invalid" says it was wrong.
using ApiStatus = api::ApiResult<std::monostate>;
ApiStatus sign_in_blocking(Vault& vault, std::string_view server_url, std::string_view email,
                           std::string_view master_password, std::optional<std::string> totp);
// Unlocks with the local file; a server account whose password the file
// does not take signs in with it instead.
Status unlock_account_blocking(Vault& vault, std::string_view master_password);
// With a server address: recovery through the service; without: local.
Status recover_account_blocking(Vault& vault, std::string_view email, std::string_view recovery_text,
                                std::string_view new_master_password, std::optional<std::string> server_url);
// Sends unsent changes first, tells the service, then removes the account
// from this device; the service gets at most 5 seconds for both.
Status sign_out_account_blocking(Vault& vault);

Result<api::TotpBeginResponse> begin_totp_blocking(Vault& vault);
Status confirm_totp_blocking(Vault& vault, std::string_view code);
// Refusals keep the service's code, so a form can word them.
api::ApiResult<api::ServerInfo> fetch_server_info_blocking(const Vault& vault, std::string_view address);

}  // namespace kelmo::vault
