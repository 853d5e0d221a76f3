#pragma once
// Reads an OpenSSH known_hosts file into trusted-key records ready to store.
// Hashed entries and marker lines carry no readable host name and are passed
// over; a key the file lists under "@revoked" is never imported. Every line
// passed over is counted, so that the import can say so.
#include <cstddef>
#include <filesystem>
#include <vector>

#include "core/result.h"
#include "ssh/records.h"

namespace kelmo::ssh {

struct KnownHostsRead {
    std::vector<KnownHost> hosts;  // file order, line by line, entry by entry
    // Lines that gave no host (blank and comment lines aside): hashed, marker, short, revoked, a key
    // that does not read, or only negated or hashed names.
    std::size_t skipped_lines = 0;
};

Result<KnownHostsRead> import_known_hosts(const std::filesystem::path& path);

}  // namespace kelmo::ssh
