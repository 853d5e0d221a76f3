#pragma once
// An SFTP session over a terminal session's live connection: waits until the
// session is connected, opens the "sftp" channel and asks for the home folder.
#include <memory>
#include <string>
#include <utility>

#include "core/result.h"
#include "core/task.h"
#include "core/watch.h"
#include "ssh/connection.h"
#include "ssh/sftp/sftp_session.h"

namespace kelmo::ssh {

using SftpOpened = std::pair<std::shared_ptr<SftpSession>, std::string>;

// The connected connection, or "The SSH session is closed" once the session ended without one.
core::Task<Result<std::shared_ptr<SshConnection>>> wait_for_client_handle(
    core::WatchReceiver<std::shared_ptr<SshConnection>> connection);
// The real path of ".": "SFTP realpath failed: {e}".
core::Task<Result<std::string>> remote_home_dir(std::shared_ptr<SftpSession> session);
core::Task<Result<SftpOpened>> open_sftp_on_session(core::WatchReceiver<std::shared_ptr<SshConnection>> connection);

}  // namespace kelmo::ssh
