// .kelmo forwards: addresses of their own, listeners per port, relays to
// ready pods of the test API server, and the demo page.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <thread>

#include "core/oneshot.h"
#include "core/task.h"
#include "forward_peer.h"
#include "kube/forward/forward_spec.h"
#include "kube/forward/service_forward.h"
#include "kube/kube_client.h"
#include "kube/port_forward.h"
#include "support/kube_api_server.h"
#include "support/kubectl_run.h"
#include "../api_context.h"

namespace kelmo::kube {
namespace {

using namespace std::chrono_literals;
using test_peer::Client;
using test_peer::http_get;

constexpr const char* kShop = R"(
apiVersion: v1
kind: Pod
metadata: {name: web-1, namespace: shop, labels: {app: web}}
spec: {containers: [{name: web, ports: [{name: http, containerPort: 8080}]}]}
status: {phase: Running, conditions: [{type: Ready, status: "True"}]}
---
apiVersion: v1
kind: Pod
metadata: {name: job-1, namespace: shop, labels: {app: job}}
spec: {containers: [{name: job, ports: [{containerPort: 9000}]}]}
status: {phase: Running, conditions: [{type: Ready, status: "False"}]}
---
apiVersion: v1
kind: Service
metadata: {name: web, namespace: shop}
spec: {selector: {app: web}, ports: [{port: 80, targetPort: http}, {port: 81, targetPort: metrics}]}
---
apiVersion: v1
kind: Service
metadata: {name: echo, namespace: shop}
spec: {selector: {app: web}, ports: [{port: 80, targetPort: http}, {port: 9090}]}
)";

ForwardSpec spec_of(ResourceKind kind, const char* json) {
    auto s = forward_spec_from_object(kind, Json::parse(json));
    EXPECT_TRUE(s.ok());
    return s.ok() ? *s : ForwardSpec{};
}

Result<RunningServiceForward> start(ServiceForwardRequest request) {
    auto [tx, rx] = core::oneshot<Result<RunningServiceForward>>();
    core::block_on(run_service_forward(std::move(request), std::move(tx)));
    auto got = rx.wait();
    if (!got) return Error("no report");
    return std::move(*got);
}

// Holds a TCP port on an address, as another program would.
class Squatter {
public:
    Squatter(const char* address, std::uint16_t port) {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(port);
        ::inet_pton(AF_INET, address, &a.sin_addr);
        ok_ = ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && ::listen(fd_, 4) == 0;
    }
    ~Squatter() { ::close(fd_); }
    bool ok() const { return ok_; }

private:
    int fd_ = -1;
    bool ok_ = false;
};

const char* kDemoService = R"({"metadata": {"name": "web", "namespace": "default"},
    "spec": {"selector": {"app": "web"}, "ports": [{"port": 80}]}})";

TEST(ServiceForwardDemo, ServesThePageOnItsOwnAddress) {
    auto fwd = start(ServiceForwardRequest("kelmo-demo (sandbox)", spec_of(ResourceKind::Services, kDemoService),
                                           claim_forward_address(), true));
    ASSERT_TRUE(fwd.ok()) << fwd.error().chain();
    ASSERT_EQ(fwd->bound.size(), 1u);
    EXPECT_EQ(fwd->bound[0], (BoundPort{80, fwd->address(), 8080}));
    const std::string page = http_get(8080, fwd->address().c_str());
    const std::string body =
        "<!doctype html><title>web.default.kelmo</title><body style=\"font:15px system-ui;margin:48px\"><h1>web.default.kelmo"
        "</h1><p>Forwarded by Kelmo (demo cluster).</p>";
    EXPECT_EQ(page, "HTTP/1.1 200 OK\r\ncontent-type: text/html; charset=utf-8\r\ncontent-length: " +
                        std::to_string(body.size()) + "\r\nconnection: close\r\n\r\n" + body);
    EXPECT_EQ(fwd->live->target(), "web-7d9f8c6b5-x2k4p");
    EXPECT_EQ(fwd->live->open_connections, 0u);
    const auto address = fwd->address();
    fwd = Error("stopped");
    EXPECT_FALSE(test_peer::listens_here(8080, address.c_str()));
}

