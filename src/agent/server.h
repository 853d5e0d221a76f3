#pragma once
// The desktop program's end of the agent link: serves the agent socket to
// processes of the same user, reads one request per connection, refuses what
// it cannot take and hands the rest to the request handling with a session.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "agent/proto.h"
#include "core/channel.h"
#include "core/result.h"
#include "core/task.h"
#include "core/watch.h"

namespace kelmo::platform {
class AgentListener;
}

namespace kelmo::agent {

// The payload bytes of an output or data frame (0 for the others): what a
// slow reader can make pile up.
std::uint64_t frame_weight(const Frame& f);

// How many payload bytes may wait for the writer before a bulk sender waits.
inline constexpr std::uint64_t kFrameRoom = 4u << 20;

// How many bytes of client frames may wait for the request handling before
// the reader stops taking more from the socket.
inline constexpr std::uint64_t kClientRoom = 4u << 20;
class ClientRoom;
class FrameTexts;

// The writer's count of the payload bytes written; it ends with the writer.
struct FrameRoom {
    std::shared_ptr<std::atomic<std::uint64_t>> queued = std::make_shared<std::atomic<std::uint64_t>>(0);
    core::WatchReceiver<std::uint64_t> written;
    // The texts of encoded data frames the writer has sent, given back.
    std::shared_ptr<FrameTexts> texts{};
};

// What the request handling gets for one request.
class AgentSession {
public:
    AgentSession(core::Sender<Frame> frames, core::Receiver<ClientFrame> client, core::WatchReceiver<bool> gone,
                 std::optional<FrameRoom> room = std::nullopt, std::shared_ptr<ClientRoom> client_room = nullptr)
        : frames_(std::move(frames)),
          client_(std::move(client)),
          gone_(std::move(gone)),
          room_(std::move(room)),
          client_room_(std::move(client_room)) {}

    // False, and the frame is dropped, once the writer has stopped (the client
    // went away, a write failed or a terminal frame was written).
    bool send_frame(Frame f) const {
        if (room_) room_->queued->fetch_add(frame_weight(f));
        return frames_.send(std::move(f));
    }
    // The same for bulk output: first waits while more than kFrameRoom payload
    // bytes wait for the writer, so a slow reader holds the sender back
    // instead of growing the queue. Frames keep their order.
    core::Task<bool> send_frame_when_room(Frame f);
    // A text for the next encoded data frame (one the writer has sent, or a
    // new one): its size and bytes are left as they were, to be overwritten.
    std::string take_frame_text() const;
    // The next client frame; none once the client's stream has ended.
    core::Task<std::optional<ClientFrame>> next_client_frame();
    // Hands a client data frame's text back once it was used: the reader
    // reads a later frame's line into its memory.
    void give_back_client_text(std::string text) const;
    // Completes once the client's stream has ended. The task holds its own copy of the watch, so a
    // side task waiting on it may outlive this session (a stopped task runs on to its next suspension).
    core::Task<> wait_client_gone() const;
    bool client_gone() const { return *gone_.borrow(); }

private:
    core::Sender<Frame> frames_;
    core::Receiver<ClientFrame> client_;
    core::WatchReceiver<bool> gone_;
    std::optional<FrameRoom> room_;
    std::shared_ptr<ClientRoom> client_room_;
};

class AgentRequestHandler {
public:
    virtual ~AgentRequestHandler() = default;
    // Runs one request to its end; it should end with an exit or error frame
    // (an exit 0 is sent for it otherwise).
    virtual core::Task<> handle(Request request, AgentSession session) = 0;
};

struct AgentServerOptions;

class AgentServer {
public:
    AgentServer(AgentServer&&) noexcept = default;
    AgentServer& operator=(AgentServer&&) noexcept = default;
    // Stops accepting; connections being served run on to their end.
    ~AgentServer();
    const std::string& pipe_name() const { return pipe_name_; }

private:
    friend Result<AgentServer> start_agent_server(const std::string&, std::shared_ptr<AgentRequestHandler>,
                                                 AgentServerOptions);
    AgentServer() = default;
    std::string pipe_name_;
    std::shared_ptr<platform::AgentListener> listener_;
    std::thread accept_thread_;
};

// At most this many connections are served at once; the next one is
// answered "unavailable" (kBusyMessage), and what it still sends is read
// and dropped until it closes or goes quiet (RefusedConnections).
inline constexpr int kMaxAgentConnections = 32;
// Every connection reads a request line up to this size at once; a longer
// one waits until fewer than kLargeRequestTurns others are being read or
// handled, so that a flood of long lines costs a few lines' memory and not
// one each (about kMaxAgentConnections small lines and kLargeRequestTurns
// long ones). One that gets no turn within kLargeLineWait is answered
// "unavailable" (kLargeBusyMessage) and closed.
inline constexpr std::size_t kSmallRequestLine = 1u << 20;
inline constexpr int kLargeRequestTurns = 2;
inline constexpr std::chrono::milliseconds kLargeLineWait{30'000};
// A connection's request line must arrive within this time (a long line's
// wait for its turn not counted); one that sends none, or stops halfway, is
// closed without an answer. The console writes its line as soon as it has
// connected, and idle connections would otherwise hold every place.
inline constexpr std::chrono::milliseconds kRequestLineWait{5'000};
// A client frame line may be this long, its line feed included: the console
// sends at most 262,144 bytes of content (about 350 KiB of line) per frame.
inline constexpr std::size_t kMaxClientFrameLine = 1u << 20;

inline constexpr std::string_view kBusyMessage =
    "Kelmo is already serving as many requests as it takes at once; try again when one has ended.";

inline constexpr std::string_view kLargeBusyMessage =
    "Kelmo is already serving as many large requests as it takes at once; try again when one has ended.";

struct AgentServerOptions {
    std::chrono::milliseconds large_line_wait = kLargeLineWait;
    std::chrono::milliseconds request_line_wait = kRequestLineWait;
};

// Binds the socket and starts accepting; returns at once.
Result<AgentServer> start_agent_server(const std::string& pipe_name, std::shared_ptr<AgentRequestHandler> handler,
                                      AgentServerOptions options = {});

// Serves one accepted connection to its end (exposed for tests of a single
// connection). Nothing it meets, an exception of the handling included,
// leaves it other than by its end.
void serve_agent_connection(int fd, AgentRequestHandler& handler);

}  // namespace kelmo::agent
