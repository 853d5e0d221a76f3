#pragma once
// WebSocket client sockets, opened through HttpClient::open_websocket.
//
// Handlers run on a runtime worker. Sends may be issued at any time (they are
// queued in order); one receive at a time. Dropping the socket closes the
// connection without a closing handshake; close() performs one.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/channel.h"
#include "core/result.h"
#include "core/task.h"
#include "net/http_types.h"

namespace kelmo::net {

namespace detail {
class WebSocketState;
}

struct WebSocketOptions {
    WebSocketOptions() = default;
    explicit WebSocketOptions(std::vector<std::string> offered) : subprotocols(std::move(offered)) {}

    // Offered in order in Sec-WebSocket-Protocol.
    std::vector<std::string> subprotocols;
    std::size_t max_message_size = 64 * 1024 * 1024;
    // For a stream that carries bulk data one way (a forward): once it has
    // carried 1 MiB its socket is read ahead of TLS on another strand. A
    // stream whose reader hands on each message at once (exec) is faster
    // without the extra hand-off.
    bool read_ahead = false;
};

struct WsMessage {
    WsMessage() = default;
    WsMessage(bool is_binary, std::string bytes) : binary(is_binary), data(std::move(bytes)) {}

    bool binary = true;
    std::string data;

    friend bool operator==(const WsMessage&, const WsMessage&) = default;
};

struct WsClose {
    int code = 0;
    std::string reason;
};

class WebSocket {
public:
    WebSocket() = default;
    explicit WebSocket(std::shared_ptr<detail::WebSocketState> state);
    WebSocket(WebSocket&&) noexcept = default;
    WebSocket& operator=(WebSocket&&) noexcept;
    ~WebSocket();

    // The subprotocol the server chose, empty when none.
    const std::string& subprotocol() const;

    void send(WsMessage message, std::function<void(Status)> done);
    // Sends the first `length` bytes of `buffer` as one binary message and
    // gives the buffer back, whole, to `done`: a bulk sender reads its next
    // piece into it rather than into a fresh allocation.
    void send_part(std::string buffer, std::size_t length, std::function<void(Status, std::string)> done);
    // The next message; none once the peer has closed (see close_info()).
    void receive(std::function<void(Result<std::optional<WsMessage>>)> done);
    // Sends a close frame and waits for the peer's.
    void close(int code, std::string reason, std::function<void(Status)> done);
    // What the peer's close frame said, once one has been received.
    std::optional<WsClose> close_info() const;
    // Drops the connection at once, without a close frame: a read or write
    // going on or to come fails. For a socket already known to be broken.
    void abort();

    // Task forms; the socket must outlive the await.
    core::Task<Status> send(WsMessage message);
    core::Task<Result<std::optional<WsMessage>>> next();
    core::Task<Status> close(int code, std::string reason);

    // Every message read ahead and not yet taken, at least one (it waits
    // for one); empty once the peer has closed (see close_info()); an error
    // after the messages before it. The first call starts one reader that
    // reads ahead while fewer than `read_ahead` bytes wait to be taken, so
    // the network and the consumer overlap while a slow consumer still holds
    // the peer back through TCP. With `wake_at`, a waiting consumer is woken
    // only once that many bytes wait, the socket has nothing more to read
    // at that moment, or the reader pauses or ends: bulk streams then cost
    // one wake-up per batch rather than one per message. Use either this or
    // the forms above/below.
    core::Task<Result<std::vector<WsMessage>>> next_batch(std::size_t read_ahead = 1u << 20, std::size_t wake_at = 0);

    // Starts one reader that feeds every message into a channel (a failure
    // is the last item; the channel closes after the peer's close). Sending
    // goes on as before. Closing or dropping the receiver closes the socket.
    // Use either this or receive/next, not both.
    core::Receiver<Result<WsMessage>> messages();

    Status send_sync(WsMessage message);
    Result<std::optional<WsMessage>> receive_sync();
    Status close_sync(int code = 1000, std::string reason = {});

    // For next_batch's reader: each message it reads while none waits to be
    // taken is first offered to `hook`, on executor(), in the socket's own
    // buffer: none means the hook dealt with it, else the bytes to queue in
    // its place. A consumer whose work needs no wait (a write another socket
    // takes at once) then costs no copy and no wake-up per message. Set it
    // before the first next_batch.
    void set_direct_hook(std::function<std::optional<std::string>(std::string_view)> hook);
    // The socket's own strand, where its reader runs: a task that consumes
    // its messages there is woken without a hand-off to another thread.
    std::shared_ptr<core::Executor> executor() const;

    explicit operator bool() const { return state_ != nullptr; }

private:
    std::shared_ptr<detail::WebSocketState> state_;
};

struct WebSocketUpgrade {
    // The server's answer to the upgrade request; for a refusal (any status
    // but 101) it carries the body too.
    Response response;
    WebSocket socket;

    bool accepted() const { return static_cast<bool>(socket); }
};

}  // namespace kelmo::net
