#pragma once
// Local connections carried to a pod's port, as kubectl carries them: each
// one rides a stream pair of the forward's one SPDY session with that pod,
// which is opened when the first connection needs it and again only once
// it ended, broke, its pod was made anew under its name or the forward
// moved to another pod; where the server has
// no such session, each connection gets a WebSocket stream of its own. The
// pod forwards and the .kelmo forwards both relay this way; each keeps its
// own choice of pod and what it reports. Private to kube/forward.
//
// The stream pairs are a deliberate departure from opening one WebSocket
// port-forward (v4.channel.k8s.io) per connection, kept for the speed asked
// of forwards (new connections at least as fast as kubectl's, which carries
// them the same way): a new connection then costs a read of its pod and a
// stream pair in a session already open instead of a TLS connection and an
// upgrade through the API server, and a burst of connections (a browser's,
// a benchmark's) shares one. The outcomes of a connection's own open stay:
// the pod read first makes a connection reach the pod that has the name
// now, a pod that is gone fails the open with the server's answer before a
// byte is sent (and the retry resolves the target again); as the client's
// bytes wait until the server took the pair (the answer to a ping sent
// after its streams: a server that handles frames in order refuses a pair
// before it), one whose pod goes after that read fails with none of them
// sent, and the retry carries them whole. Where a server connects the pod's
// port only after that answer (a kubelet may), a refusal after it still
// closes the connection, as its bytes may have reached the pod. Two
// outcomes differ, as the read is a request an open of its own does not
// make: a read that fails twice in a row (a 500, say) closes a connection
// its open might have served, and a user who may list pods but not get one
// cannot forward over the session. Servers
// without the session get the WebSocket streams, with the relay rules
// unchanged: each direction ends on its own, a local end of stream ends the
// pod side's input, and the pod's answer still reaches the client.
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
#include "core/result.h"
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
// come while it opens wait for that one opening, and share its outcome.
// A session reaches the pod that had the name at its upgrade, while a
// port-forward of the connection's own would reach the one that has it
// now: so each connection first reads its pod, and rides the session only
// while the pod is the one it was opened to (same uid). A pod made anew
// under its name gets a new session; a pod that is gone fails the
// connection's open with the server's answer, before any byte of it is
// sent, and the forward resolves its target again.
class SessionSlot {
public:
    struct Lookup {
        std::shared_ptr<detail::SpdySession> session;
        // The pod could not be read (gone, say), or the upgrade got no
        // answer (refused or reset connection, TLS, time limit): why. That
        // says nothing of whether the server speaks the session, so the
        // forward keeps to sessions.
        std::optional<Error> failure;
    };
    // The session for `pod`; neither a session nor a failure when the
    // server speaks no SPDY session (it answered this upgrade, or an earlier
    // one, with a refusal and WebSocket streams worked) or the slot was
    // closed.
    core::Task<Lookup> get(std::shared_ptr<KubeClient> client, std::string ns, std::string pod);
    bool disabled();
    // A pair of it failed before its pod answered: the pod it was opened for
    // may be gone, or made anew under the same name, so the next pair goes
    // over a new session (this one ends with its last pair).
    void retire(const std::shared_ptr<detail::SpdySession>& session);
    // WebSocket streams worked where the server refused the session.
    void disable();
    // Ends the session and every pair in it; no new one opens.
    void close();

private:
    // What an opening gave the connections that waited for it.
    struct Opened {
        bool session = false;
        std::optional<Error> failure;
    };
    std::mutex mu_;
    bool off_ = false, closed_ = false, opening_ = false;
    std::shared_ptr<detail::SpdySession> current_;
    std::string current_uid_;  // of current_'s pod, read before its upgrade
    std::vector<core::OneshotSender<Opened>> waiters_;
};

struct StartedPair {
    std::shared_ptr<detail::SpdySession> session;
    std::shared_ptr<detail::SpdyPair> pair;
    // No pair, and why, though the server may well speak the session: the
    // pod could not be read, the
    // upgrade got no answer, or each session opened for it ended before the
    // pair could start (cut at its upgrade, say). The connection then fails
    // as an open that failed; it gets no WebSocket stream of its own and the
    // forward keeps to its sessions.
    std::optional<Error> failure;
};

// A stream pair for `port` in the slot's session with `pod`; none (and no
// failure) when the server has no session.
core::Task<StartedPair> start_pair(SessionSlot& slot, std::shared_ptr<KubeClient> client, const std::string& ns,
                                   const std::string& pod, std::uint16_t port);

class PairUpload;

// One local connection over stream pairs: the first, and a second one when
// the first failed before its pod answered and none of the client's bytes
// went out (they wait until the server took the pair).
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
// both sides ended (or the stop, when there is one). The client's end of
// stream ends the pod side's input where the stream can say so
// (PortForwardStream::close_send); the pod side's end shuts the client's
// receiving side.
core::Task<void> relay_stream(std::shared_ptr<detail::TcpConn> conn, std::shared_ptr<PortForwardStream> stream,
                              RelayCounters counters, std::shared_ptr<ForwardStop> stop);

}  // namespace kelmo::kube
