#pragma once
// Local connections carried to a pod's port, as kubectl carries them: each
// one rides a stream pair of the forward's one SPDY session with that pod,
// which is opened when the first connection needs it and again only once
// it ended, broke or the forward moved to another pod; where the server has
// no such session, each connection gets a WebSocket stream of its own. The
// pod forwards and the .kelmo forwards both relay this way; each keeps its
// own choice of pod and what it reports. Private to kube/forward.
//
//   SessionSlot slot;  // one per forward
//   auto started = co_await start_pair(slot, client, "shop", "web-0", 8080);
//   PairRelay relay(conn, counters, stop);
//   auto failure = co_await relay.ride(started.pair);  // the pair failed before the pod answered
//   conn->close();
//   co_await relay.finish();
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/channel.h"
#include "core/executor.h"
#include "core/oneshot.h"
#include "core/task.h"
#include "kube/forward/forward_stop.h"

namespace kelmo::kube {

class KubeClient;
class PortForwardStream;
namespace detail {
class SpdyPair;
class SpdySession;
class TcpConn;
}  // namespace detail

// Local reads for the pod (one message each). They are larger than a
// 32 KiB copy buffer for speed: a bulk upload costs a frame, a send and a
// wake-up per read, and at 256 KiB the tunnel keeps up with kubectl's.
inline constexpr std::size_t kPodRelayRead = 256 * 1024;

// Where a relay counts what it carried; either may be absent.
struct RelayCounters {
    std::shared_ptr<std::atomic<std::uint64_t>> to_pod;
    std::shared_ptr<std::atomic<std::uint64_t>> from_pod;
};

// The forward's one SPDY session, which every connection to the pod it
// points at shares (a stream pair each): opened when the first connection
// needs it, and again only once it ended, broke or the forward moved on to
// another pod (the old one then ends with its last pair). Connections that
// come while it opens wait for that one opening.
class SessionSlot {
public:
    // The session for `pod`; none when the server speaks no SPDY session
    // (this one failed to open, or an earlier one did and WebSocket streams
    // worked) or the slot was closed.
    core::Task<std::shared_ptr<detail::SpdySession>> get(std::shared_ptr<KubeClient> client, std::string ns,
                                                         std::string pod);
    bool disabled();
    // A pair of it failed before its pod answered: the pod it was opened for
    // may be gone, or made anew under the same name, so the next pair goes
    // over a new session (this one ends with its last pair).
    void retire(const std::shared_ptr<detail::SpdySession>& session);
    // WebSocket streams worked where the session did not.
    void disable();
    // Ends the session and every pair in it; no new one opens.
    void close();

private:
    std::mutex mu_;
    bool off_ = false, closed_ = false, opening_ = false;
    std::shared_ptr<detail::SpdySession> current_;
    std::vector<core::OneshotSender<bool>> waiters_;
};

struct StartedPair {
    std::shared_ptr<detail::SpdySession> session;
    std::shared_ptr<detail::SpdyPair> pair;
    // No pair, though the server took the session: each one opened for it
    // ended before the pair could start (cut at its upgrade, say). The
    // connection then fails as a pair that failed before its pod answered;
    // it is no sign that the server has no session, so it gets no WebSocket
    // stream of its own and the forward keeps to its sessions.
    bool ended = false;
};

// A stream pair for `port` in the slot's session with `pod`; none when there
// is no session, or (ended) when the sessions ended too soon.
core::Task<StartedPair> start_pair(SessionSlot& slot, std::shared_ptr<KubeClient> client, const std::string& ns,
                                   const std::string& pod, std::uint16_t port);

class PairUpload;

// One local connection over stream pairs: the first, and a second one when
// the first failed before its pod answered and the client sent nothing.
class PairRelay {
public:
    // stop: none for a connection that outlives its forward.
    PairRelay(std::shared_ptr<detail::TcpConn> conn, RelayCounters counters, std::shared_ptr<ForwardStop> stop);

    // Whether a second pair may take over: the client sent nothing and the
    // pod did not answer.
    bool may_move() const;
    // Rides `pair` until the connection is done (none) or the pair failed
    // before its pod answered (its text); the local connection stays as it
    // is then, for a second pair or for the caller to close.
    core::Task<std::optional<std::string>> ride(std::shared_ptr<detail::SpdyPair> pair);
    // Once the connection is closed: its copies end before its work does.
    core::Task<void> finish();

private:
    std::shared_ptr<detail::TcpConn> conn_;
    RelayCounters counters_;
    std::pair<core::Sender<int>, core::Receiver<int>> channel_;
    std::optional<StopSubscription> stop_;
    std::shared_ptr<PairUpload> upload_;
    core::JoinHandle<void> up_task_, down_task_;
    bool up_done_ = false;
};

// Relays one local connection over its own opened WebSocket stream until
// both sides ended (or the stop, when there is one). The stream cannot
// half-close: the client's end just stops that direction, and the pod side
// ends the connection when it closes.
core::Task<void> relay_stream(std::shared_ptr<detail::TcpConn> conn, std::shared_ptr<PortForwardStream> stream,
                              RelayCounters counters, std::shared_ptr<ForwardStop> stop);

}  // namespace kelmo::kube
