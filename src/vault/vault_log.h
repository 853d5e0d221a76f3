#pragma once
// Diagnostic lines of the vault: "kelmo-vault: {message}" on standard error,
// always written (not filtered by KELMO_LOG). For failures with no caller to
// report to, such as a failed background refresh. Never pass secrets.
#include <string_view>

namespace kelmo::vault {

void vault_log(std::string_view message);

}  // namespace kelmo::vault
