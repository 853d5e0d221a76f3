#pragma once
// Reads an OpenSSH known_hosts file into trusted-key records ready to store.
// Hashed entries and marker lines carry no readable host name and are passed
// over; a key the file lists under "@revoked" is never imported.
#include <filesystem>
#include <vector>

#include "core/result.h"
#include "ssh/records.h"

namespace kelmo::ssh {

Result<std::vector<KnownHost>> import_known_hosts(const std::filesystem::path& path);

}  // namespace kelmo::ssh
