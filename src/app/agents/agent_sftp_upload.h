#pragma once
// The desktop program's handler of an agent's "ssh put", over a fresh SFTP
// connection: the bytes the console program streams go to the host as they
// come, into a new file that replaces the old one whole once every byte is in;
// where the host's file cannot be replaced so, they are spooled in the data
// folder's "tmp" and written in place after, and the spool is always removed.
#include <cstdint>
#include <filesystem>
#include <string>

#include "agent/activity_log.h"
#include "agent/ops.h"
#include "agent/server.h"
#include "core/result.h"
#include "core/task.h"
#include "ssh/records.h"

namespace kelmo::app {

// What the upload needs of the agents backend; the request handling brings the real ones.
class AgentUploadOps {
public:
    struct Host {
        std::string id;            // hyphenated lower-case hex, 36 characters
        std::string display_name;  // the name, or the address when the name is blank
        std::string label;         // the connection label
    };
    virtual ~AgentUploadOps() = default;
    virtual core::Task<Status> wait_for_vault_unlock() = 0;
    virtual core::Task<Result<Host>> find_vault_host(std::string name) = 0;
    virtual core::Task<Status> check_agent_access(std::string host_id, std::string question, std::string detail,
                                                  std::string label) = 0;
    virtual core::Task<Result<ssh::HostSpec>> prepare_agent_ssh(Host host) = 0;
    // A fresh path for the local spool (not created yet).
    virtual std::filesystem::path create_agent_temp_file() = 0;
};

// "1023 B", "1.5 KB", "10 KB", "2.0 MB".
std::string format_byte_size(std::uint64_t n);

// Fills `entry` (owned by the caller, alive until the task ends) and sends the ready and result frames.
core::Task<Status> agent_sftp_upload(agent::op::SshPut request, agent::Entry& entry, agent::AgentSession& session,
                                     AgentUploadOps& ops);

}  // namespace kelmo::app
