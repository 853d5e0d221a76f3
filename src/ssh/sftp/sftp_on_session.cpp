/*
 * Three awaited steps build the result, each using what the one before gave: the connection, an
 * SFTP session on it, then that session's home folder. The first failure is handed back and the
 * later steps do not run.
 */
#include "ssh/sftp/sftp_on_session.h"

namespace kelmo::ssh {

core::Task<Result<std::shared_ptr<SshConnection>>> wait_for_client_handle(
    core::WatchReceiver<std::shared_ptr<SshConnection>> connection) {
    for (;;) {
        // The value is looked at before waiting, so a connection that is already there is returned
        // at once. Empty values are passed over until changed() gives false.
        std::shared_ptr<SshConnection> current = *connection.borrow_and_update();
        if (current) co_return current;
        if (!co_await connection.changed()) co_return Error("The SSH session is closed");
    }
}

core::Task<Result<std::string>> remote_home_dir(std::shared_ptr<SftpSession> session) {
    auto t = session->realpath(".");
    auto home = co_await std::move(t);
    if (!home) co_return Error("SFTP realpath failed: " + home.error().chain());
    co_return std::move(*home);
}

core::Task<Result<SftpOpened>> open_sftp_on_session(core::WatchReceiver<std::shared_ptr<SshConnection>> connection) {
    auto wt = wait_for_client_handle(std::move(connection));
    auto conn = co_await std::move(wt);
    if (!conn) co_return std::move(conn).error();
    auto ot = open_sftp_session(std::move(*conn));
    auto session = co_await std::move(ot);
    if (!session) co_return std::move(session).error();
    auto ht = remote_home_dir(*session);
    auto home = co_await std::move(ht);
    if (!home) co_return std::move(home).error();
    co_return SftpOpened(std::move(*session), std::move(*home));
}

}  // namespace kelmo::ssh
