#pragma once
// How a vault handle reaches the vault service.
#include <functional>
#include <string>

namespace kelmo::vault {

struct VaultOptions {
    // PEM certificates trusted for the vault service in place of the
    // system's roots (a self-hosted server's own CA). Verification stays on.
    std::string ca_pem;
    // Tests only: runs, without the state lock, right before an account
    // install (sign-in, recovery) takes the state for its commit, so a test
    // can put another operation exactly there.
    std::function<void()> before_install = nullptr;
};

}  // namespace kelmo::vault
