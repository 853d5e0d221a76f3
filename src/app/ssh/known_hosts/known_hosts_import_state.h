#pragma once
// The open "Import from ~/.ssh/known_hosts" sheet: what the file gave and what is ticked.
#include <cstddef>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "vault/vault_item.h"

namespace kelmo::app {

struct KnownHostsImport {
    std::vector<vault::KnownHost> entries;  // file order; empty when reading failed
    std::optional<std::string> error;
    std::set<std::size_t> selected;
    std::size_t skipped_lines = 0;  // lines of the file that gave no entry
};

}  // namespace kelmo::app
