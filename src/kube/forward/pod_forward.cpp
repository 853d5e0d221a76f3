#include "kube/forward/pod_forward.h"

#include <fmt/format.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <optional>

#include "core/channel.h"
#include "core/executor.h"
#include "core/sleep.h"
#include "kube/client_cache.h"
#include "kube/forward/detail/loopback_tcp.h"
#include "kube/forward/detail/spdy_session.h"
#include "kube/forward/forward_stop.h"
#include "kube/forward/pod_relay.h"
#include "kube/kube_client.h"
#include "kube/port_forward.h"

namespace kelmo::kube {
namespace {

using detail::TcpConn;
using detail::TcpListener;

constexpr std::size_t kDemoBuffer = 4096;
// A client that never ends a request head cannot make us hold more than this.
constexpr std::size_t kDemoPendingLimit = 64 * 1024;
constexpr auto kWatchInterval = std::chrono::seconds(4);

constexpr std::string_view kDemoBody = "Hello from the Kelmo demo cluster\n";

// Counts one running connection for as long as it lives.
struct ActiveConnection {
    explicit ActiveConnection(std::shared_ptr<PodForwardState> s) : state(std::move(s)) {
        state->total_connections.fetch_add(1);
        state->active_connections.fetch_add(1);
    }
    ~ActiveConnection() { state->active_connections.fetch_sub(1); }
    std::shared_ptr<PodForwardState> state;
};

core::Task<void> send_after(std::chrono::milliseconds delay, core::Sender<bool> tx) {
    co_await core::sleep_for(delay);
    tx.send(false);
}

// True when the stop came first.
core::Task<bool> wait_or_stop(std::chrono::milliseconds delay, std::shared_ptr<ForwardStop> stop) {
    auto [tx, rx] = core::channel<bool>();
    StopSubscription subscription(stop, [tx] { tx.send(true); });
    auto sleeping = send_after(delay, tx);
    auto sleeper = core::spawn(core::background_executor(), std::move(sleeping));
    auto v = co_await rx.recv();
    co_return v.value_or(true);
}

// Sets the status unless the forward has been stopped meanwhile.
void report(PodForwardState& state, const ForwardStop& stop, PodForwardStatus status) {
    if (!stop.stopped()) state.set_status(std::move(status));
}

// What the relays count into: the forward's own counters.
RelayCounters counters_of(const std::shared_ptr<PodForwardState>& state) {
    return RelayCounters{std::shared_ptr<std::atomic<std::uint64_t>>(state, &state->bytes_to_pod),
                         std::shared_ptr<std::atomic<std::uint64_t>>(state, &state->bytes_from_pod)};
}

core::Task<void> connect_and_relay(std::shared_ptr<TcpConn> conn, std::shared_ptr<KubeClient> client,
                                   PodForwardRequest request, std::shared_ptr<PodForwardState> state,
                                   std::shared_ptr<ForwardStop> stop, std::shared_ptr<SessionSlot> slot,
                                   std::optional<PairRelay>& riding) {
    bool retried = false;
    std::optional<std::string> session_refused;  // the pod whose server refused it
    std::shared_ptr<PortForwardStream> stream;
    while (!stream) {
        auto target = state->current_target();
        if (!target) {
            auto resolving = resolve_forward_target(client, request);
            auto resolved = co_await std::move(resolving);
            if (!resolved) {
                conn->close();
                co_return;
            }
            target = *resolved;
            if (!stop->stopped()) state->set_current_target(target);
            report(*state, *stop, PodForwardStatus{PodForwardStatus::Kind::Active, {}});
        }
        std::string failure;
        bool session_unreached = false;
        // No new pair (nor session) for a connection that could not go on over it.
        if (riding && !riding->may_move()) {
            conn->close();
            co_return;
        }
        if (riding || (!session_refused && !slot->disabled())) {
            auto starting = start_pair(*slot, client, request.ns, target->first, target->second);
            auto started = co_await std::move(starting);
            if (started.pair) {
                if (!riding) riding.emplace(conn, counters_of(state), stop);
                auto riding_on = riding->ride(std::move(started.pair));
                auto unanswered = co_await std::move(riding_on);
                if (!unanswered) {
                    conn->close();
                    co_return;
                }
                slot->retire(started.session);
                failure = std::move(*unanswered);
            } else if (stop->stopped() || riding) {
                conn->close();
                co_return;
            } else if (started.failure) {
                // The upgrade got no answer, or the server cut the session
                // before the pair started: a failed open, not a server
                // without sessions.
                session_unreached = true;
                failure = port_forward_failure_text(*started.failure);
            } else {
                // Opened below as its own WebSocket, which says why when it fails too.
                session_refused = target->first;
            }
        }
        if (!riding && !session_unreached) {
            auto opening = PortForwardStream::open(client, request.ns, target->first, {target->second});
            auto opened = co_await std::move(opening);
            if (opened) {
                stream = std::make_shared<PortForwardStream>(std::move(*opened));
                // Port-forward works where the server refused the session: it has none.
                if (session_refused == target->first) slot->disable();
                break;
            }
            failure = port_forward_failure_text(opened.error());
        }
        if (retried) {
            conn->close();
            co_return;
        }
        retried = true;
        state->set_current_target(std::nullopt);
        report(*state, *stop, PodForwardStatus{PodForwardStatus::Kind::Retrying, std::move(failure)});
    }
    auto relaying = relay_stream(conn, std::move(stream), counters_of(state), stop);
    co_await std::move(relaying);
}

core::Task<void> relay_pod_connection(std::shared_ptr<TcpConn> conn, std::shared_ptr<KubeClient> client,
                                      PodForwardRequest request, std::shared_ptr<PodForwardState> state,
                                      std::shared_ptr<ForwardStop> stop, std::shared_ptr<SessionSlot> slot) {
    ActiveConnection counted(state);
    std::optional<PairRelay> riding;  // once a pair carried this connection
    auto relaying = connect_and_relay(conn, std::move(client), std::move(request), state, std::move(stop),
                                      std::move(slot), riding);
    co_await std::move(relaying);
    conn->close();
    if (riding) {
        auto finishing = riding->finish();
        co_await std::move(finishing);
    }
}

core::Task<void> serve_demo_connection(std::shared_ptr<TcpConn> conn, std::shared_ptr<PodForwardState> state) {
    ActiveConnection counted(state);
    const std::string reply = demo_forward_reply();
    std::string pending;
    for (;;) {
        auto reading = conn->read_some();
        auto got = co_await std::move(reading);
        if (!got || got->empty()) break;
        state->bytes_to_pod.fetch_add(got->size());
        pending.append(*got);
        bool failed = false;
        for (auto end = pending.find("\r\n\r\n"); end != std::string::npos; end = pending.find("\r\n\r\n")) {
            pending.erase(0, end + 4);
            auto writing = conn->write_all(reply);
            auto written = co_await std::move(writing);
            if (!written) {
                failed = true;
                break;
            }
            state->bytes_from_pod.fetch_add(reply.size());
        }
        if (failed || pending.size() >= kDemoPendingLimit) break;
    }
    conn->close();
}

core::Task<void> accept_pod_connections(std::shared_ptr<TcpListener> listener, std::shared_ptr<KubeClient> client,
                                        PodForwardRequest request, std::shared_ptr<PodForwardState> state,
                                        std::shared_ptr<ForwardStop> stop) {
    auto slot = std::make_shared<SessionSlot>();
    while (!stop->stopped()) {
        auto accepting = listener->accept(request.demo ? kDemoBuffer : kPodRelayRead);
        auto conn = co_await std::move(accepting);
        if (stop->stopped()) break;
        if (!conn) {
            // A failed accept is passed over. A lasting one (no descriptors left)
            // fails again at once: looping without a pause would keep a core busy
            // until descriptors are freed.
            co_await core::sleep_for(std::chrono::milliseconds(10));
            continue;
        }
        if (request.demo) {
            // demo connections end with their clients, not with the forward
            auto serving = serve_demo_connection(std::move(*conn), state);
            core::spawn(core::background_executor(), std::move(serving)).detach();
            continue;
        }
        (*conn)->set_no_delay();
        auto relaying = relay_pod_connection(std::move(*conn), client, request, state, stop, slot);
        core::spawn(core::background_executor(), std::move(relaying)).detach();
    }
    listener->close();
    slot->close();
}

core::Task<void> watch_forward_target(std::shared_ptr<KubeClient> client, PodForwardRequest request,
                                      std::shared_ptr<PodForwardState> state, std::shared_ptr<ForwardStop> stop) {
    for (;;) {
        auto waiting = wait_or_stop(kWatchInterval, stop);
        if (co_await std::move(waiting)) co_return;
        bool healthy = false;
        if (auto target = state->current_target()) {
            auto reading = read_object(client,
                                       fmt::format("/api/v1/namespaces/{}/pods/{}", path_segment(request.ns),
                                                   path_segment(target->first)),
                                       true);
            auto pod = co_await std::move(reading);
            healthy = pod && *pod && pod_is_running(**pod);
        }
        if (stop->stopped()) co_return;
        if (healthy) {
            if (state->status().kind != PodForwardStatus::Kind::Active) report(*state, *stop, PodForwardStatus{PodForwardStatus::Kind::Active, {}});
            continue;
        }
        auto resolving = resolve_forward_target(client, request);
        auto resolved = co_await std::move(resolving);
        if (stop->stopped()) co_return;
        if (!resolved) {
            state->set_current_target(std::nullopt);
            report(*state, *stop, PodForwardStatus{PodForwardStatus::Kind::Retrying, resolved.error().chain()});
        } else {
            state->set_current_target(*resolved);
            report(*state, *stop, PodForwardStatus{PodForwardStatus::Kind::Active, {}});
        }
    }
}

}  // namespace

std::string demo_forward_reply() {
    return fmt::format("HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: {}\r\n\r\n{}", kDemoBody.size(),
                       kDemoBody);
}

PodForwardStatus PodForwardState::status() const {
    std::lock_guard lock(status_mutex_);
    return status_;
}

void PodForwardState::set_status(PodForwardStatus status) {
    std::lock_guard lock(status_mutex_);
    status_ = std::move(status);
}

std::optional<ForwardTarget> PodForwardState::current_target() const {
    std::lock_guard lock(target_mutex_);
    return target_;
}

void PodForwardState::set_current_target(std::optional<ForwardTarget> target) {
    std::lock_guard lock(target_mutex_);
    target_ = std::move(target);
}

PodForwardHandle::PodForwardHandle(std::shared_ptr<PodForwardState> state, std::shared_ptr<ForwardStop> stop,
                                   std::uint16_t local_port)
    : state_(std::move(state)), stop_(std::move(stop)), local_port_(local_port) {}
PodForwardHandle::PodForwardHandle(PodForwardHandle&&) noexcept = default;
PodForwardHandle& PodForwardHandle::operator=(PodForwardHandle&& o) noexcept {
    if (this != &o) {
        stop();
        state_ = std::move(o.state_);
        stop_ = std::move(o.stop_);
        local_port_ = o.local_port_;
    }
    return *this;
}
PodForwardHandle::~PodForwardHandle() { stop(); }

void PodForwardHandle::stop() {
    if (auto s = std::move(stop_)) s->stop();
    if (state_) state_->set_status(PodForwardStatus{PodForwardStatus::Kind::Stopped, {}});
}

core::Task<Result<PodForwardHandle>> open_pod_forward(PodForwardRequest request) {
    auto bound = TcpListener::bind("127.0.0.1", request.local_port);
    if (auto* failed = std::get_if<TcpListener::BindError>(&bound)) {
        if (failed->in_use) co_return Error(fmt::format("port {} is already in use", request.local_port));
        co_return Error(fmt::format("couldn't listen on 127.0.0.1:{}: {}", request.local_port, failed->text));
    }
    auto listener = std::get<std::shared_ptr<TcpListener>>(std::move(bound));
    auto state = std::make_shared<PodForwardState>();
    auto stop = std::make_shared<ForwardStop>();
    const std::uint16_t port = listener->port();
    std::shared_ptr<KubeClient> client;
    if (request.demo) {
        state->set_current_target(ForwardTarget(request.name + "-demo", request.remote_port));
    } else {
        auto connecting = connect_context(request.context, true);
        auto clients = co_await std::move(connecting);
        if (!clients) {
            listener->close();
            co_return std::move(clients).error();
        }
        client = clients->client;
        auto resolving = resolve_forward_target(client, request);
        auto resolved = co_await std::move(resolving);
        if (!resolved) {
            listener->close();
            co_return std::move(resolved).error();
        }
        state->set_current_target(*resolved);
    }
    state->set_status(PodForwardStatus{PodForwardStatus::Kind::Active, {}});
    // registered before the loop runs, so a stop that comes first still closes the port
    stop->on_stop([listener] { listener->close(); });
    auto accepting = accept_pod_connections(listener, client, request, state, stop);
    core::spawn(core::background_executor(), std::move(accepting)).detach();
    if (!request.demo) {
        auto watching = watch_forward_target(client, request, state, stop);
        core::spawn(core::background_executor(), std::move(watching)).detach();
    }
    co_return PodForwardHandle(std::move(state), std::move(stop), port);
}

core::Task<void> run_pod_forward_task(PodForwardRequest request, core::OneshotSender<Result<PodForwardHandle>> reply) {
    auto opening = open_pod_forward(std::move(request));
    auto outcome = co_await std::move(opening);
    // a handle nobody takes is dropped inside send, which stops it
    reply.send(std::move(outcome));
}

}  // namespace kelmo::kube
