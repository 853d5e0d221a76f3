#pragma once
// The account operations of the vault handle as tasks: the slow work
// (Argon2id, file I/O) runs on the blocking pool, never on the caller's thread.
#include <string>

#include "core/task.h"
#include "vault/vault.h"

namespace kelmo::vault {

// Returns the recovery key text to show the user.
core::Task<Result<std::string>> create_local_account(Vault vault, std::string name, std::string email,
                                                     std::string master_password);
core::Task<Status> unlock(Vault vault, std::string master_password);
core::Task<Status> recover_account(Vault vault, std::string recovery_text, std::string new_master_password);
core::Task<Status> sign_out(Vault vault);

}  // namespace kelmo::vault
