#include "app/agents/agent_ssh_get.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <utility>
#include <variant>
#include <vector>

#include "app/agents/agent_access.h"
#include "app/agents/agent_sftp_upload.h"
#include "app/agents/agent_ssh.h"
#include "app/agents/agent_transfer.h"
#include "app/records/agents_state.h"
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

// Frames of kTransferChunk bytes (the last one shorter) cut from runs of any
// length: each run is encoded where it lies, a group of three bytes split
// between two runs carried over. Each frame's text is one the writer has sent
// and given back, when there is one.
class FrameCutter {
public:
    explicit FrameCutter(const agent::AgentSession& session) : session_(session) {}
    // Adds the bytes; the texts of the frames they complete go to `done`.
    void add(std::string_view bytes, std::vector<std::string>& done) {
        while (!bytes.empty()) {
            const auto run = bytes.substr(0, kTransferChunk - in_frame_);
            encode(run);
            bytes.remove_prefix(run.size());
            if (in_frame_ == kTransferChunk) done.push_back(take());
        }
    }
    // The last frame's text, when bytes are left.
    std::optional<std::string> finish() {
        if (in_frame_ == 0) return std::nullopt;
        return take();
    }

private:
    void encode(std::string_view run) {
        if (in_frame_ == 0 && carried_ == 0) start_text();
        in_frame_ += run.size();
        if (carried_ > 0) {
            const std::size_t fill = std::min(3 - carried_, run.size());
            std::memcpy(carry_ + carried_, run.data(), fill);
            carried_ += fill;
            run.remove_prefix(fill);
            if (carried_ < 3) return;
            put(std::string_view(carry_, 3));
            carried_ = 0;
        }
        const std::size_t whole = run.size() / 3 * 3;
        put(run.substr(0, whole));
        carried_ = run.size() - whole;
        std::memcpy(carry_, run.data() + whole, carried_);
    }
    void start_text() {
        text_ = session_.take_frame_text();
        // A whole frame's text: a kept text has the room already, and its bytes are overwritten.
        const std::size_t room = core::base64_length(kTransferChunk);
        if (text_.size() < room) text_.resize(room);
        length_ = 0;
    }
    void put(std::string_view bytes) {
        core::base64_encode_to(text_.data() + length_, bytes);
        length_ += core::base64_length(bytes.size());
    }
    std::string take() {
        if (carried_ > 0) put(std::string_view(carry_, carried_));
        carried_ = 0;
        in_frame_ = 0;
        text_.resize(length_);
        return std::exchange(text_, std::string());
    }

    const agent::AgentSession& session_;
    std::string text_;
    std::size_t length_ = 0;
    char carry_[3] = {};
    std::size_t carried_ = 0, in_frame_ = 0;
};

// What the copy hands the stream, in file order. Pieces come with their bytes
// while the stream keeps up, and only then are not written to the staged
// copy; once kHeldPieces bytes wait for it, the next pieces are staged and
// read back from there instead, so the copy never waits for the console.
struct CopiedPiece {
    std::uint64_t offset = 0, size = 0;
    std::vector<ssh::SftpData> parts;
};
struct StagedPiece {
    std::uint64_t offset = 0, size = 0;
};
struct CopyEnded {
    Status status;
    std::uint64_t bytes = 0;
};
struct ClientLeft {};
using CopyEvent = std::variant<CopiedPiece, StagedPiece, CopyEnded, ClientLeft>;

constexpr std::uint64_t kHeldPieces = 8u << 20;

core::Task<> copy_to_transfer_file(std::shared_ptr<ssh::SftpSession> session, std::filesystem::path path,
                                   std::string remote_path, std::shared_ptr<std::atomic<std::uint64_t>> held,
                                   core::Sender<CopyEvent> events) {
    // Nobody reads the progress.
    auto progress = core::channel<std::pair<std::uint64_t, std::uint64_t>>();
    auto shared = std::make_shared<ssh::TransferProgress>(progress.first, 0);
    auto copied = std::make_shared<std::uint64_t>(0);
    ssh::DownloadOptions options;
    // A copy only read back and removed: nothing is made to wait for the disk.
    options.write_through = false;
    const auto size_of = [](const std::vector<ssh::SftpData>& parts) {
        std::uint64_t size = 0;
        for (const auto& part : parts) size += part.size;
        return size;
    };
    // A piece the stream has room for goes to it as it came and never to the disk; the others are staged.
    options.take = [events, held, copied, size_of](std::uint64_t offset, std::vector<ssh::SftpData>& parts) {
        const std::uint64_t size = size_of(parts);
        if (held->load() + size > kHeldPieces) return false;
        *copied += size;
        held->fetch_add(size);
        events.send(CopiedPiece{offset, size, std::move(parts)});
        parts.clear();
        return true;
    };
    options.piece = [events, copied, size_of](std::uint64_t offset, std::vector<ssh::SftpData>& parts) {
        const std::uint64_t size = size_of(parts);
        *copied += size;
        events.send(StagedPiece{offset, size});
    };
    auto copying = ssh::download_one_file(std::move(session), shared, ssh::FileCopy{path, remote_path, 0},
                                          std::move(options));
    Status status = co_await std::move(copying);
    events.send(CopyEnded{std::move(status), *copied});
}