// A client that resets the connection before the page is written gets no
// page, so no pod is named for it; the failure is the forward's problem.
TEST(ServiceForwardDemo, AResetClientNamesNoPod) {
    auto fwd = start(ServiceForwardRequest("kelmo-demo (sandbox)", spec_of(ResourceKind::Services, kDemoService), nullptr, true));
    ASSERT_TRUE(fwd.ok()) << fwd.error().chain();
    {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(fwd->bound[0].local_port);
        ::inet_pton(AF_INET, fwd->bound[0].address.c_str(), &a.sin_addr);
        ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
        const linger reset{1, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
        ::close(fd);
    }
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (!fwd->live->problem() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(5ms);
    EXPECT_TRUE(fwd->live->problem().has_value());
    EXPECT_FALSE(fwd->live->target().has_value());
}

// A port no other test forwards: tests in other processes run their own forwards on the same addresses
// (each process leases from 127.77.0.1 up), and would hold a freed address's 8080 as soon as it is free.
const char* kRarePortService = R"({"metadata": {"name": "rare", "namespace": "default"},
    "spec": {"selector": {"app": "rare"}, "ports": [{"port": 47180}]}})";

TEST(ServiceForwardDemo, AddressesGoLowestFirstAndMoveOnAClash) {
    const auto spec = spec_of(ResourceKind::Services, kRarePortService);
    std::vector<RunningServiceForward> running;
    for (int i = 0; i < 3; ++i) {
        auto fwd = start(ServiceForwardRequest("demo", spec, claim_forward_address(), true));
        ASSERT_TRUE(fwd.ok());
        running.push_back(std::move(*fwd));
    }
    EXPECT_EQ(running[0].address(), "127.77.0.1");
    EXPECT_EQ(running[1].address(), "127.77.0.2");
    EXPECT_EQ(running[2].address(), "127.77.0.3");
    running.erase(running.begin() + 1);
    // the dropped forward's socket closes on its strand, a moment later
    std::unique_ptr<Squatter> other;
    for (int i = 0; i < 200 && !(other && other->ok()); ++i) {
        if (other) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        other = std::make_unique<Squatter>("127.77.0.2", 47180);
    }
    ASSERT_TRUE(other->ok());
    auto moved = start(ServiceForwardRequest("demo", spec, claim_forward_address(), true));
    ASSERT_TRUE(moved.ok());
    EXPECT_EQ(moved->address(), "127.77.0.4");
    EXPECT_EQ(moved->bound[0], (BoundPort{47180, "127.77.0.4", 47180}));
    EXPECT_EQ(forward_addresses_in_use(), 3);  // .1, .3, .4: the clashing one was let go
    // without an address of its own: 127.0.0.1, and a port of the system's choosing when its port is held there
    Squatter loopback("127.0.0.1", 47180);
    auto plain = start(ServiceForwardRequest("demo", spec, nullptr, true));
    ASSERT_TRUE(plain.ok());
    EXPECT_EQ(plain->bound[0].address, "127.0.0.1");
    if (loopback.ok()) {
        EXPECT_NE(plain->bound[0].local_port, 47180);
    }
}

TEST(ServiceForwardDemo, PortsThatShareALocalPortFallBack) {
    auto spec = spec_of(ResourceKind::Services, R"({"metadata": {"name": "twin"},
        "spec": {"selector": {"app": "twin"}, "ports": [{"port": 81}, {"port": 8081}, {"port": 1023}, {"port": 1024}]}})");
    auto fwd = start(ServiceForwardRequest("demo", spec, claim_forward_address(), true));
    ASSERT_TRUE(fwd.ok());
    const auto a = fwd->address();
    EXPECT_EQ(fwd->bound[0], (BoundPort{81, a, 8081}));
    // 8081 is taken on the forward's own address by port 81
    const auto& second = fwd->bound[1];
    EXPECT_TRUE((second.address == "127.0.0.1" && second.local_port == 8081) ||
                (second.address == a && second.local_port != 8081 && second.local_port != 0));
    EXPECT_EQ(fwd->bound[2], (BoundPort{1023, a, 9023}));
    EXPECT_EQ(fwd->bound[3], (BoundPort{1024, a, 1024}));
}

