/*
 * Binds local listeners for a forward's ports and carries what they accept to a ready pod, or
 * answers with a demo page when there is no client. run_service_forward sets up and starts an
 * accept loop per listener; the loops spawn a detached task per connection, which takes a pod,
 * resolves the port and relays. Loops and tasks share one Shared record: the pod cache behind its
 * lock, the session slot and the live status. A stop reaches the listeners and loops but not
 * running relays, which keep Shared alive until they end. A failed connection drops the cached
 * pod, so the next one chooses again.
 */
#include "kube/forward/service_forward.h"

#include <fmt/format.h>

#include <chrono>
#include <map>

#include "core/async_mutex.h"
#include "core/channel.h"
#include "core/executor.h"
#include "core/sleep.h"
#include "kube/client_cache.h"
#include "kube/forward/detail/loopback_tcp.h"
#include "kube/forward/detail/spdy_session.h"
#include "kube/forward/forward_stop.h"
#include "kube/forward/forward_target.h"
#include "kube/forward/pod_relay.h"
#include "kube/kube_client.h"
#include "kube/port_forward.h"

namespace kelmo::kube {
namespace {

using detail::TcpConn;
using detail::TcpListener;
using Clock = std::chrono::steady_clock;

// Counted from the choice, not from the last use: a cache hit does not renew it, so a busy forward
// also moves on to another ready pod after this time.
constexpr auto kPodCacheLife = std::chrono::seconds(10);
constexpr std::size_t kDemoBuffer = 2048;
constexpr int kBacklog = 128;

struct CachedPod {
    std::string name;
    Json spec;
    Clock::time_point chosen_at;
};

// Held by shared_ptr in the accept loops and the connection tasks, so it lives on after the report
// is dropped, until the last relay ends.
struct Shared {
    ForwardSpec spec;
    std::shared_ptr<KubeClient> client;  // none on the demo cluster
    std::shared_ptr<ServiceForwardLive> live;
    // Held across the API read in choose_pod, hence an async mutex: connections that arrive
    // together wait for one choice and then find it in the cache.
    core::AsyncMutex cache_lock;
    std::optional<CachedPod> pod_cache;  // under cache_lock
    std::atomic<std::uint64_t> next_pod{0};
    // The session with the chosen pod; one that goes out of choice ends with
    // its last connection.
    SessionSlot sessions;
};

// Running, not being deleted, and Ready.
bool is_pod_ready(const Json& pod) { return pod_is_running(pod) && pod_is_ready(pod); }

// Empty when the name is missing or not a string, instead of throwing.
std::string pod_name(const Json& pod) {
    const Json::json_pointer p("/metadata/name");
    return pod.contains(p) && pod.at(p).is_string() ? pod.at(p).get<std::string>() : std::string();
}

// The caller must hold cache_lock, as the cache is read before the request and written after it. A
// failure leaves the cache as it was; relay_service_connection clears it.
core::Task<Result<CachedPod>> choose_pod(std::shared_ptr<Shared> shared) {
    if (shared->pod_cache && Clock::now() - shared->pod_cache->chosen_at < kPodCacheLife) co_return *shared->pod_cache;
    const auto& spec = shared->spec;
    std::vector<Json> candidates;
    // Without a selector the forward names a pod itself, so that one pod is read and is the only
    // candidate. It must still pass the readiness test below.
    if (!spec.selector) {
        auto reading = read_object(shared->client,
                                   fmt::format("/api/v1/namespaces/{}/pods/{}", path_segment(spec.ns), path_segment(spec.name)),
                                   false);
        auto pod = co_await std::move(reading);
        if (!pod) co_return std::move(pod).error();
        candidates.push_back(std::move(**pod));
    } else {
        auto listing = list_pods(shared->client, spec.ns, selector_map_string(*spec.selector));
        auto pods = co_await std::move(listing);
        if (!pods) co_return std::move(pods).error();
        candidates = std::move(*pods);
    }
    // These point into candidates, which must not change or grow while they are in use.
    std::vector<const Json*> ready;
    for (const auto& p : candidates)
        if (is_pod_ready(p)) ready.push_back(&p);
    if (ready.empty()) co_return Error(fmt::format("no ready pods behind `{}`", spec.name));
    // The counter advances per fresh choice, not per connection: with three ready pods in the same
    // order, choices go 0, 1, 2, 0. The empty check above also keeps the modulo from dividing by
    // zero.
    const Json& picked = *ready[shared->next_pod.fetch_add(1) % ready.size()];
    const Json::json_pointer spec_ptr("/spec");
    // Name and spec are copied out because the candidates die with this call. The spec is kept so
    // that pod_port can look up named ports without another request.
    CachedPod chosen{pod_name(picked), picked.contains(spec_ptr) ? picked.at(spec_ptr) : Json(), Clock::now()};
    shared->pod_cache = chosen;
    co_return chosen;
}

// A numeric target is taken as it is, whether or not the pod declares it. A name is searched
// through the containers in order and the first port so named decides: "http" with containerPort
// 8080 gives 8080.
Result<std::uint16_t> pod_port(const CachedPod& pod, const PortTarget& target) {
    if (const auto* n = std::get_if<std::uint16_t>(&target)) return *n;
    const auto& name = std::get<std::string>(target);
    if (pod.spec.is_object() && pod.spec.contains("containers") && pod.spec["containers"].is_array()) {
        for (const auto& c : pod.spec["containers"]) {
            if (!c.is_object() || !c.contains("ports") || !c["ports"].is_array()) continue;
            for (const auto& p : c["ports"]) {
                // A port without a name yields null here, which equals no string, so it is passed
                // over.
                if (!p.is_object() || p.value("name", Json()) != name) continue;
                const Json number = p.value("containerPort", Json());
                // The range is tested before narrowing to 16 bits: 70000 would otherwise wrap to
                // 4464 and reach a wrong port.
                if ((number.is_number_unsigned() || (number.is_number_integer() && number.get<std::int64_t>() >= 0)) &&
                    number.get<std::int64_t>() <= 65535)
                    return std::uint16_t(number.get<std::int64_t>());
                return Error(fmt::format("pod `{}` has no port named `{}`", pod.name, name));
            }
        }
    }
    return Error(fmt::format("pod `{}` has no port named `{}`", pod.name, name));
}

// Picks the pod and carries the connection there; a failure's message, or none.
core::Task<Status> relay_to_pod(std::shared_ptr<TcpConn> conn, std::shared_ptr<Shared> shared, ForwardPort port) {
    // Copied out of the locked block, so the lock is free again before the connection is opened
    // and relayed. Held any longer, one long connection would block every other one of this
    // forward.
    std::optional<CachedPod> pod;
    {
        auto locking = shared->cache_lock.lock();
        auto guard = co_await std::move(locking);
        auto choosing = choose_pod(shared);
        auto chosen = co_await std::move(choosing);
        if (!chosen) co_return std::move(chosen).error();
        pod = std::move(*chosen);
    }
    auto number = pod_port(*pod, port.target);
    if (!number) co_return std::move(number).error();
    // Set before anything is opened, so the live record names the pod that was tried even when the
    // open then fails.
    shared->live->set_target(pod->name);
    // A stream pair in the forward's session with the pod, as kubectl does.
    auto starting = start_pair(shared->sessions, shared->client, shared->spec.ns, pod->name, *number);
    auto started = co_await std::move(starting);
    if (started.pair) {
        // Relays outlive the forward, so no stop reaches them.
        PairRelay relay(conn, RelayCounters{}, nullptr);
        auto riding = relay.ride(std::move(started.pair));
        auto failure = co_await std::move(riding);
        // The close must come before finish, which waits for the relay's copies to end, and it is
        // needed after a failed ride too, since ride leaves the local connection open.
        conn->close();
        auto finishing = relay.finish();
        co_await std::move(finishing);
        if (!failure) co_return Status{};
        // The pod never answered (gone, or its port refused): the next
        // connection gets a new session, with a pod chosen afresh.
        shared->sessions.retire(started.session);
        co_return Error(std::move(*failure));
    }
    // The upgrade got no answer, or the server cut the session before the
    // pair started: a failure as above, not a server without sessions.
    if (started.failure) co_return std::move(*started.failure);
    // No session: a WebSocket stream of the connection's own.
    auto opening = PortForwardStream::open(shared->client, shared->spec.ns, pod->name, {*number});
    auto opened = co_await std::move(opening);
    // A failed open returns before sessions are disabled: only a WebSocket stream that worked
    // shows that the server is reachable and merely lacks the session.
    if (!opened) co_return std::move(opened).error();
    // It works where the server refused the session: it has none.
    shared->sessions.disable();
    auto relaying = relay_stream(conn, std::make_shared<PortForwardStream>(std::move(*opened)), RelayCounters{}, nullptr);
    co_await std::move(relaying);
    co_return Status{};
}

// Failures of relay_to_pod come back as a Status, so the count taken here is given back on those
// paths as well, and the outcome decides what the live record shows.
core::Task<void> relay_service_connection(std::shared_ptr<TcpConn> conn, std::shared_ptr<Shared> shared, ForwardPort port) {
    shared->live->open_connections.fetch_add(1);
    Status outcome;
    if (!shared->client) {
        // The demo page answers whatever was asked.
        auto reading = conn->read_some();
        (void)co_await std::move(reading);
        // The page is complete in itself, with its own length and a close header, so the
        // connection can be closed right after the write.
        auto writing = conn->write_all(demo_service_page(shared->spec));
        outcome = co_await std::move(writing);
        if (outcome) shared->live->set_target(shared->spec.name + "-7d9f8c6b5-x2k4p");
    } else {
        auto relaying = relay_to_pod(conn, shared, port);
        outcome = co_await std::move(relaying);
    }
    shared->live->open_connections.fetch_sub(1);
    if (!outcome) {
        {
            // relay_to_pod has released this lock by now, so taking it again cannot deadlock. Any
            // failure clears the cache, even an unknown port name, and the next connection reads
            // the pods afresh.
            auto locking = shared->cache_lock.lock();
            auto guard = co_await std::move(locking);
            shared->pod_cache.reset();
        }
        shared->live->set_problem(outcome.error().message());
    } else {
        // Whichever connection ends last decides: a success wipes the message an earlier failure
        // left, but only once that connection is over.
        shared->live->set_problem(std::nullopt);
    }
    conn->close();
}

// The stop is tested again after the accept, since it may have come during the wait; a connection
// accepted by then is not relayed.
core::Task<void> accept_service_connections(std::shared_ptr<TcpListener> listener, std::shared_ptr<Shared> shared,
                                            ForwardPort port, std::shared_ptr<ForwardStop> stop) {
    while (!stop->stopped()) {
        auto accepting = listener->accept(shared->client ? kPodRelayRead : kDemoBuffer);
        auto conn = co_await std::move(accepting);
        if (stop->stopped()) break;
        if (!conn) {
            // A failed accept is passed over. A lasting one (no descriptors left)
            // fails again at once: looping without a pause would keep a core busy
            // until descriptors are freed.
            co_await core::sleep_for(std::chrono::milliseconds(10));
            continue;
        }
        (*conn)->set_no_delay();
        auto relaying = relay_service_connection(std::move(*conn), shared, port);
        // Detached so that the loop returns to accepting at once; a slow or long relay does not
        // delay the next client.
        core::spawn(core::background_executor(), std::move(relaying)).detach();
    }
    listener->close();
}

using Listeners = std::map<std::uint16_t, std::shared_ptr<TcpListener>>;

void close_all(const Listeners& listeners) {
    for (const auto& [port, l] : listeners) l->close();
}

// Every distinct local port bound on address, or none (nothing left open).
std::optional<Listeners> bind_all(const std::string& address, const std::vector<ForwardPort>& ports) {
    Listeners out;
    for (const auto& p : ports) {
        const auto local = service_forward_local_port(p.port);
        // Two service ports can share a local one: 80 maps to 8080, and so does 8080. It is bound
        // once here, as a second bind would fail against our own listener and reject the whole
        // address.
        if (out.count(local)) continue;
        auto bound = TcpListener::bind(address, local, kBacklog);
        if (auto* l = std::get_if<std::shared_ptr<TcpListener>>(&bound)) {
            out.emplace(local, *l);
            continue;
        }
        close_all(out);
        return std::nullopt;
    }
    return out;
}

}  // namespace

std::optional<std::string> ServiceForwardLive::target() const {
    std::lock_guard lock(target_mutex_);
    return target_;
}
void ServiceForwardLive::set_target(std::string pod) {
    std::lock_guard lock(target_mutex_);
    target_ = std::move(pod);
}
// Target and problem have a mutex each, so reading both gives two separate moments, not one
// snapshot. Each getter returns a copy made under its lock.
std::optional<std::string> ServiceForwardLive::problem() const {
    std::lock_guard lock(problem_mutex_);
    return problem_;
}
void ServiceForwardLive::set_problem(std::optional<std::string> text) {
    std::lock_guard lock(problem_mutex_);
    problem_ = std::move(text);
}

RunningServiceForward::RunningServiceForward(ForwardSpec s, std::shared_ptr<AddressLease> l, std::vector<BoundPort> b,
                                             std::shared_ptr<ServiceForwardLive> lv, std::shared_ptr<ForwardStop> stop)
    : spec(std::move(s)), lease(std::move(l)), bound(std::move(b)), live(std::move(lv)), stop_(std::move(stop)) {}
// Moving empties the source's stop_, so destroying the moved-from report does not stop the
// forward.
RunningServiceForward::RunningServiceForward(RunningServiceForward&&) noexcept = default;
// The forward held until now is stopped first: merely replacing stop_ would not do it, as its
// accept loops hold the same ForwardStop.
RunningServiceForward& RunningServiceForward::operator=(RunningServiceForward&& o) noexcept {
    if (this != &o) {
        if (stop_) stop_->stop();
        spec = std::move(o.spec);
        lease = std::move(o.lease);
        bound = std::move(o.bound);
        live = std::move(o.live);
        stop_ = std::move(o.stop_);
    }
    return *this;
}
RunningServiceForward::~RunningServiceForward() {
    if (stop_) stop_->stop();
}

// Keeps clear of the ports that usually need privileges: 80 becomes 8080 and 443 becomes 8443,
// while 5432 stays. The highest result of the shift is 9023, so it cannot overflow.
std::uint16_t service_forward_local_port(std::uint16_t service_port) {
    return service_port < 1024 ? std::uint16_t(service_port + 8000) : service_port;
}

std::string demo_service_page(const ForwardSpec& spec) {
    const std::string host = spec.host_name();
    const std::string body = fmt::format(
        "<!doctype html><title>{0}</title><body style=\"font:15px system-ui;margin:48px\"><h1>{0}</h1><p>Forwarded by "
        "Kelmo (demo cluster).</p>",
        host);
    return fmt::format(
        "HTTP/1.1 200 OK\r\ncontent-type: text/html; charset=utf-8\r\ncontent-length: {}\r\nconnection: close\r\n\r\n{}",
        body.size(), body);
}

// Connects first, then binds, then starts the loops, so a connect failure has no listener to undo
// and no connection is accepted before every port has its listener.
core::Task<void> run_service_forward(ServiceForwardRequest request, core::OneshotSender<Result<RunningServiceForward>> reply) {
    auto shared = std::make_shared<Shared>();
    shared->spec = request.spec;
    shared->live = std::make_shared<ServiceForwardLive>();
    if (!request.demo) {
        auto connecting = connect_context(request.context, true);
        auto clients = co_await std::move(connecting);
        if (!clients) {
            reply.send(std::move(clients).error());
            co_return;
        }
        shared->client = clients->client;
    }
    const auto& ports = request.spec.ports;
    // With an address of its own, the forward moves on, all ports together,
    // while other programs hold its ports there.
    auto lease = request.lease;
    Listeners primary;
    if (lease) {
        bool placed = false;
        // An address counts only if all ports bind there. With 80 and 5432, a taken 5432 also
        // closes the 8080 just bound, and both are tried on the next address, until no further one
        // can be claimed.
        for (auto l = lease; l; l = claim_forward_address(l->index())) {
            if (auto all = bind_all(l->address(), ports)) {
                primary = std::move(*all);
                lease = l;
                placed = true;
                break;
            }
        }
        // No address had room for all ports, so the forward returns to the one asked for and
        // settles each port on its own below.
        if (!placed) lease = request.lease;
    }
    const std::string address = lease ? lease->address() : "127.0.0.1";

    std::vector<std::shared_ptr<TcpListener>> listeners;
    std::vector<BoundPort> bound;
    for (const auto& p : ports) {
        const auto local = service_forward_local_port(p.port);
        std::shared_ptr<TcpListener> listener;
        if (auto it = primary.find(local); it != primary.end()) {
            listener = it->second;
            // Taken out so that a second service port with the same local port does not get this
            // listener too; it goes through the candidates below and gets one of its own.
            primary.erase(it);
        }
        std::vector<std::pair<std::string, std::uint16_t>> candidates = {{address, local}};
        if (address != "127.0.0.1") candidates.emplace_back("127.0.0.1", local);
        candidates.emplace_back(address, 0);
        std::string last_error;
        for (const auto& [a, port] : candidates) {
            if (listener) break;
            auto attempt = TcpListener::bind(a, port, kBacklog);
            if (auto* l = std::get_if<std::shared_ptr<TcpListener>>(&attempt)) listener = *l;
            else last_error = std::get<TcpListener::BindError>(attempt).text;
        }
        // One port without a listener fails the whole forward: those already collected and those
        // still in primary are closed before the error goes out.
        if (!listener) {
            for (const auto& l : listeners) l->close();
            close_all(primary);
            reply.send(Error(fmt::format("could not listen for port {}", p.port)).with_cause(last_error));
            co_return;
        }
        // Address and port are read back from the listener, as a fallback may have changed either,
        // and after a bind to port 0 only the listener knows the real number.
        bound.push_back(BoundPort{p.port, listener->address(), listener->port()});
        listeners.push_back(listener);
    }
    close_all(primary);
    auto stop = std::make_shared<ForwardStop>();
    // Each port pushed exactly one listener above, so index i means the same port in both lists.
    for (std::size_t i = 0; i < listeners.size(); ++i) {
        // Registered before the loop is spawned, so a stop always finds the listener to close. The
        // callback holds its own reference.
        stop->on_stop([l = listeners[i]] { l->close(); });
        auto accepting = accept_service_connections(listeners[i], shared, ports[i], stop);
        core::spawn(core::background_executor(), std::move(accepting)).detach();
    }
    // nobody to take it: dropping the report closes the listeners again
    reply.send(RunningServiceForward(request.spec, std::move(lease), std::move(bound), shared->live, std::move(stop)));
}

}  // namespace kelmo::kube