core::Task<> note_client_left(core::Task<> gone, core::Sender<CopyEvent> events) {
    co_await std::move(gone);
    events.send(ClientLeft{});
}

struct Streamed {
    std::optional<std::string> error;
    std::uint64_t bytes = 0;
};

// The stream's side of one pass: frames go out as the copy brings its pieces.
class CopyStream {
public:
    CopyStream(std::shared_ptr<ssh::SftpSession> session, std::filesystem::path staged, RequestContext& context,
               std::shared_ptr<std::atomic<std::uint64_t>> held)
        : session_(std::move(session)),
          staged_(std::move(staged)),
          context_(context),
          held_(std::move(held)),
          cutter_(context.session) {}
    ~CopyStream() {
        if (fd_ >= 0) ::close(fd_);
    }
    CopyStream(const CopyStream&) = delete;
    CopyStream& operator=(const CopyStream&) = delete;

    // Until the copy ends, fails or the client goes.
    core::Task<Streamed> run(core::Receiver<CopyEvent>& events) {
        for (;;) {
            auto next = events.recv();
            std::optional<CopyEvent> event = co_await std::move(next);
            if (!event || std::holds_alternative<ClientLeft>(*event)) co_return fail("cancelled");
            if (auto* piece = std::get_if<CopiedPiece>(&*event)) {
                for (auto& part : piece->parts) {
                    cutter_.add(part.bytes(), frames_);
                    session_->give_back(std::move(part));
                }
                held_->fetch_sub(piece->size);
                out_.bytes += piece->size;
            } else if (auto* staged = std::get_if<StagedPiece>(&*event)) {
                if (auto e = read_back(*staged)) co_return fail(std::move(*e));
            } else {
                auto& ended = std::get<CopyEnded>(*event);
                if (!ended.status) co_return fail(ended.status.error().chain());
                // Every byte the copy wrote went out once, in order.
                if (ended.bytes != out_.bytes) co_return fail("the copy and its stream differ in size");
                if (auto last = cutter_.finish()) frames_.push_back(std::move(*last));
            }
            for (auto& text : frames_) {
                auto sending = context_.session.send_frame_when_room(agent::frame::Data{std::move(text), true});
                if (!co_await std::move(sending)) co_return fail("cancelled");
            }
            frames_.clear();
            if (std::holds_alternative<CopyEnded>(*event)) co_return std::move(out_);
        }
    }

private:
    Streamed fail(std::string message) {
        out_.error = std::move(message);
        return std::move(out_);
    }
    // A piece the stream fell behind on, from the staged copy.
    std::optional<std::string> read_back(const StagedPiece& piece) {
        if (fd_ < 0) fd_ = ::open(staged_.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd_ < 0) return std::strerror(errno);
        buffer_.resize(kTransferChunk);
        for (std::uint64_t at = 0; at < piece.size;) {
            const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(buffer_.size(), piece.size - at));
            const ssize_t n = ::pread(fd_, buffer_.data(), want, off_t(piece.offset + at));
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) return std::strerror(errno);
            if (n == 0) return std::string("the staged copy is shorter than what was copied");
            cutter_.add(std::string_view(buffer_.data(), std::size_t(n)), frames_);
            at += std::uint64_t(n);
        }
        out_.bytes += piece.size;
        return std::nullopt;
    }

    std::shared_ptr<ssh::SftpSession> session_;
    std::filesystem::path staged_;
    RequestContext& context_;
    std::shared_ptr<std::atomic<std::uint64_t>> held_;
    FrameCutter cutter_;
    std::vector<std::string> frames_;
    std::string buffer_;
    int fd_ = -1;
    Streamed out_;
};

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
        // The copy runs to its end whatever the console does, unless the console goes first (ended by a
        // signal, say): then the copy stops and the staged file goes with the request. Its pieces go out
        // as they come.
        auto [events_tx, events_rx] = core::channel<CopyEvent>();
        auto held = std::make_shared<std::atomic<std::uint64_t>>(0);
        core::Executor& executor = co_await core::this_executor();
        auto copying =
            core::spawn(executor, copy_to_transfer_file(pair->first, transfer.path, get.remote_path, held, events_tx));
        auto leaving = core::spawn(executor, note_client_left(context.session.wait_client_gone(), events_tx));
        { auto drop = std::move(events_tx); }
        CopyStream stream(pair->first, transfer.path, context, held);
        auto streaming = stream.run(events_rx);
        streamed = co_await std::move(streaming);
        // Settled before the session it watches can go.
        leaving.abort();
        (void)co_await leaving;
        copying.abort();
        (void)co_await copying;  // its frame, and with it the file it writes, is gone before the file is removed
    }
    if (streamed.error) co_return failed(*streamed.error);
    context.outcome = "downloaded " + format_byte_size(streamed.bytes);
    co_return 0;
}

}  // namespace kelmo::app
