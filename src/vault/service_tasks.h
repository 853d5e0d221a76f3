#pragma once
// The service side of the account as tasks for the views: each runs its
// blocking operation on the blocking pool and wipes the typed secrets after.
#include <optional>
#include <string>

#include "core/task.h"
#include "vault/account_ops.h"
#include "vault/sync_pass.h"

namespace kelmo::vault {

core::Task<Result<Registration>> register_account(Vault vault, std::string server_url, std::string name,
                                                  std::string email, std::string master_password);
core::Task<ApiStatus> sign_in(Vault vault, std::string server_url, std::string email, std::string master_password,
                              std::optional<std::string> totp);
core::Task<Status> unlock_account(Vault vault, std::string master_password);
core::Task<Status> recover_account(Vault vault, std::string email, std::string recovery_text,
                                   std::string new_master_password, std::optional<std::string> server_url);
core::Task<Status> sign_out_account(Vault vault);
core::Task<Result<SyncReport>> sync(Vault vault);

}  // namespace kelmo::vault
