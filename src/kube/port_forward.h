#pragma once
// Port forwarding to a pod over WebSocket (v5.channel.k8s.io, offered
// first, v4.channel.k8s.io or portforward.k8s.io; all frame the same way):
// the i-th port has data channel 2i and error channel 2i+1; every message
// starts with its channel byte, and the server opens each channel with a
// frame holding the port as u16 little-endian. Only the v5 form can end one
// direction (a close message: 255, then the channel); a server that speaks
// an older form is never told of the end of what we send.
//
//   auto fwd = co_await PortForwardStream::open(client, "shop", "web-1", {8080});
//   auto events = fwd->events();
//   co_await fwd->write(0, "GET / HTTP/1.0\r\n\r\n");
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/channel.h"
#include "core/result.h"
#include "core/task.h"

namespace kelmo::kube {

class KubeClient;

inline constexpr const char* kPortForwardProtocol = "portforward.k8s.io";
inline constexpr const char* kPortForwardChannelProtocol = "v4.channel.k8s.io";
inline constexpr const char* kPortForwardCloseProtocol = "v5.channel.k8s.io";

std::string port_forward_path(const std::string& ns, const std::string& pod, const std::vector<std::uint16_t>& ports);

// What an open that failed (here or in the SPDY session's) shows on a pod
// forward: the message of the Status the server refused the upgrade with,
// without its code, or the transport's own error.
inline constexpr const char* kPortForwardOpenFailed = "could not open the port forward";
std::string port_forward_failure_text(const Error& error);

struct PortForwardEvent {
    enum class Kind { Data, Error, Closed };
    Kind kind = Kind::Data;
    std::size_t port_index = 0;  // into the ports given to open
    // Data: bytes from the pod's port; Error: the server's text for that
    // port; Closed: why the stream ended (empty for a normal close).
    std::string data;
    // Data of the push form (events()): its room in the stream comes back
    // when the last copy of this is dropped.
    std::shared_ptr<const void> credit = nullptr;
};

class PortForwardStream {
public:
    // Opens the WebSocket; a refused upgrade gives the answer's Status text.
    static core::Task<Result<PortForwardStream>> open(std::shared_ptr<KubeClient> client, std::string ns, std::string pod,
                                                      std::vector<std::uint16_t> ports);
    PortForwardStream(PortForwardStream&&) noexcept;
    PortForwardStream& operator=(PortForwardStream&&) noexcept;
    // Dropping the stream stops its reader and closes the socket.
    ~PortForwardStream();

    const std::vector<std::uint16_t>& ports() const;
    // Everything in order; one Closed last. The one receiver: later calls
    // give a closed one. At most kStreamInFlight bytes of data wait ahead of
    // the consumer (their credits not yet dropped), beyond the socket's
    // small read-ahead.
    core::Receiver<PortForwardEvent> events();
    // Data bytes handed to events() whose credits are still held.
    std::size_t buffered() const;
    // The pull form, one message at a time (the server waits while we do):
    // none after the Closed event. Use either this or events(), not both.
    core::Task<std::optional<PortForwardEvent>> next();
    // The same for every event already read (the socket reads ahead, within a
    // bound, while the caller works): at least one; a Closed one is the last;
    // empty after it. Use one pull form only.
    core::Task<std::vector<PortForwardEvent>> next_batch();
    core::Task<Status> write(std::size_t port_index, std::string bytes);
    // Ends what we send on the port's data channel, as a socket's shutdown
    // of its sending side does: the pod's side reads its end while its
    // answer still comes. Only over v5.channel.k8s.io; otherwise nothing is
    // sent and the pod side goes on until it ends.
    void close_send(std::size_t port_index = 0);
    // The server took the form that can end one direction.
    bool can_close_send() const;
    // Queues bytes for the port without waiting (sends go out in order);
    // `done` runs on the socket's thread once this one is on the wire.
    void send(std::size_t port_index, std::string_view bytes, std::function<void(Status)> done);
    // Where the socket reads: a pull loop spawned there is woken on the
    // reader's own thread.
    std::shared_ptr<core::Executor> executor() const;
    // Data of the first port goes to `write_now` straight from the socket's
    // reader, on executor(), while no event waits to be pulled: it writes
    // what it can without waiting and gives the number of bytes written (0
    // when it cannot now). What it leaves comes through next_batch, before
    // anything later. Set before the first next_batch.
    void write_data_directly(std::function<std::size_t(std::string_view)> write_now);

private:
    struct State;
    explicit PortForwardStream(std::unique_ptr<State> state);
    std::unique_ptr<State> s_;
};

}  // namespace kelmo::kube