class ServiceForwards : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/kelmo-sforward-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        dir_ = pattern;
        api_.load(kShop);
        static int contexts = 0;
        options_.context = "service-forwards-" + std::to_string(++contexts);
        api_.write_kubeconfig(dir_ + "/config", options_);
        if (const char* old = std::getenv("KUBECONFIG")) old_kubeconfig_ = old;
        ::setenv("KUBECONFIG", (dir_ + "/config").c_str(), 1);
        web_ = test_peer::http_target("pod web-1");
        api_.set_port_target("shop", "web-1", 8080, web_->port());
    }
    void TearDown() override {
        if (old_kubeconfig_) ::setenv("KUBECONFIG", old_kubeconfig_->c_str(), 1);
        else ::unsetenv("KUBECONFIG");
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }
    Result<RunningServiceForward> forward(const char* json, ResourceKind kind = ResourceKind::Services) {
        auto spec = forward_spec_from_object(kind, Json::parse(json));
        if (!spec) return std::move(spec).error();
        return start(ServiceForwardRequest(options_.context, *spec, claim_forward_address(), false));
    }
    // Up to 20 s: a loaded machine (a sanitizer build beside the tests) can stall a process for seconds.
    template <class F>
    static bool eventually(F&& f) {
        for (int i = 0; i < 2000 && !f(); ++i) std::this_thread::sleep_for(10ms);
        return f();
    }

    test::KubeApiServer api_;
    test::KubeconfigOptions options_;
    std::string dir_;
    std::optional<std::string> old_kubeconfig_;
    std::unique_ptr<test::TestServer> web_;
};

const char* kWeb = R"({"metadata": {"name": "web", "namespace": "shop"},
    "spec": {"selector": {"app": "web"}, "ports": [{"port": 80, "targetPort": "http"}, {"port": 81, "targetPort": "metrics"}]}})";

// The lists that choose a pod (by the Service's selector), not the watch on the chosen one.
std::size_t pod_choices(const test::KubeApiServer& api) {
    std::size_t n = 0;
    for (const auto& r : api.requests_to("GET", "/api/v1/namespaces/shop/pods"))
        if (r.target.find("labelSelector=") != std::string::npos) ++n;
    return n;
}

TEST_F(ServiceForwards, RelaysToAReadyPodAndKeepsIt) {
    auto fwd = forward(kWeb);
    ASSERT_TRUE(fwd.ok()) << fwd.error().chain();
    const auto& b = fwd->bound[0];
    for (int i = 0; i < 2; ++i) EXPECT_NE(http_get(b.local_port, b.address.c_str()).find("\r\n\r\npod web-1"), std::string::npos);
    EXPECT_EQ(fwd->live->target(), "web-1");
    EXPECT_TRUE(eventually([&] { return fwd->live->open_connections == 0; }));
    EXPECT_FALSE(fwd->live->problem());
    EXPECT_EQ(pod_choices(api_), 1u);  // the pod was kept
}

TEST_F(ServiceForwards, FailedConnectionsSayWhy) {
    auto fwd = forward(kWeb);
    ASSERT_TRUE(fwd.ok());
    // port 81 names a container port the pod does not have
    const auto& metrics = fwd->bound[1];
    test_peer::Client c(metrics.local_port, metrics.address.c_str());
    EXPECT_TRUE(c.closed_by_peer());
    EXPECT_TRUE(eventually([&] { return fwd->live->problem().has_value(); }));
    EXPECT_EQ(fwd->live->problem(), "pod `web-1` has no port named `metrics`");
    // a good connection clears it; the failure emptied the cache, so pods are listed again
    EXPECT_NE(http_get(fwd->bound[0].local_port, fwd->bound[0].address.c_str()).find("pod web-1"), std::string::npos);
    EXPECT_TRUE(eventually([&] { return !fwd->live->problem().has_value(); }));
    EXPECT_EQ(pod_choices(api_), 2u);

    auto job = forward(R"({"metadata": {"name": "job-1", "namespace": "shop"}, "spec": {"containers": [{"ports": [{"containerPort": 9000}]}]}})",
                       ResourceKind::Pods);
    ASSERT_TRUE(job.ok());
    test_peer::Client j(job->bound[0].local_port, job->bound[0].address.c_str());
    EXPECT_TRUE(j.closed_by_peer());
    EXPECT_TRUE(eventually([&] { return job->live->problem() == std::optional<std::string>("no ready pods behind `job-1`"); }));
}

