#pragma once
// Seeding the demo against a real vault service (KELMO_SSH_SERVER): a server
// account with a master password made for this run, the demo organisation
// (its items in the vault it is created with) and a "Production" vault, then
// the same items as the local seed.
#include <optional>
#include <string>
#include <string_view>

#include "app/ssh/demo/demo_data.h"
#include "core/result.h"

namespace kelmo::app {

// 24 characters from an unambiguous alphabet, from the system's random source.
std::string random_demo_password();

Result<DemoSeed> seed_demo_server_account_blocking(vault::Vault& vault, std::string_view server,
                                                   std::string_view password, std::optional<std::string> connect,
                                                   vault::Timestamp now);
// The demo items, column A into vault `a`, column B into vault `b`.
Result<DemoSeed> seed_demo_items_blocking(vault::Vault& vault, const vault::Uuid& a, const vault::Uuid& b,
                                          std::optional<std::string> connect, vault::Timestamp now);

}  // namespace kelmo::app
