#include "app/agents/agent_ssh_get.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <variant>

#include "app/agents/agent_access.h"
#include "app/agents/agent_sftp_upload.h"
#include "app/agents/agent_ssh.h"
#include "app/agents/agent_transfer.h"
#include "app/agents/agents_state.h"
#include "app/ssh/terminal/connection_plan.h"
#include "core/base64.h"
#include "core/channel.h"
#include "core/sleep.h"
#include "ssh/sftp/sftp_session.h"
#include "ssh/sftp/sftp_transfer.h"
#include "ssh/sftp/upload_plan.h"
#include "vault/vault.h"

namespace kelmo::app {

using agent::ErrorCode;
using agent::Verdict;

namespace {

AgentError failed(std::string message) { return AgentError{std::move(message), Verdict::Failed, ErrorCode::Failed}; }

// Deleted however the request ends.
struct TransferFile {
    std::filesystem::path path;
    ~TransferFile() {
        std::error_code ec;
        std::filesystem::remove(path, ec);
    }
};

struct Streamed {
    std::optional<std::string> error;
    std::uint64_t bytes = 0;
};

core::Task<Streamed> stream_file(const std::filesystem::path& path, RequestContext& context) {
    Streamed out;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        out.error = std::strerror(errno);
        co_return out;
    }
    std::string buffer(kTransferChunk, '\0');
    for (;;) {
        std::size_t filled = 0;
        while (filled < buffer.size()) {
            const ssize_t n = ::read(fd, buffer.data() + filled, buffer.size() - filled);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) {
                out.error = std::strerror(errno);
                break;
            }
            if (n == 0) break;
            filled += static_cast<std::size_t>(n);
        }
        if (out.error || filled == 0) break;
        auto sending = context.session.send_frame_when_room(
            agent::frame::Data{core::base64_encode(std::string_view(buffer.data(), filled))});
        if (!co_await std::move(sending)) {
            out.error = "cancelled";
            break;
        }
        out.bytes += filled;
        if (filled < buffer.size()) break;
    }
    ::close(fd);
    co_return out;
}

// The copy into the transfer file, or the client's leaving, whichever comes first.
struct ClientLeft {};
using CopyEnd = std::variant<Status, ClientLeft>;

core::Task<> copy_to_transfer_file(std::shared_ptr<ssh::SftpSession> session, std::filesystem::path path,
                                   std::string remote_path, core::Sender<CopyEnd> ended) {
    // Nobody reads the progress.
    auto progress = core::channel<std::pair<std::uint64_t, std::uint64_t>>();
    auto shared = std::make_shared<ssh::TransferProgress>(progress.first, 0);
    auto copying = ssh::download_one_file(std::move(session), shared, ssh::FileCopy{path, remote_path, 0});
    ended.send(co_await std::move(copying));
}

core::Task<> note_client_left(agent::AgentSession& session, core::Sender<CopyEnd> ended) {
    co_await session.wait_client_gone();
    ended.send(ClientLeft{});
}

}  // namespace

core::Task<HandlerResult> handle_ssh_get(std::shared_ptr<AgentBackend> backend, agent::op::SshGet get,
                                         RequestContext& context) {
    context.target = get.host;
    context.detail = "download " + get.remote_path;
    auto waiting = wait_for_vault_unlock(backend, context);
    auto unlocked = co_await std::move(waiting);
    if (auto* err = std::get_if<AgentError>(&unlocked)) co_return *err;
    auto vault = std::get<std::shared_ptr<vault::Vault>>(std::move(unlocked));
    auto found = find_vault_host(vault->items(), get.host);
    if (auto* err = std::get_if<AgentError>(&found)) co_return *err;
    const VaultHostMatch host = std::get<VaultHostMatch>(std::move(found));
    const std::string name = host_label_or_address(host.host);
    context.target = name;

    AccessAsk ask{"Download from " + name + "?", get.remote_path, ssh_target_label(host.host),
                  agent::access::Host{host.id.text()}};
    auto asking = check_agent_access(std::move(ask), backend, context);
    if (auto refused = co_await std::move(asking)) co_return *refused;

    auto preparing = prepare_agent_ssh(host.id, vault);
    auto prepared = co_await std::move(preparing);
    if (auto* err = std::get_if<AgentError>(&prepared)) co_return *err;
    auto connecting = ssh::connect_sftp(std::get<ssh::HostSpec>(std::move(prepared)));
    auto pair = co_await std::move(connecting);
    if (!pair) co_return failed(pair.error().chain());

    TransferFile transfer{agent_transfer_path(*backend)};
    Streamed streamed;
    {
        // The copy runs to its end before anything is sent, unless the client goes first (a console ended
        // by a signal): then the copy stops and the staged file goes with the request.
        auto [ended_tx, ended_rx] = core::channel<CopyEnd>();
        core::Executor& executor = co_await core::this_executor();
        auto copying = core::spawn(executor, copy_to_transfer_file(pair->first, transfer.path, get.remote_path, ended_tx));
        auto leaving = core::spawn(executor, note_client_left(context.session, ended_tx));
        { auto drop = std::move(ended_tx); }
        auto next = ended_rx.recv();
        std::optional<CopyEnd> ended = co_await std::move(next);
        // Settled before the session it watches can go.
        leaving.abort();
        (void)co_await leaving;
        if (!ended || std::holds_alternative<ClientLeft>(*ended)) {
            copying.abort();
            (void)co_await copying;  // its frame, and with it the file it writes, is gone before the file is removed
            co_return failed("cancelled");
        }
        if (auto& copied = std::get<Status>(*ended); !copied) co_return failed(copied.error().chain());
    }
    auto streaming = stream_file(transfer.path, context);
    streamed = co_await std::move(streaming);
    if (streamed.error) co_return failed(*streamed.error);
    context.outcome = "downloaded " + format_byte_size(streamed.bytes);
    co_return 0;
}

}  // namespace kelmo::app
