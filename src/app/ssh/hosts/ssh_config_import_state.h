#pragma once
// The open "Import from ~/.ssh/config" sheet: the hosts read, the read error and what is ticked.
#include <cstddef>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "ssh/import/ssh_config.h"

namespace kelmo::app {

struct SshConfigImport {
    std::vector<ssh::SshConfigHost> hosts;  // the reader's order; empty when reading failed
    std::optional<std::string> error;
    std::set<std::size_t> selected;
};

}  // namespace kelmo::app
