#include "agent/server.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <condition_variable>
#include <mutex>
#include <new>
#include <semaphore>
#include <string_view>
#include <vector>

#include "agent/line_reader.h"
#include "agent/refused_connections.h"
#include "core/free_memory.h"
#include "platform/agent_socket.h"

namespace kelmo::agent {

// Texts given back for reuse, at most N kept; any thread.
template <std::size_t N>
class SpareTexts {
public:
    std::string take() {
        std::lock_guard lock(mutex_);
        if (texts_.empty()) return {};
        std::string s = std::move(texts_.back());
        texts_.pop_back();
        return s;
    }
    void give(std::string s) {
        std::lock_guard lock(mutex_);
        if (texts_.size() < N) texts_.push_back(std::move(s));
    }

private:
    std::mutex mutex_;
    std::vector<std::string> texts_;
};

// Client frames queued for the handling, counted by their payload and a
// share for the frame itself; the reader waits while the count is past
// kClientRoom, so a client's stream waits in the socket, not in memory.
class ClientRoom {
public:
    static std::int64_t weight(const ClientFrame& f) {
        const auto* data = std::get_if<client_frame::Data>(&f);
        return 64 + (data ? static_cast<std::int64_t>(data->b64.size()) : 0);
    }
    void add(std::int64_t bytes) {
        std::lock_guard lock(mutex_);
        queued_ += bytes;
    }
    void take(std::int64_t bytes) {
        {
            std::lock_guard lock(mutex_);
            queued_ -= bytes;
        }
        changed_.notify_all();
    }
    // Texts of client data frames the handling is done with, for the reader's
    // next lines: a fresh block of a frame's size, written cold, cost several
    // times the copy it saves.
    std::string take_text() { return texts_.take(); }
    void give_text(std::string s) { texts_.give(std::move(s)); }
    // The handling has ended: a waiting reader stops.
    void close() {
        {
            std::lock_guard lock(mutex_);
            closed_ = true;
        }
        changed_.notify_all();
    }
    // Waits for room; false once the room was closed or `gone` says the
    // client left (it is asked every 100 ms while the reader waits).
    template <class Gone>
    bool wait(Gone&& gone) {
        std::unique_lock lock(mutex_);
        while (!closed_ && queued_ > static_cast<std::int64_t>(kClientRoom)) {
            changed_.wait_for(lock, std::chrono::milliseconds(100));
            if (gone()) return false;
        }
        return !closed_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::int64_t queued_ = 0;
    bool closed_ = false;
    SpareTexts<4> texts_;
};

// The texts of encoded data frames, back from the writer for the next frames:
// a fresh text of a frame's size, filled with zeros and then written cold,
// cost several times its encoding. About what may wait for the writer
// (kFrameRoom) and one frame more are kept.
class FrameTexts : public SpareTexts<16> {};

std::string AgentSession::take_frame_text() const {
    if (!room_ || !room_->texts) return {};
    return room_->texts->take();
}

void AgentSession::give_back_client_text(std::string text) const {
    if (client_room_) client_room_->give_text(std::move(text));
}

core::Task<std::optional<ClientFrame>> AgentSession::next_client_frame() {
    auto next = client_.recv();
    auto frame = co_await std::move(next);
    if (frame && client_room_) client_room_->take(ClientRoom::weight(*frame));
    co_return frame;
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

namespace {

core::Task<> wait_until_gone(core::WatchReceiver<bool> gone) {
    while (!*gone.borrow()) {
        auto changed = gone.changed();
        const bool more = co_await std::move(changed);
        if (!more) break;
    }
}

}  // namespace

core::Task<> AgentSession::wait_client_gone() const { return wait_until_gone(gone_); }

namespace {

void write_frame_once(int fd, const Frame& f) { (void)platform::write_all(fd, encode_frame(f)); }

// An answer before the request was read whole: what the client still sends is read out, so that it reads
// the answer rather than a broken pipe; a client that goes quiet is closed soon, as it holds a place.
void answer_early(int fd, const Frame& f) {
    answer_and_read_out(fd, encode_frame(f), RefusedConnections::kPatience, RefusedConnections::kQuiet);
}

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

void pump_frames(int fd, core::Receiver<Frame>& frames, core::Watch<std::uint64_t>& written, FrameTexts& texts) {
    std::uint64_t total = 0;
    try {
        while (auto f = frames.recv_blocking()) {
            if (!write_frame(fd, *f)) break;
            if (const auto w = frame_weight(*f)) written.set(total += w);
            if (is_terminal(*f)) break;
            if (auto* data = std::get_if<frame::Data>(&*f); data && data->encoded) texts.give(std::move(data->b64));
        }
    } catch (...) {
        // No memory to write a frame with: the writer stops as for a failed write.
    }
    frames.close();
    // Senders waiting for room learn that the writer is gone.
    { auto done = std::move(written); }
}

// Whether the client closed its end (a half close is no leaving: its stream
// may still be on its way).
bool client_hung_up(int fd) {
    pollfd p{fd, POLLIN, 0};
    return ::poll(&p, 1, 0) > 0 && (p.revents & (POLLHUP | POLLERR));
}

void pump_client_frames(int fd, LineReader& reader, const core::Sender<ClientFrame>& client,
                        const core::Sender<Frame>& frames, ClientRoom& room, core::Watch<bool>& gone) {
    try {
        reader.set_max(kMaxClientFrameLine);
        std::string line;
        while (room.wait([fd] { return client_hung_up(fd); })) {
            // A data line's text is read into a text the handling gave back, where it stays.
            const bool data = reader.next_starts_with(kDataLineHead);
            if (data)
                if (std::string kept = room.take_text(); kept.capacity() > line.capacity()) line = std::move(kept);
            const auto status = data ? reader.read_line_after(kDataLineHead, line) : reader.read_line(line);
            if (status == LineReader::Status::TooLong) {
                // A peer that floods us is answered once and dropped.
                frames.send(error_frame(ErrorCode::Usage, std::string(kTooLargeMessage)));
                break;
            }
            if (status != LineReader::Status::Line) break;
            const std::size_t room_for_next = line.capacity();
            if (!data && !line.empty() && line.back() == '\n') line.pop_back();
            auto f = data ? take_client_data_rest(line) : take_client_frame(line);
            if (!f) break;
            // The next frame's line in one block, as the last one had (a data line's room comes back instead).
            if (!data) line.reserve(room_for_next);
            const auto weight = ClientRoom::weight(*f);
            room.add(weight);
            if (!client.send(std::move(*f))) room.take(weight);
        }
    } catch (...) {
        // Out of memory for a frame: the stream ends here, as for a bad frame.
    }
    gone.set(true);
}

// The connections being served and the turns of the long request lines,
// shared by the accept loop and every connection.
struct ServeLimits {
    std::atomic<int> connections{0};
    std::counting_semaphore<kLargeRequestTurns> large_lines{kLargeRequestTurns};
    std::chrono::milliseconds large_line_wait = kLargeLineWait;
    std::chrono::milliseconds request_line_wait = kRequestLineWait;
};

// A turn of the long lines, held from the line's reading to the end of its
// handling: the request keeps the line's payload (a manifest, standard
// input) all that time, so a turn given back after the reading bounded only
// the reading, and a flood held one payload per connection.
class LargeLineTurn {
public:
    // Waits for a turn while the client is there; false when none came in
    // time or the client left.
    bool take(ServeLimits& limits, int fd) {
        const auto until = std::chrono::steady_clock::now() + limits.large_line_wait;
        for (;;) {
            if (limits.large_lines.try_acquire_for(std::chrono::milliseconds(100))) {
                limits_ = &limits;
                return true;
            }
            if (client_hung_up(fd) || std::chrono::steady_clock::now() >= until) return false;
        }
    }
    LargeLineTurn() = default;
    LargeLineTurn(const LargeLineTurn&) = delete;
    LargeLineTurn& operator=(const LargeLineTurn&) = delete;
    ~LargeLineTurn() {
        if (!limits_) return;
        // The line and its payload have been freed by now; the allocator
        // keeps such blocks in the connection thread's arena for good unless
        // told to give them back.
        core::return_free_memory();
        limits_->large_lines.release();
    }

private:
    ServeLimits* limits_ = nullptr;
};

std::string failure_text(const std::exception* e) {
    if (!e || dynamic_cast<const std::bad_alloc*>(e)) return "Kelmo ran out of memory for this request.";
    return "Kelmo could not finish the request: " + std::string(e->what());
}

// Reads the request line: every connection up to kSmallRequestLine, a
// longer line only in a turn, which `turn` then holds. None when the
// connection was answered or ended here.
std::optional<Request> read_request_line(int fd, LineReader& reader, ServeLimits& limits, LargeLineTurn& turn) {
    std::string line;
    reader.set_max(kSmallRequestLine);
    reader.set_deadline(std::chrono::steady_clock::now() + limits.request_line_wait);
    auto status = reader.read_line(line);
    if (status == LineReader::Status::TooLong) {
        if (!turn.take(limits, fd)) {
            answer_early(fd, error_frame(ErrorCode::Unavailable, std::string(kLargeBusyMessage)));
            return std::nullopt;
        }
        // One block of the whole cap, which the allocator maps on its own and
        // gives back whole: grown by doubling, a line's blocks would stay in
        // each connection thread's heap after it ended.
        line.reserve(kMaxLineBytes);
        reader.set_max(kMaxLineBytes);
        reader.set_deadline(std::chrono::steady_clock::now() + limits.request_line_wait);
        status = reader.continue_line(line);
    }
    if (status == LineReader::Status::End || status == LineReader::Status::Failed) return std::nullopt;
    // The client stream after it has no time bound: a request may run for hours.
    reader.set_deadline(std::nullopt);
    if (status == LineReader::Status::TooLong) {
        answer_early(fd, error_frame(ErrorCode::Usage, std::string(kTooLargeMessage)));
        return std::nullopt;
    }
    if (!line.empty() && line.back() == '\n') line.pop_back();
    auto request = read_request(line);
    if (!request) {
        answer_early(fd, error_frame(ErrorCode::Usage, not_understood_message(request.error().message())));
        return std::nullopt;
    }
    if (request->v != kProtocolVersion) {
        answer_early(fd, error_frame(ErrorCode::Usage, version_message(request->v)));
        return std::nullopt;
    }
    return std::move(*request);
}

void serve_request(int fd, std::unique_ptr<LineReader> reader, Request request, AgentRequestHandler& handler) {
    auto [frame_tx, frame_rx] = core::channel<Frame>();
    auto [client_tx, client_rx] = core::channel<ClientFrame>();
    auto [gone, gone_rx] = core::watch<bool>(false);
    auto [written, written_rx] = core::watch<std::uint64_t>(0);
    auto texts = std::make_shared<FrameTexts>();
    FrameRoom room{std::make_shared<std::atomic<std::uint64_t>>(0), std::move(written_rx), texts};
    auto client_room = std::make_shared<ClientRoom>();

    // Nothing runs yet when this fails; the caller answers.
    std::thread writer([fd, rx = std::move(frame_rx), w = std::move(written), texts]() mutable {
        pump_frames(fd, rx, w, *texts);
    });
    std::thread reader_thread;
    try {
        reader_thread = std::thread([fd, &reader, tx = std::move(client_tx), frames = frame_tx, client_room,
                                     g = std::move(gone)]() mutable {
            pump_client_frames(fd, *reader, tx, frames, *client_room, g);
        });
        AgentSession session(frame_tx, std::move(client_rx), gone_rx, std::move(room), client_room);
        core::block_on(handler.handle(std::move(request), std::move(session)));
        frame_tx.send(frame::Exit{0});
    } catch (const std::exception& e) {
        // A handling that threw (out of memory, say) fails its request alone.
        try {
            frame_tx.send(error_frame(ErrorCode::Failed, failure_text(&e)));
        } catch (...) {
        }
    } catch (...) {
        try {
            frame_tx.send(error_frame(ErrorCode::Failed, failure_text(nullptr)));
        } catch (...) {
        }
    }
    { auto drop = std::move(frame_tx); }
    writer.join();
    // The reader may still hold a frame sender; ending the stream stops it.
    ::shutdown(fd, SHUT_RDWR);
    client_room->close();
    if (reader_thread.joinable()) reader_thread.join();
}

void serve_connection(int raw_fd, AgentRequestHandler& handler, ServeLimits& limits) {
    platform::Fd fd(raw_fd);
    try {
        auto peer = platform::peer_credentials(fd.get());
        if (!peer || peer->uid != ::geteuid()) {
            answer_early(fd.get(), error_frame(ErrorCode::Denied, std::string(kDeniedMessage)));
            return;
        }
        // Room for a whole bulk frame in the socket: the writer and the console's
        // reader then wake each other once per frame, not once per 200 KiB.
        const int send_buffer = 1 << 20;
        (void)::setsockopt(fd.get(), SOL_SOCKET, SO_SNDBUF, &send_buffer, sizeof send_buffer);
        auto reader = std::make_unique<LineReader>(fd.get(), kMaxLineBytes);
        LargeLineTurn turn;  // given back after the request below is gone
        auto request = read_request_line(fd.get(), *reader, limits, turn);
        if (!request) return;
        serve_request(fd.get(), std::move(reader), std::move(*request), handler);
        request.reset();
    } catch (const std::exception& e) {
        // Before the handling or in starting its threads: nothing else runs.
        try {
            write_frame_once(fd.get(), error_frame(ErrorCode::Failed, failure_text(&e)));
        } catch (...) {
        }
    } catch (...) {
    }
}

// Answers a connection that is not served; `refused` reads out what it still sends.
void refuse_connection(platform::Fd fd, RefusedConnections& refused) {
    try {
        auto peer = platform::peer_credentials(fd.get());
        const bool denied = !peer || peer->uid != ::geteuid();
        const Frame answer = denied ? error_frame(ErrorCode::Denied, std::string(kDeniedMessage))
                                    : error_frame(ErrorCode::Unavailable, std::string(kBusyMessage));
        refused.answer(std::move(fd), encode_frame(answer));
    } catch (...) {
    }
}

}  // namespace

// Each connection has a thread of its own with blocking reads, a writer
// thread and a reader thread, and runs the handling's task to its end there:
// a socket read that waits never holds a write, and nothing waits on the
// runtime's workers.
void serve_agent_connection(int fd, AgentRequestHandler& handler) {
    ServeLimits limits;
    serve_connection(fd, handler, limits);
}

AgentServer::~AgentServer() {
    if (listener_) listener_->shutdown();
    if (accept_thread_.joinable()) accept_thread_.join();
}

Result<AgentServer> start_agent_server(const std::string& pipe_name, std::shared_ptr<AgentRequestHandler> handler,
                                      AgentServerOptions options) {
    auto bound = platform::AgentListener::bind(pipe_name);
    if (!bound) return std::move(bound).error();
    AgentServer server;
    server.pipe_name_ = pipe_name;
    server.listener_ = std::make_shared<platform::AgentListener>(std::move(*bound));
    auto limits = std::make_shared<ServeLimits>();
    limits->large_line_wait = options.large_line_wait;
    limits->request_line_wait = options.request_line_wait;
    server.accept_thread_ = std::thread([listener = server.listener_, handler = std::move(handler), limits] {
        RefusedConnections refused;
        for (;;) {
            auto conn = listener->accept();
            if (!conn) return;
            // More connections than this would cost threads and request
            // lines without bound.
            if (limits->connections.fetch_add(1) >= kMaxAgentConnections) {
                limits->connections.fetch_sub(1);
                refuse_connection(std::move(*conn), refused);
                continue;
            }
            try {
                // The connection thread owns the descriptor from here.
                const int fd = conn->get();
                std::thread([fd, handler, limits] {
                    serve_connection(fd, *handler, *limits);
                    limits->connections.fetch_sub(1);
                }).detach();
                (void)conn->release();
            } catch (...) {
                limits->connections.fetch_sub(1);
                refuse_connection(std::move(*conn), refused);
            }
        }
    });
    return server;
}

}  // namespace kelmo::agent
