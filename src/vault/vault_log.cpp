#include "vault/vault_log.h"

#include <cstdio>
#include <string>

namespace kelmo::vault {

void vault_log(std::string_view message) {
    // One write per line, so lines of different threads do not interleave.
    std::string line = "kelmo-vault: ";
    line += message;
    line += '\n';
    std::fwrite(line.data(), 1, line.size(), stderr);
}

}  // namespace kelmo::vault