// A server whose pod lists conditions of other types than objects: they are
// passed over, and the pod's own Ready condition decides.
TEST_F(ServiceForwards, ConditionsOfOtherTypesArePassedOver) {
    api_.load(R"(
apiVersion: v1
kind: Pod
metadata: {name: odd-1, namespace: shop, labels: {app: odd}}
spec: {containers: [{name: web, ports: [{name: http, containerPort: 8080}]}]}
status: {phase: Running, conditions: [1, Ready, [type], {type: Ready, status: "True"}]}
)");
    api_.set_port_target("shop", "odd-1", 8080, web_->port());
    auto fwd = forward(R"({"metadata": {"name": "odd", "namespace": "shop"},
        "spec": {"selector": {"app": "odd"}, "ports": [{"port": 80, "targetPort": "http"}]}})");
    ASSERT_TRUE(fwd.ok()) << fwd.error().chain();
    const auto& b = fwd->bound[0];
    EXPECT_NE(http_get(b.local_port, b.address.c_str()).find("pod web-1"), std::string::npos);
    EXPECT_EQ(fwd->live->target(), "odd-1");
}

TEST_F(ServiceForwards, DroppingTheReportClosesListenersButNotRelays) {
    auto fwd = forward(kWeb);
    ASSERT_TRUE(fwd.ok());
    const auto b = fwd->bound[0];
    test_peer::Client open(b.local_port, b.address.c_str());
    EXPECT_TRUE(eventually([&] { return fwd->live->open_connections == 1; }));
    EXPECT_TRUE(test_peer::listens_here(b.local_port, b.address.c_str()));
    fwd = Error("stopped");
    // The listener closes on its own strand: on a loaded machine a moment later.
    EXPECT_TRUE(eventually([&] { return !test_peer::listens_here(b.local_port, b.address.c_str()); }));
    open.send("GET / HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
    EXPECT_NE(open.read_all().find("pod web-1"), std::string::npos);
}

// Port 9090 has no target on the server's pods: it echoes.
const char* kEcho = R"({"metadata": {"name": "echo", "namespace": "shop"},
    "spec": {"selector": {"app": "web"}, "ports": [{"port": 80, "targetPort": "http"}, {"port": 9090}]}})";
const char* kWeb1Forward = "/api/v1/namespaces/shop/pods/web-1/portforward";

