#pragma once
// A pod's forwarded connections carried as kubectl carries them: one
// SPDY/3.1 session tunnelled in the WebSocket subprotocol
// "SPDY/3.1+portforward.k8s.io", and in it a stream pair for each
// connection (error, then data, with the headers streamtype, port and
// requestid). The upgrade reaches no pod; a pair connects the pod's port
// when it opens, so a new connection costs its two streams, not a TLS
// handshake and an upgrade. Private to kube/forward.
//
//   auto session = co_await SpdySession::open(client, "shop", "web-0");
//   auto pair = (*session)->start(8080);  // none once the session takes no more
//   pair->send(0, "GET / HTTP/1.0\r\n\r\n", done);
//   auto events = co_await pair->next_batch();  // Data, Error, then Closed
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/channel.h"
#include "core/executor.h"
#include "core/result.h"
#include "core/task.h"
#include "kube/port_forward.h"

namespace kelmo::kube {
class KubeClient;
}

namespace kelmo::kube::detail {

inline constexpr const char* kSpdyPortForwardProtocol = "SPDY/3.1+portforward.k8s.io";
// Why a pair ended when its session did, and the server gave no reason.
inline constexpr const char* kSpdySessionEnded = "the port-forward session ended";

class SpdyPair;

class SpdySession : public std::enable_shared_from_this<SpdySession> {
public:
    struct State;
    // Opens the WebSocket, offering only the session's subprotocol: a server
    // that does not speak it refuses the upgrade or chooses none (an error
    // either way). An upgrade that got no answer at all fails as
    // upgrade_unanswered tells.
    static core::Task<Result<std::shared_ptr<SpdySession>>> open(std::shared_ptr<KubeClient> client, std::string ns,
                                                                 std::string pod);
    explicit SpdySession(std::shared_ptr<State> state);
    SpdySession(const SpdySession&) = delete;
    SpdySession& operator=(const SpdySession&) = delete;
    // Closes the socket, which ends every pair still open.
    ~SpdySession();

    const std::string& pod() const;
    // A new stream pair for `port` (its streams are opened without waiting
    // for the replies), or none once the session takes no new streams: it
    // ended or broke, the server said it goes away, or, for as long as a
    // pair's client is behind, a new pair would wait with it (the server
    // holds no stream back alone).
    std::shared_ptr<SpdyPair> start(std::uint16_t port);
    bool takes_pairs() const;
    // Pairs started and not yet dropped.
    std::size_t live_pairs() const;
    void close();

private:
    friend class SpdyPair;
    std::shared_ptr<State> s_;
};

// Whether SpdySession::open failed before any answer to its upgrade (the
// connection, TLS or the time limit): no sign of what the server speaks.
bool upgrade_unanswered(const Error& error);

// One forwarded connection's streams. Dropping it resets them.
class SpdyPair {
public:
    struct State;
    SpdyPair(std::shared_ptr<SpdySession> session, std::shared_ptr<State> state, core::Receiver<PortForwardEvent> rx);
    SpdyPair(const SpdyPair&) = delete;
    SpdyPair& operator=(const SpdyPair&) = delete;
    ~SpdyPair();

    // As PortForwardStream's (one port, index 0): what the data stream
    // carried, the error stream's text as an Error, one Closed last (the
    // data stream's end, empty; a reset or the session's end, with why);
    // empty after it.
    core::Task<std::vector<PortForwardEvent>> next_batch();
    void send(std::size_t port_index, std::string_view bytes, std::function<void(Status)> done);
    // Sends a frame whose payload sits in `frame` after spdy::kHead bytes
    // left free at its start (they take the frame's head), `length` bytes
    // long with the head: no copy of the bytes. `done` gets the buffer back
    // whole, for the next read.
    void send_frame(std::string frame, std::size_t length, std::function<void(Status, std::string)> done);
    // Ends the data stream from this side (after everything sent before);
    // the pod's side goes on until it ends.
    void close_send();
    // Calls `accepted` once the server took the pair's streams: it answered
    // the ping sent right after them, and a refusal would have come first
    // (in kubelet's order the pod's port may still be connecting, so this
    // narrows, not closes, the time a refusal can follow). At once when it
    // already did; never for a pair refused, reset or ended first.
    void when_accepted(std::function<void()> accepted);
    // Refused, reset or ended before the server took it.
    bool refused() const;
    // A small piece of data that comes while none of this pair's waits to
    // be written goes to `write_now` from the session's reader at once;
    // what it leaves, and bulk data, comes through next_batch, in order.
    void write_data_directly(std::function<std::size_t(std::string_view)> write_now);

private:
    std::shared_ptr<SpdySession> session_;
    std::shared_ptr<State> s_;
    core::Receiver<PortForwardEvent> rx_;
    bool pulled_closed_ = false;
};

}  // namespace kelmo::kube::detail
