#pragma once
// How a vault handle reaches the vault service.
#include <string>

namespace kelmo::vault {

struct VaultOptions {
    // PEM certificates trusted for the vault service in place of the
    // system's roots (a self-hosted server's own CA). Verification stays on.
    std::string ca_pem;
};

}  // namespace kelmo::vault