std::string piece(std::size_t client, int round) {
    std::string bytes(40000 + client * 1000, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = char('a' + (i * 7 + client * 3 + std::size_t(round)) % 26);
    return bytes;
}

// Clients at once, then one after another: each gets its own bytes back
// whole, each one's end reaches the pod (which ends its side in turn), and
// all of them ride one upgrade to the pod, as kubectl's do.
void carry_at_once_and_in_turn(std::uint16_t web_port, std::uint16_t echo_port, const char* address) {
    std::vector<std::unique_ptr<Client>> clients;
    for (int i = 0; i < 4; ++i) {
        clients.push_back(std::make_unique<Client>(echo_port, address));
        ASSERT_TRUE(clients.back()->connected());
    }
    // All send before any reads: the pairs are open together.
    for (std::size_t i = 0; i < clients.size(); ++i) ASSERT_TRUE(clients[i]->send(piece(i, 0)));
    for (std::size_t i = 0; i < clients.size(); ++i) EXPECT_TRUE(clients[i]->read_exactly(piece(i, 0).size()) == piece(i, 0)) << i;
    for (std::size_t i = 0; i < clients.size(); ++i) {
        ASSERT_TRUE(clients[i]->send(piece(i, 1)));
        clients[i]->shutdown_send();
        EXPECT_TRUE(clients[i]->read_all() == piece(i, 1)) << i;
    }
    for (int i = 0; i < 3; ++i) EXPECT_NE(http_get(web_port, address).find("\r\n\r\npod web-1"), std::string::npos) << i;
}

TEST_F(ServiceForwards, ConnectionsShareOneSessionWithTheirPod) {
    auto fwd = forward(kEcho);
    ASSERT_TRUE(fwd.ok()) << fwd.error().chain();
    const auto& web = fwd->bound[0];
    const auto& echo = fwd->bound[1];
    ASSERT_EQ(web.address, echo.address);
    carry_at_once_and_in_turn(web.local_port, echo.local_port, web.address.c_str());
    auto upgrades = api_.requests_to("GET", kWeb1Forward);
    ASSERT_EQ(upgrades.size(), 1u);
    EXPECT_EQ(upgrades[0].target, kWeb1Forward);  // the ports travel in the streams
    EXPECT_TRUE(eventually([&] { return fwd->live->open_connections == 0; }));
    EXPECT_FALSE(fwd->live->problem());

    // kubectl's forward of the same service through the same server: the
    // same bytes, and one upgrade of its own for all of its connections.
    auto kubectl = test::find_kubectl();
    if (!kubectl) GTEST_SKIP() << "kubectl is not installed";
    test::KubectlProcess theirs(*kubectl, dir_ + "/config", dir_,
                                {"--context=" + options_.context, "port-forward", "-n", "shop", "svc/echo", ":80", ":9090"});
    auto out = theirs.wait_for_output(" -> 9090", 20s);
    ASSERT_TRUE(out) << theirs.errors();
    // "Forwarding from 127.0.0.1:PORT -> REMOTE", a line per port
    const auto port_to = [&](const std::string& remote) {
        std::istringstream lines(*out);
        for (std::string line; std::getline(lines, line);)
            if (const auto at = line.find("127.0.0.1:"); at != std::string::npos && line.ends_with(" -> " + remote))
                return static_cast<std::uint16_t>(std::atoi(line.c_str() + at + 10));
        return std::uint16_t(0);
    };
    ASSERT_NE(port_to("8080"), 0) << *out;
    carry_at_once_and_in_turn(port_to("8080"), port_to("9090"), "127.0.0.1");
    EXPECT_EQ(api_.requests_to("GET", kWeb1Forward).size(), 2u);
}

// A server without the SPDY session: every connection gets a WebSocket
// stream of its own, after one try at the session.
TEST_F(ServiceForwards, WithoutTheSessionEachConnectionOpensItsOwnStream) {
    api_.drop_spdy_tunnel();
    auto fwd = forward(kEcho);
    ASSERT_TRUE(fwd.ok()) << fwd.error().chain();
    const auto& web = fwd->bound[0];
    const auto& echo = fwd->bound[1];
    for (int i = 0; i < 2; ++i) EXPECT_NE(http_get(web.local_port, web.address.c_str()).find("\r\n\r\npod web-1"), std::string::npos) << i;
    {
        Client a(echo.local_port, echo.address.c_str()), b(echo.local_port, echo.address.c_str());
        ASSERT_TRUE(a.send(piece(0, 0)) && b.send(piece(1, 0)));
        EXPECT_TRUE(a.read_exactly(piece(0, 0).size()) == piece(0, 0));
        EXPECT_TRUE(b.read_exactly(piece(1, 0).size()) == piece(1, 0));
    }
    std::vector<std::string> targets;
    for (const auto& r : api_.requests_to("GET", kWeb1Forward)) targets.push_back(r.target);
    const std::string path = kWeb1Forward;
    EXPECT_EQ(targets, (std::vector<std::string>{path, path + "?ports=8080", path + "?ports=8080", path + "?ports=9090",
                                                 path + "?ports=9090"}));
    EXPECT_FALSE(fwd->live->problem());
}

// A session cut while it carries a connection ends that connection whole
// (not reported: the pod had answered); the next connection opens a new one.
TEST_F(ServiceForwards, ABrokenSessionGivesTheNextConnectionANewOne) {
    auto fwd = forward(kEcho);
    ASSERT_TRUE(fwd.ok()) << fwd.error().chain();
    const auto& echo = fwd->bound[1];
    Client held(echo.local_port, echo.address.c_str());
    ASSERT_TRUE(held.send("before the cut"));
    EXPECT_EQ(held.read_exactly(14), "before the cut");
    ASSERT_EQ(api_.cut_spdy_sessions(), 1u);
    EXPECT_TRUE(held.closed_by_peer());
    EXPECT_TRUE(eventually([&] { return fwd->live->open_connections == 0; })) << "the connection waits half-open";
    for (int i = 0; i < 2; ++i) {
        Client next(echo.local_port, echo.address.c_str());
        ASSERT_TRUE(next.send("after the cut"));
        EXPECT_EQ(next.read_exactly(13), "after the cut");
    }
    EXPECT_EQ(api_.requests_to("GET", kWeb1Forward).size(), 2u);
    EXPECT_TRUE(eventually([&] { return fwd->live->open_connections == 0; }));
    EXPECT_FALSE(fwd->live->problem());
}

// Sessions cut at every upgrade end before or after a connection's pair
// starts, as the race falls: either way the connection fails and says so,
// none goes over a WebSocket of its own (the server does speak the
// session), and once the cuts stop connections ride one session again.
TEST_F(ServiceForwards, SessionsCutAtEachUpgradeFailTheirConnectionsAndTheForwardKeepsToSessions) {
    auto fwd = forward(kEcho);
    ASSERT_TRUE(fwd.ok()) << fwd.error().chain();
    const auto& echo = fwd->bound[1];
    api_.reset_spdy_tunnels(true);
    for (int i = 0; i < 200; ++i) {
        Client c(echo.local_port, echo.address.c_str());
        ASSERT_TRUE(c.connected());
        ASSERT_TRUE(c.ended_by_peer(10)) << "client " << i << " was carried";
    }
    EXPECT_TRUE(eventually([&] { return fwd->live->open_connections == 0 && fwd->live->problem().has_value(); }));
    api_.reset_spdy_tunnels(false);
    Client last(echo.local_port, echo.address.c_str());
    ASSERT_TRUE(last.send("again"));
    EXPECT_EQ(last.read_exactly(5), "again");
    for (const auto& r : api_.requests_to("GET", kWeb1Forward)) ASSERT_EQ(r.target, kWeb1Forward) << "a WebSocket of its own";
    EXPECT_EQ(api_.cut_spdy_sessions(), 1u);
}

// An upgrade that gets no answer (its connection dropped) fails its
// connection and says why; it is no sign that the server lacks the session,
// so the next connections ride one, and none opens a WebSocket of its own.
TEST_F(ServiceForwards, AnUpgradeWithoutAnAnswerFailsItsConnectionAndTheForwardKeepsToSessions) {
    auto fwd = forward(kEcho);
    ASSERT_TRUE(fwd.ok()) << fwd.error().chain();
    const auto& echo = fwd->bound[1];
    api_.drop_spdy_upgrades(1);
    {
        Client c(echo.local_port, echo.address.c_str());
        ASSERT_TRUE(c.connected());
        EXPECT_TRUE(c.ended_by_peer(10));
    }
    EXPECT_TRUE(eventually([&] { return fwd->live->open_connections == 0 && fwd->live->problem().has_value(); }));
    EXPECT_EQ(fwd->live->problem().value_or(""), kPortForwardOpenFailed);
    for (int i = 0; i < 2; ++i) {
        Client next(echo.local_port, echo.address.c_str());
        ASSERT_TRUE(next.send("next"));
        EXPECT_EQ(next.read_exactly(4), "next") << i;
    }
    const auto requests = api_.requests_to("GET", kWeb1Forward);
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].target, kWeb1Forward) << "a WebSocket of its own";
    EXPECT_TRUE(eventually([&] { return !fwd->live->problem().has_value(); }));
}

