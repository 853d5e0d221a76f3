#include "agent/server.h"

#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <string_view>

#include "agent/line_reader.h"
#include "platform/agent_socket.h"

namespace kelmo::agent {

core::Task<std::optional<ClientFrame>> AgentSession::next_client_frame() {
    auto next = client_.recv();
    auto frame = co_await std::move(next);
    if (frame && client_room_) client_room_->taken(client_frame_weight(*frame));
    co_return frame;
}

std::uint64_t client_frame_weight(const ClientFrame& f) {
    if (const auto* data = std::get_if<client_frame::Data>(&f)) return data->b64.size();
    return 0;
}

bool ClientRoom::hand_on(std::uint64_t weight) {
    std::unique_lock lock(mutex_);
    queued_ += weight;
    cv_.wait(lock, [&] { return closed_ || queued_ <= kFrameRoom; });
    return !closed_;
}

void ClientRoom::taken(std::uint64_t weight) {
    {
        std::lock_guard lock(mutex_);
        queued_ -= std::min(queued_, weight);
    }
    cv_.notify_one();
}

void ClientRoom::close() {
    {
        std::lock_guard lock(mutex_);
        closed_ = true;
    }
    cv_.notify_one();
}

std::uint64_t frame_weight(const Frame& f) {
    if (const auto* out = std::get_if<frame::Out>(&f)) return out->b64.size();
    if (const auto* data = std::get_if<frame::Data>(&f)) return data->b64.size();
    return 0;
}

core::Task<bool> AgentSession::send_frame_when_room(Frame f) {
    if (room_) {
        for (;;) {
            const std::uint64_t written = *room_->written.borrow_and_update();
            if (room_->queued->load() - written <= kFrameRoom) break;
            auto changed = room_->written.changed();
            // The writer has ended: the send below fails and says so.
            if (!co_await std::move(changed)) break;
        }
    }
    co_return send_frame(std::move(f));
}

core::Task<> AgentSession::wait_client_gone() {
    while (!*gone_.borrow()) {
        auto changed = gone_.changed();
        const bool more = co_await std::move(changed);
        if (!more) break;
    }
}

namespace {

void write_frame_once(int fd, const Frame& f) { (void)platform::write_all(fd, encode_frame(f)); }

// Writes the pieces in order without joining them (no SIGPIPE from a peer
// that left: it reads as a failed write).
bool send_pieces(int fd, std::array<std::string_view, 3> pieces) {
    std::size_t first = 0;
    while (first < pieces.size()) {
        std::array<iovec, 3> iov{};
        std::size_t count = 0;
        for (std::size_t i = first; i < pieces.size(); ++i)
            iov[count++] = iovec{const_cast<char*>(pieces[i].data()), pieces[i].size()};
        msghdr msg{};
        msg.msg_iov = iov.data();
        msg.msg_iovlen = count;
        ssize_t n = ::sendmsg(fd, &msg, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        for (auto left = static_cast<std::size_t>(n); first < pieces.size(); ++first) {
            if (left < pieces[first].size()) {
                pieces[first].remove_prefix(left);
                break;
            }
            left -= pieces[first].size();
        }
    }
    return true;
}

// Output and data frames go out as their pieces: joining them into one line
// first copied every byte of bulk output once more.
bool write_frame(int fd, const Frame& f) {
    if (auto pieces = bulk_frame_pieces(f)) return send_pieces(fd, {pieces->head, pieces->body, pieces->tail});
    return platform::write_all(fd, encode_frame(f));
}

void pump_frames(int fd, core::Receiver<Frame>& frames, core::Watch<std::uint64_t>& written) {
    std::uint64_t total = 0;
    while (auto f = frames.recv_blocking()) {
        if (!write_frame(fd, *f)) break;
        if (const auto w = frame_weight(*f)) written.set(total += w);
        if (is_terminal(*f)) break;
    }
    frames.close();
    // Senders waiting for room learn that the writer is gone.
    { auto done = std::move(written); }
}

void pump_client_frames(LineReader& reader, const core::Sender<ClientFrame>& client, const core::Sender<Frame>& frames,
                        core::Watch<bool>& gone, ClientRoom& room) {
    std::string line;
    for (;;) {
        const auto status = reader.read_line(line);
        if (status == LineReader::Status::TooLong) {
            // A peer that floods us is answered once and dropped.
            frames.send(error_frame(ErrorCode::Usage, std::string(kTooLargeMessage)));
            break;
        }
        if (status != LineReader::Status::Line) break;
        if (!line.empty() && line.back() == '\n') line.pop_back();
        auto f = read_client_frame(line);
        if (!f) break;
        const auto weight = client_frame_weight(*f);
        client.send(std::move(*f));
        if (!room.hand_on(weight)) break;
    }
    gone.set(true);
}

}  // namespace

// Each connection has a thread of its own with blocking reads, a writer
// thread and a reader thread, and runs the handling's task to its end there:
// a socket read that waits never holds a write, and nothing waits on the
// runtime's workers.
void serve_agent_connection(int raw_fd, AgentRequestHandler& handler) {
    platform::Fd fd(raw_fd);
    auto peer = platform::peer_credentials(fd.get());
    if (!peer || peer->uid != ::geteuid()) {
        write_frame_once(fd.get(), error_frame(ErrorCode::Denied, std::string(kDeniedMessage)));
        return;
    }
    // Room for a whole bulk frame in the socket: the writer and the console's
    // reader then wake each other once per frame, not once per 200 KiB.
    const int send_buffer = 1 << 20;
    (void)::setsockopt(fd.get(), SOL_SOCKET, SO_SNDBUF, &send_buffer, sizeof send_buffer);
    auto reader = std::make_unique<LineReader>(fd.get(), kMaxLineBytes);
    std::string line;
    const auto status = reader->read_line(line);
    if (status == LineReader::Status::End || status == LineReader::Status::Failed) return;
    if (status == LineReader::Status::TooLong) {
        write_frame_once(fd.get(), error_frame(ErrorCode::Usage, std::string(kTooLargeMessage)));
        return;
    }
    if (!line.empty() && line.back() == '\n') line.pop_back();
    auto request = read_request(line);
    if (!request) {
        write_frame_once(fd.get(), error_frame(ErrorCode::Usage, not_understood_message(request.error().message())));
        return;
    }
    if (request->v != kProtocolVersion) {
        write_frame_once(fd.get(), error_frame(ErrorCode::Usage, version_message(request->v)));
        return;
    }

    auto [frame_tx, frame_rx] = core::channel<Frame>();
    auto [client_tx, client_rx] = core::channel<ClientFrame>();
    auto [gone, gone_rx] = core::watch<bool>(false);
    auto [written, written_rx] = core::watch<std::uint64_t>(0);
    FrameRoom room{std::make_shared<std::atomic<std::uint64_t>>(0), std::move(written_rx)};

    std::thread writer([fd = fd.get(), rx = std::move(frame_rx), w = std::move(written)]() mutable {
        pump_frames(fd, rx, w);
    });
    auto client_room = std::make_shared<ClientRoom>();
    std::thread reader_thread([&reader, tx = std::move(client_tx), frames = frame_tx, g = std::move(gone),
                               client_room]() mutable { pump_client_frames(*reader, tx, frames, g, *client_room); });

    {
        AgentSession session(frame_tx, std::move(client_rx), gone_rx, std::move(room), client_room);
        core::block_on(handler.handle(std::move(*request), std::move(session)));
    }
    client_room->close();
    frame_tx.send(frame::Exit{0});
    { auto drop = std::move(frame_tx); }
    writer.join();
    // The reader may still hold a frame sender; ending the stream stops it.
    ::shutdown(fd.get(), SHUT_RDWR);
    reader_thread.join();
}

AgentServer::~AgentServer() {
    if (listener_) listener_->shutdown();
    if (accept_thread_.joinable()) accept_thread_.join();
}

Result<AgentServer> start_agent_server(const std::string& pipe_name, std::shared_ptr<AgentRequestHandler> handler) {
    auto bound = platform::AgentListener::bind(pipe_name);
    if (!bound) return std::move(bound).error();
    AgentServer server;
    server.pipe_name_ = pipe_name;
    server.listener_ = std::make_shared<platform::AgentListener>(std::move(*bound));
    server.accept_thread_ = std::thread([listener = server.listener_, handler = std::move(handler)] {
        for (;;) {
            auto conn = listener->accept();
            if (!conn) return;
            // The connection thread owns the descriptor from here.
            const int fd = conn->release();
            std::thread([fd, handler] { serve_agent_connection(fd, *handler); }).detach();
        }
    });
    return server;
}

}  // namespace kelmo::agent
