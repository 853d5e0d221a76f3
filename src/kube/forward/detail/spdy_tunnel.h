#pragma once
// A forwarded connection carried as kubectl carries it: SPDY/3.1 frames
// tunnelled in the WebSocket subprotocol "SPDY/3.1+portforward.k8s.io". The
// upgrade reaches no pod; the pod's port is connected only once start()
// opens the connection's stream pair (error, then data, with the headers
// streamtype, port and requestid). So a tunnel may be opened ahead of the
// local client without acting for it, and a new connection then costs its
// streams alone, with no upgrade on its path. One tunnel carries one
// connection: each keeps its own TCP flow, as with one WebSocket each.
// Private to kube/forward.
//
//   auto opened = co_await SpdyTunnel::open(client, "shop", "web-0");
//   opened->start(8080);
//   opened->send(0, "GET / HTTP/1.0\r\n\r\n", done);
//   auto events = co_await opened->next_batch();  // Data, Error, then Closed
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/executor.h"
#include "core/result.h"
#include "core/task.h"
#include "kube/port_forward.h"

namespace kelmo::kube {
class KubeClient;
}

namespace kelmo::kube::detail {

inline constexpr const char* kSpdyPortForwardProtocol = "SPDY/3.1+portforward.k8s.io";

class SpdyTunnel {
public:
    // Opens the WebSocket, offering only the tunnel's subprotocol: a server
    // that does not speak it refuses the upgrade or chooses none (an error
    // either way).
    static core::Task<Result<SpdyTunnel>> open(std::shared_ptr<KubeClient> client, std::string ns, std::string pod);
    SpdyTunnel(SpdyTunnel&&) noexcept;
    SpdyTunnel& operator=(SpdyTunnel&&) noexcept;
    // Closes the socket, which ends the streams.
    ~SpdyTunnel();

    // Opens the stream pair for `port` without waiting for the replies; once.
    // Should that send or a later answer to the server's ping fail, or the
    // socket end before the server sent anything, the socket is dropped
    // (next_batch then ends) and `broken` is called first, on the socket's
    // thread.
    void start(std::uint16_t port, std::function<void()> broken = nullptr);
    // As PortForwardStream's (one port, index 0): what the data stream
    // carried, the error stream's text as an Error, one Closed last (the
    // data stream's end, a reset, or the socket's end); empty after it.
    core::Task<std::vector<PortForwardEvent>> next_batch();
    void send(std::size_t port_index, std::string_view bytes, std::function<void(Status)> done);
    std::shared_ptr<core::Executor> executor() const;
    void write_data_directly(std::function<std::size_t(std::string_view)> write_now);

private:
    struct State;
    explicit SpdyTunnel(std::unique_ptr<State> state);
    std::unique_ptr<State> s_;
};

}  // namespace kelmo::kube::detail