// Pods chosen in turn: a session with the chosen pod; a connection still on
// the pod before goes on over its session, and that pod chosen again later
// gets a new one. A pod gone while chosen fails the connection with the
// server's text and the next one goes to a pod chosen afresh.
TEST_F(ServiceForwards, TheChosenPodChangingMovesToANewSession) {
    api_.load(R"(
apiVersion: v1
kind: Pod
metadata: {name: api-1, namespace: shop, labels: {app: api}}
spec: {containers: [{name: api, ports: [{name: http, containerPort: 8080}]}]}
status: {phase: Running, conditions: [{type: Ready, status: "True"}]}
---
apiVersion: v1
kind: Pod
metadata: {name: api-2, namespace: shop, labels: {app: api}}
spec: {containers: [{name: api, ports: [{name: http, containerPort: 8080}]}]}
status: {phase: Running, conditions: [{type: Ready, status: "True"}]}
)");
    auto api1 = test_peer::http_target("pod api-1");
    auto api2 = test_peer::http_target("pod api-2");
    api_.set_port_target("shop", "api-1", 8080, api1->port());
    api_.set_port_target("shop", "api-2", 8080, api2->port());
    auto fwd = forward(R"({"metadata": {"name": "api", "namespace": "shop"}, "spec": {"selector": {"app": "api"},
        "ports": [{"port": 80, "targetPort": "http"}, {"port": 81, "targetPort": "metrics"}, {"port": 9090}]}})");
    ASSERT_TRUE(fwd.ok()) << fwd.error().chain();
    const auto address = fwd->bound[0].address;
    const auto get = [&] { return http_get(fwd->bound[0].local_port, address.c_str()); };
    // An answer from `pod`; its relay is over (and has cleared the problem)
    // before the test goes on, so it cannot clear a later one's.
    const auto served_by = [&](const std::string& pod) {
        EXPECT_NE(get().find("\r\n\r\npod " + pod), std::string::npos) << pod;
        EXPECT_TRUE(eventually([&] { return fwd->live->open_connections == 1 && !fwd->live->problem(); }));
    };
    // A connection that fails empties the pod cache: the next one takes the next pod.
    const auto move_on = [&] {
        Client failing(fwd->bound[1].local_port, address.c_str());
        EXPECT_TRUE(failing.closed_by_peer());
        EXPECT_TRUE(eventually([&] { return fwd->live->problem().has_value(); }));
    };
    const auto upgrades = [&](const char* pod) {
        return api_.requests_to("GET", std::string("/api/v1/namespaces/shop/pods/") + pod + "/portforward").size();
    };
    Client held(fwd->bound[2].local_port, address.c_str());
    ASSERT_TRUE(held.send("on api-1"));
    EXPECT_EQ(held.read_exactly(8), "on api-1");
    move_on();
    served_by("api-2");
    EXPECT_EQ(fwd->live->target(), "api-2");
    EXPECT_EQ(upgrades("api-1"), 1u);
    EXPECT_EQ(upgrades("api-2"), 1u);
    ASSERT_TRUE(held.send("still on api-1"));
    EXPECT_EQ(held.read_exactly(14), "still on api-1");
    move_on();
    served_by("api-1");
    EXPECT_EQ(upgrades("api-1"), 2u);
    EXPECT_EQ(upgrades("api-2"), 1u);

    auto client = KubeClient::create(api_context(api_, "direct"), kOrdinaryLimits);
    ASSERT_TRUE(client.ok());
    KubeRequest del;
    del.method = "DELETE";
    del.path = "/api/v1/namespaces/shop/pods/api-1";
    auto deleted = core::block_on((*client)->send(std::move(del)));
    ASSERT_TRUE(deleted.ok() && deleted->status == 200);
    // Its connection reads the pod first, and fails with the server's answer.
    EXPECT_EQ(get(), "");
    EXPECT_TRUE(eventually([&] { return fwd->live->problem().value_or("").starts_with("pods \"api-1\" not found"); }))
        << fwd->live->problem().value_or("");
    served_by("api-2");
    EXPECT_EQ(upgrades("api-2"), 2u);
    // A port that refuses on the pod is the connection's failure too.
    api2.reset();
    EXPECT_EQ(get(), "");
    EXPECT_TRUE(eventually([&] { return fwd->live->problem().value_or("").find("connection refused") != std::string::npos; }))
        << fwd->live->problem().value_or("");
}

TEST_F(ServiceForwards, AnUnknownContextFailsTheStart) {
    auto spec = forward_spec_from_object(ResourceKind::Services, Json::parse(kWeb));
    auto fwd = start(ServiceForwardRequest("no-such-context", *spec, claim_forward_address(), false));
    ASSERT_FALSE(fwd.ok());
    EXPECT_FALSE(fwd.error().message().empty());
    EXPECT_EQ(forward_addresses_in_use(), 0);
}

}  // namespace
}  // namespace kelmo::kube
