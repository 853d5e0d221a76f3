#pragma once
// The files agent transfers stage on the local disk: "tmp" in the data
// folder, private to the owner, and a fresh name per transfer.
#include <cstdint>
#include <filesystem>
#include <string>
#include <system_error>

namespace kelmo::app {

struct AgentBackend;

// Makes "tmp" (0700, also when it existed wider) and removes the transfer
// files earlier runs left there; other processes' files of a live run are
// named by their pid and kept. Failures are ignored: a transfer then fails
// on its own.
void prepare_agent_transfer_folder(const std::filesystem::path& data_directory);

// "<data>/tmp/agent-<pid>-<n>", n the backend's next number; creates "tmp" when missing.
std::filesystem::path agent_transfer_path(AgentBackend& backend);

// Whether a name in "tmp" is a transfer file an earlier run of a process with this pid left.
bool stale_transfer_name(const std::string& name, std::uint64_t own_pid);

// A transfer file, deleted however the request ends.
struct TransferFile {
    std::filesystem::path path;
    ~TransferFile() {
        std::error_code ec;
        std::filesystem::remove(path, ec);
    }
};

}  // namespace kelmo::app
