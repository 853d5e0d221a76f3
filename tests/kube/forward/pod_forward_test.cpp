// Pod forwards against the test API server, relayed to loopback HTTP
// targets, and the demo responder.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <thread>

#include "core/oneshot.h"
#include "core/task.h"
#include "forward_peer.h"
#include "kube/forward/forward_target.h"
#include "kube/forward/pod_forward.h"
#include "kube/kube_client.h"
#include "kube/port_forward.h"
#include "platform/process.h"
#include "support/kube_api_server.h"
#include "support/kubectl_run.h"
#include "../api_context.h"

namespace kelmo::kube {
namespace {

using namespace std::chrono_literals;
using test_peer::Client;
using test_peer::http_get;
using SK = PodForwardStatus::Kind;

constexpr const char* kShop = R"(
apiVersion: v1
kind: Pod
metadata: {name: web-1, namespace: shop, labels: {app: web}, creationTimestamp: "2026-01-01T00:00:00Z"}
spec: {containers: [{name: web, ports: [{name: http, containerPort: 8080}]}]}
status: {phase: Running, conditions: [{type: Ready, status: "True"}]}
---
apiVersion: v1
kind: Pod
metadata: {name: web-2, namespace: shop, labels: {app: web}, creationTimestamp: "2026-01-02T00:00:00Z"}
spec: {containers: [{name: web, ports: [{name: http, containerPort: 8080}]}]}
status: {phase: Running, conditions: [{type: Ready, status: "True"}]}
---
apiVersion: v1
kind: Pod
metadata: {name: job-1, namespace: shop, labels: {app: job}}
spec: {containers: [{name: job}]}
status: {phase: Pending}
---
apiVersion: v1
kind: Service
metadata: {name: web, namespace: shop}
spec: {selector: {app: web}, ports: [{port: 80, targetPort: http}, {port: 90}]}
---
apiVersion: v1
kind: Service
metadata: {name: bare, namespace: shop}
spec: {ports: [{port: 80}]}
---
apiVersion: v1
kind: Service
metadata: {name: empty, namespace: shop}
spec: {selector: {app: none}, ports: [{port: 80}]}
---
apiVersion: apps/v1
kind: Deployment
metadata: {name: web, namespace: shop}
spec: {selector: {matchLabels: {app: web}}, template: {metadata: {labels: {app: web}}, spec: {containers: [{name: web}]}}}
---
apiVersion: batch/v1
kind: CronJob
metadata: {name: nightly, namespace: shop}
spec: {schedule: "0 0 * * *", jobTemplate: {spec: {template: {spec: {containers: [{name: job}]}}}}}
)";

Json json(const char* text) { return Json::parse(text); }

template <class F>
bool eventually(F&& f, std::chrono::milliseconds limit = 8s) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        if (f()) return true;
        std::this_thread::sleep_for(20ms);
    }
    return f();
}

TEST(ForwardTargetRules, PicksReadyThenOldestThenName) {
    const auto pod = [](const char* name, bool ready, const char* created, const char* phase = "Running") {
        Json p = {{"metadata", {{"name", name}}}, {"status", {{"phase", phase}}}};
        if (created) p["metadata"]["creationTimestamp"] = created;
        if (ready) p["status"]["conditions"] = Json::array({{{"type", "Ready"}, {"status", "True"}}});
        return p;
    };
    struct Case {
        std::vector<Json> pods;
        std::string picked;  // empty: none
    };
    const std::vector<Case> cases = {
        {{pod("old", false, "2026-01-01T00:00:00Z"), pod("young", true, "2026-03-01T00:00:00Z")}, "young"},
        {{pod("b", true, "2026-03-01T00:00:00Z"), pod("a", true, "2026-01-01T00:00:00Z")}, "a"},
        {{pod("b", true, "2026-01-01T00:00:00Z"), pod("a", true, "2026-01-01T00:00:00Z")}, "a"},
        {{pod("dated", true, "2026-01-01T00:00:00Z"), pod("undated", true, nullptr)}, "undated"},
        {{pod("pending", true, nullptr, "Pending"), pod("done", true, nullptr, "Succeeded")}, ""},
    };
    for (const auto& c : cases) {
        auto picked = pick_forward_pod(c.pods);
        EXPECT_EQ(picked ? (*picked)["metadata"]["name"].get<std::string>() : "", c.picked);
    }
    Json deleting = pod("gone", true, nullptr);
    deleting["metadata"]["deletionTimestamp"] = "2026-01-01T00:00:00Z";
    EXPECT_FALSE(pick_forward_pod({deleting}));
}

TEST(ForwardTargetRules, SelectorTexts) {
    EXPECT_EQ(selector_map_string({{"tier", "api"}, {"app", "web"}}), "app=web,tier=api");
    auto text = label_selector_string(json(R"({"matchLabels": {"tier": "api", "app": "web"},
        "matchExpressions": [{"key": "env", "operator": "In", "values": ["a", "b"]},
                             {"key": "x", "operator": "NotIn", "values": ["1"]},
                             {"key": "k", "operator": "Exists"}, {"key": "d", "operator": "DoesNotExist"},
                             {"key": "odd", "operator": "Near", "values": ["q"]}]})"));
    ASSERT_TRUE(text.ok());
    EXPECT_EQ(*text, "app=web,tier=api,env in (a,b),x notin (1),k,!d");
    EXPECT_EQ(*label_selector_string(json("{}")), "");
    EXPECT_FALSE(label_selector_string(json(R"({"matchLabels": ["app"]})")).ok());
}

TEST(ForwardTargetRules, PortLookups) {
    const Json service = json(R"({"spec": {"ports": [{"port": 80, "targetPort": "web"}, {"port": 90},
                                                     {"port": 100, "targetPort": 70000}]}})");
    EXPECT_EQ(std::get<std::string>(*service_target_port(service, 80)), "web");
    EXPECT_EQ(std::get<std::int64_t>(*service_target_port(service, 90)), 90);
    EXPECT_EQ(service_target_port(service, 81).error().message(), "Service has no port 81");
    EXPECT_EQ(service_target_port(json("{}"), 81).error().message(), "Service has no port 81");

    const Json pod = json(R"({"metadata": {"name": "web-1"}, "spec": {
        "initContainers": [{"ports": [{"name": "init", "containerPort": 1}]}],
        "containers": [{"ports": [{"name": "metrics", "containerPort": 9090}]},
                       {"ports": [{"name": "web", "containerPort": 8080}, {"name": "web", "containerPort": 8081}]}]}})");
    EXPECT_EQ(*container_port_for(pod, std::string("web")), 8080);
    EXPECT_EQ(*container_port_for(pod, std::int64_t(5000)), 5000);
    EXPECT_EQ(container_port_for(pod, std::int64_t(70000)).error().message(), "invalid port 70000");
    EXPECT_EQ(container_port_for(pod, std::string("init")).error().message(), "pod web-1 has no port named `init`");
    EXPECT_EQ(container_port_for(json("{}"), std::string("web")).error().message(), "pod  has no port named `web`");
    // An empty name matches only a port named "", never one without a name.
    const Json unnamed = json(R"({"metadata": {"name": "u"}, "spec": {"containers": [
        {"ports": [{"containerPort": 1234}, {"name": 7, "containerPort": 1235}]}, "x",
        {"ports": [{"name": "", "containerPort": 5555}]}]}})");
    EXPECT_EQ(*container_port_for(unnamed, std::string("")), 5555);
    EXPECT_EQ(container_port_for(unnamed, std::string("7")).error().message(), "pod u has no port named `7`");
}

// A server with the shop, a kubeconfig naming it and two HTTP targets that
// stand for the pods' port 8080.
class PodForwards : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/kelmo-forward-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        dir_ = pattern;
        api_.load(kShop);
        static int contexts = 0;
        options_.context = "forwards-" + std::to_string(++contexts);
        api_.write_kubeconfig(dir_ + "/config", options_);
        if (const char* old = std::getenv("KUBECONFIG")) old_kubeconfig_ = old;
        ::setenv("KUBECONFIG", (dir_ + "/config").c_str(), 1);
        web1_ = test_peer::http_target("pod web-1");
        web2_ = test_peer::http_target("pod web-2");
        api_.set_port_target("shop", "web-1", 8080, web1_->port());
        api_.set_port_target("shop", "web-2", 8080, web2_->port());
        auto made = KubeClient::create(api_context(api_, "direct"), kOrdinaryLimits);
        ASSERT_TRUE(made.ok());
        client_ = *made;
    }
    void TearDown() override {
        if (old_kubeconfig_) ::setenv("KUBECONFIG", old_kubeconfig_->c_str(), 1);
        else ::unsetenv("KUBECONFIG");
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }

    PodForwardRequest request(ResourceKind kind, std::string name, std::uint16_t port, std::uint16_t local = 0) const {
        PodForwardRequest r;
        r.context = options_.context;
        r.ns = "shop";
        r.name = std::move(name);
        r.remote_port = port;
        r.local_port = local;
        r.kind = kind;
        return r;
    }
    Result<PodForwardHandle> open(PodForwardRequest r) { return core::block_on(open_pod_forward(std::move(r))); }
    void delete_pod(const std::string& name) {
        KubeRequest del;
        del.method = "DELETE";
        del.path = "/api/v1/namespaces/shop/pods/" + name;
        auto r = core::block_on(client_->send(std::move(del)));
        ASSERT_TRUE(r.ok() && r->status == 200) << (r.ok() ? r->body : r.error().chain());
    }

    test::KubeApiServer api_;
    test::KubeconfigOptions options_;
    std::string dir_;
    std::optional<std::string> old_kubeconfig_;
    std::unique_ptr<test::TestServer> web1_, web2_;
    std::shared_ptr<KubeClient> client_;
};

TEST_F(PodForwards, ResolvesEachShapeOfTarget) {
    struct Case {
        ResourceKind kind;
        std::string name;
        std::uint16_t port;
        std::string expected;  // "pod:port" or the error text
    };
    const std::vector<Case> cases = {
        {ResourceKind::Pods, "web-2", 8080, "web-2:8080"},
        {ResourceKind::Pods, "job-1", 8080, "pod job-1 isn't running"},
        {ResourceKind::Pods, "gone", 8080, "pods \"gone\" not found"},
        {ResourceKind::Services, "web", 80, "web-1:8080"},
        {ResourceKind::Services, "web", 90, "web-1:90"},
        {ResourceKind::Services, "web", 81, "Service has no port 81"},
        {ResourceKind::Services, "bare", 80, "service bare has no selector"},
        {ResourceKind::Services, "empty", 80, "no running pod behind service empty"},
        {ResourceKind::Deployments, "web", 8080, "web-1:8080"},
        {ResourceKind::CronJobs, "nightly", 80, "nightly has no selector"},
        {ResourceKind::Nodes, "node-1", 80, "unsupported kind"},
    };
    for (const auto& c : cases) {
        auto r = core::block_on(resolve_forward_target(client_, request(c.kind, c.name, c.port)));
        EXPECT_EQ(r.ok() ? r->first + ":" + std::to_string(r->second) : r.error().message(), c.expected) << c.name;
    }
}

TEST_F(PodForwards, CarriesRealTrafficForEachKind) {
    for (auto [kind, name, port] : {std::tuple{ResourceKind::Pods, "web-2", 8080}, {ResourceKind::Services, "web", 80},
                                    {ResourceKind::Deployments, "web", 8080}}) {
        auto fwd = open(request(kind, name, std::uint16_t(port)));
        ASSERT_TRUE(fwd.ok()) << fwd.error().chain();
        EXPECT_NE(fwd->local_port(), 0);
        EXPECT_EQ(fwd->state()->status().kind, SK::Active);
        const std::string reply = http_get(fwd->local_port());
        EXPECT_NE(reply.find(kind == ResourceKind::Pods ? "\r\n\r\npod web-2" : "\r\n\r\npod web-1"), std::string::npos)
            << reply;
        EXPECT_TRUE(eventually([&] { return fwd->state()->active_connections == 0; }));
        EXPECT_EQ(fwd->state()->total_connections, 1u);
        EXPECT_EQ(fwd->state()->bytes_from_pod, reply.size());
        EXPECT_GT(fwd->state()->bytes_to_pod, 0u);
    }
}

// kubectl's own port-forward (SPDY frames in a WebSocket) through the same
// server carries the same answers as ours; a refused target is its error.
TEST_F(PodForwards, CarriesWhatKubectlPortForwardCarries) {
    auto kubectl = test::find_kubectl();
    if (!kubectl) GTEST_SKIP() << "kubectl is not installed";
    auto ours = open(request(ResourceKind::Pods, "web-2", 8080));
    ASSERT_TRUE(ours.ok()) << ours.error().chain();
    test::KubectlProcess theirs(*kubectl, dir_ + "/config", dir_,
                                {"--context=" + options_.context, "port-forward", "-n", "shop", "pod/web-2", ":8080", ":9090"});
    auto out = theirs.wait_for_output(" -> 9090", 20s);
    ASSERT_TRUE(out) << theirs.errors();
    const auto at = out->find("127.0.0.1:");
    ASSERT_NE(at, std::string::npos) << *out;
    const auto kubectl_port = static_cast<std::uint16_t>(std::atoi(out->c_str() + at + 10));
    auto answer = [](const std::string& reply) {
        const auto body = reply.find("\r\n\r\n");
        return reply.substr(0, reply.find("\r\n")) + "|" + (body == std::string::npos ? "" : reply.substr(body + 4));
    };
    for (int i = 0; i < 3; ++i) {
        const std::string mine = answer(http_get(ours->local_port())), kubectls = answer(http_get(kubectl_port));
        EXPECT_EQ(kubectls, mine) << "connection " << i;
        EXPECT_EQ(mine, "HTTP/1.1 200 OK|pod web-2");
    }
    // 9090 has no target: the server echoes, also for kubectl's second port.
    const auto at2 = out->find("127.0.0.1:", out->find(" -> 8080"));
    ASSERT_NE(at2, std::string::npos) << *out;
    Client echo(static_cast<std::uint16_t>(std::atoi(out->c_str() + at2 + 10)));
    ASSERT_TRUE(echo.connected());
    ASSERT_TRUE(echo.send("ping through spdy"));
    EXPECT_EQ(echo.read_exactly(17), "ping through spdy");

    // The target goes away: kubectl reports the server's error text.
    web2_.reset();
    (void)http_get(kubectl_port);
    for (int i = 0; i < 250 && theirs.errors().find("failed to connect") == std::string::npos; ++i)
        std::this_thread::sleep_for(20ms);
    EXPECT_NE(theirs.errors().find("error forwarding port 8080 to pod web-2"), std::string::npos) << theirs.errors();
}

// A reader that stalls makes the relay's writes fall back from the direct
// send to the strand and the socket's read-ahead pause; every byte still
// arrives once, in order.
TEST_F(PodForwards, ABulkAnswerToAStallingReaderArrivesWhole) {
    std::string body(16 << 20, '\0');
    for (std::size_t i = 0; i < body.size(); ++i) body[i] = char('a' + (i * 7 + i / 65536) % 26);
    auto big = test_peer::http_target(body);
    api_.set_port_target("shop", "web-2", 8080, big->port());
    auto fwd = open(request(ResourceKind::Pods, "web-2", 8080));
    ASSERT_TRUE(fwd.ok()) << fwd.error().chain();
    Client c(fwd->local_port());
    ASSERT_TRUE(c.send("GET / HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n"));
    std::string reply = c.read_exactly(1 << 20);
    std::this_thread::sleep_for(300ms);  // the relay's buffers fill meanwhile
    reply += c.read_all();
    const auto head_end = reply.find("\r\n\r\n");
    ASSERT_NE(head_end, std::string::npos);
    EXPECT_TRUE(reply.compare(head_end + 4, std::string::npos, body) == 0) << "the body arrived changed";
    EXPECT_EQ(reply.size() - head_end - 4, body.size());
    EXPECT_TRUE(eventually([&] { return fwd->state()->bytes_from_pod == reply.size(); }));
}

// A loopback target that sends `total` bytes of a known pattern to each
// connection and counts what its socket took.
class CountingTarget {
public:
    explicit CountingTarget(std::size_t total) : total_(total) {
        fd_ = test_peer::listen_on_loopback(port_, 4);
        thread_ = std::thread([this] {
            const int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
            if (c < 0) return;
            std::string chunk(1 << 20, '\0');
            while (sent_ < total_) {
                const std::size_t n = std::min(chunk.size(), total_ - sent_);
                for (std::size_t i = 0; i < n; ++i) chunk[i] = byte_at(sent_ + i);
                std::size_t at = 0;
                while (at < n) {
                    const auto k = ::send(c, chunk.data() + at, n - at, MSG_NOSIGNAL);
                    if (k <= 0) break;
                    at += std::size_t(k);
                    sent_ += std::size_t(k);
                }
                if (at < n) break;
            }
            ::close(c);
        });
    }
    ~CountingTarget() {
        ::shutdown(fd_, SHUT_RDWR);
        ::close(fd_);
        thread_.join();
    }
    static char byte_at(std::size_t i) { return char('a' + (i * 7 + i / 65536) % 26); }
    std::uint16_t port() const { return port_; }
    std::size_t sent() const { return sent_; }

private:
    std::size_t total_;
    int fd_ = -1;
    std::uint16_t port_ = 0;
    std::atomic<std::size_t> sent_{0};
    std::thread thread_;
};

// A local client that stops reading holds the pod back: what the relay
// keeps for it stays bounded (the pod's sends stall far short of the whole
// answer), over a SPDY stream pair and over a WebSocket stream alike, and
// every byte still arrives once it reads again.
TEST_F(PodForwards, AClientThatStopsReadingHoldsThePodBackWithinABound) {
    constexpr std::size_t kTotal = 192u << 20;
    // Well above what the sockets on the way and the relay's bounded
    // queues hold, well below the whole answer.
    constexpr std::size_t kHeldAtMost = 128u << 20;
    for (const bool spdy : {true, false}) {
        SCOPED_TRACE(spdy ? "SPDY stream pair" : "WebSocket stream");
        if (!spdy) api_.drop_spdy_tunnel();
        CountingTarget target(kTotal);
        api_.set_port_target("shop", "web-2", 8080, target.port());
        auto fwd = open(request(ResourceKind::Pods, "web-2", 8080));
        ASSERT_TRUE(fwd.ok()) << fwd.error().chain();
        Client c(fwd->local_port());
        ASSERT_TRUE(c.connected());
        // Waits until the pod's sends stall (or the time runs out).
        ASSERT_TRUE(eventually([&] { return target.sent() > 0; }));
        std::size_t last = 0;
        for (int still = 0, i = 0; still < 10 && i < 400; ++i) {
            std::this_thread::sleep_for(20ms);
            const std::size_t now = target.sent();
            still = now == last ? still + 1 : 0;
            last = now;
        }
        EXPECT_LT(target.sent(), kHeldAtMost);
        std::size_t got = 0;
        bool same = true;
        char buf[1 << 16];
        for (;;) {
            const auto n = ::recv(c.fd(), buf, sizeof buf, 0);
            if (n <= 0) break;
            for (ssize_t i = 0; i < n && same; ++i) same = buf[i] == CountingTarget::byte_at(got + std::size_t(i));
            got += std::size_t(n);
        }
        EXPECT_EQ(got, kTotal);
        EXPECT_TRUE(same) << "the answer arrived changed";
    }
}

// A loopback target that waits for a connection's first byte, a digit i,
// then sends it totals[i] bytes of CountingTarget's pattern and ends it;
// it counts the connections that are over (sent whole, or ended by the
// other side).
class PatternTarget {
public:
    explicit PatternTarget(std::vector<std::size_t> totals) : totals_(std::move(totals)) {
        fd_ = test_peer::listen_on_loopback(port_, 16);
        accepting_ = std::thread([this] {
            for (;;) {
                const int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
                if (c < 0) return;
                std::lock_guard lock(mu_);
                conns_.push_back(c);
                senders_.emplace_back([this, c] { serve(c); });
            }
        });
    }
    ~PatternTarget() {
        ::shutdown(fd_, SHUT_RDWR);
        accepting_.join();
        {
            std::lock_guard lock(mu_);
            for (int c : conns_) ::shutdown(c, SHUT_RDWR);
        }
        for (auto& t : senders_) t.join();
        for (int c : conns_) ::close(c);
        ::close(fd_);
    }
    std::uint16_t port() const { return port_; }
    std::size_t connections() {
        std::lock_guard lock(mu_);
        return conns_.size();
    }
    std::size_t over() const { return over_; }
    // What the connections' sockets took, all told.
    std::size_t sent() const { return sent_; }

private:
    void serve(int c) {
        char which = 0;
        if (::recv(c, &which, 1, 0) == 1 && which >= '0' && std::size_t(which - '0') < totals_.size()) {
            const std::size_t total = totals_[std::size_t(which - '0')];
            std::string chunk(1 << 20, '\0');
            for (std::size_t sent = 0; sent < total;) {
                const std::size_t n = std::min(chunk.size(), total - sent);
                for (std::size_t i = 0; i < n; ++i) chunk[i] = CountingTarget::byte_at(sent + i);
                const auto k = ::send(c, chunk.data(), n, MSG_NOSIGNAL);
                if (k <= 0) break;
                sent += std::size_t(k);
                sent_ += std::size_t(k);
            }
        }
        ::shutdown(c, SHUT_WR);
        ++over_;
    }
    std::vector<std::size_t> totals_;
    int fd_ = -1;
    std::uint16_t port_ = 0;
    std::atomic<std::size_t> over_{0}, sent_{0};
    std::mutex mu_;
    std::vector<int> conns_;
    std::vector<std::thread> senders_;
    std::thread accepting_;
};

// Reads what the peer sends until it ends; false when a byte differs from
// the pattern.
bool read_pattern(Client& c, std::size_t& got) {
    bool same = true;
    char buf[1 << 16];
    for (;;) {
        const auto n = ::recv(c.fd(), buf, sizeof buf, 0);
        if (n <= 0) return same;
        for (ssize_t i = 0; i < n && same; ++i) same = buf[i] == CountingTarget::byte_at(got + std::size_t(i));
        got += std::size_t(n);
    }
}

// Waits until what `target` sends stops growing (or the time runs out).
void until_sends_stall(const PatternTarget& target) {
    std::size_t last = 0;
    for (int still = 0, i = 0; still < 10 && i < 400; ++i) {
        std::this_thread::sleep_for(20ms);
        still = target.sent() == last && last > 0 ? still + 1 : 0;
        last = target.sent();
    }
}

// A client that closes in the middle of a download, with bytes unread (its
// side resets) or after reading all it holds (a plain end): its connection
// is over at once, the pod's side sees the end, and the forward carries
// the next connection whole, over a SPDY stream pair and a WebSocket
// stream alike.
TEST_F(PodForwards, AClientThatClosesMidDownloadEndsItsConnectionAndTheNextGetsEveryByte) {
    constexpr std::size_t kTotal = 48u << 20;
    for (const bool spdy : {true, false}) {
        if (!spdy) api_.drop_spdy_tunnel();
        for (const bool reset : {true, false}) {
            SCOPED_TRACE(std::string(spdy ? "SPDY stream pair" : "WebSocket stream") + (reset ? ", reset" : ", plain end"));
            PatternTarget target({kTotal});
            api_.set_port_target("shop", "web-2", 8080, target.port());
            auto fwd = open(request(ResourceKind::Pods, "web-2", 8080));
            ASSERT_TRUE(fwd.ok()) << fwd.error().chain();
            {
                Client early(fwd->local_port());
                ASSERT_TRUE(early.send("0"));
                ASSERT_EQ(early.read_exactly(5u << 20).size(), 5u << 20);
                if (reset) {
                    const linger abort{1, 0};
                    ::setsockopt(early.fd(), SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
                } else {
                    char buf[1 << 16];
                    while (::recv(early.fd(), buf, sizeof buf, MSG_DONTWAIT) > 0) {
                    }
                }
            }
            EXPECT_TRUE(eventually([&] { return fwd->state()->active_connections == 0; })) << "the relay hangs";
            EXPECT_TRUE(eventually([&] { return target.over() == 1; })) << "the pod side was not ended";
            Client next(fwd->local_port());
            ASSERT_TRUE(next.send("0"));
            std::size_t got = 0;
            EXPECT_TRUE(read_pattern(next, got)) << "the answer arrived changed";
            EXPECT_EQ(got, kTotal);
            EXPECT_EQ(target.connections(), 2u);
        }
    }
}

// One client stops reading while another of the same forward downloads:
// the other goes on whether its pair came first (it shares the session
// with the stalled one, whose answer waits in its own bounded room) or
// later (a fresh session takes it), and the stalled client still gets
// every byte once it reads.
TEST_F(PodForwards, AClientThatStopsReadingHoldsNoOtherConnectionBack) {
    struct Case {
        const char* name;
        bool other_first;
        std::size_t stalled_total, other_total;
        std::size_t sessions;
    };
    const std::vector<Case> cases = {
        {"the other opened before the stall", true, 12u << 20, 64u << 20, 1},
        {"the other opened after the stall", false, 64u << 20, 32u << 20, 2},
    };
    const std::string path = "/api/v1/namespaces/shop/pods/web-2/portforward";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // "0" asks the stalled client's answer, "1" the other's.
        PatternTarget target({c.stalled_total, c.other_total});
        api_.set_port_target("shop", "web-2", 8080, target.port());
        const auto upgrades = api_.requests_to("GET", path).size();
        auto fwd = open(request(ResourceKind::Pods, "web-2", 8080));
        ASSERT_TRUE(fwd.ok()) << fwd.error().chain();
        std::optional<Client> other;
        if (c.other_first) {
            other.emplace(fwd->local_port());
            ASSERT_TRUE(eventually([&] { return target.connections() == 1; })) << "its pair did not open";
        }
        Client stalled(fwd->local_port());
        ASSERT_TRUE(stalled.send("0"));
        until_sends_stall(target);
        if (!other) other.emplace(fwd->local_port());
        ASSERT_TRUE(other->send("1"));
        std::size_t other_got = 0;
        EXPECT_TRUE(read_pattern(*other, other_got)) << "the other answer arrived changed";
        EXPECT_EQ(other_got, c.other_total) << "the other connection was held back";
        std::size_t got = 0;
        EXPECT_TRUE(read_pattern(stalled, got)) << "the stalled answer arrived changed";
        EXPECT_EQ(got, c.stalled_total);
        EXPECT_EQ(api_.requests_to("GET", path).size() - upgrades, c.sessions);
    }
}

// The upload side sends while it reads on: a bulk upload must still reach
// the pod whole and in order, and every byte counted once it is sent.
TEST_F(PodForwards, ABulkUploadArrivesWholeAndInOrder) {
    std::string body(24 << 20, '\0');
    for (std::size_t i = 0; i < body.size(); ++i) body[i] = char('a' + (i * 7 + i / 65536) % 26);
    auto fwd = open(request(ResourceKind::Pods, "web-1", 9090));  // no target there: the server echoes
    ASSERT_TRUE(fwd.ok()) << fwd.error().chain();
    Client c(fwd->local_port());
    ASSERT_TRUE(c.connected());
    bool sent = false;
    std::thread sender([&] { sent = c.send(body); });
    const std::string echoed = c.read_exactly(body.size());
    sender.join();
    EXPECT_TRUE(sent);
    ASSERT_EQ(echoed.size(), body.size());
    EXPECT_TRUE(echoed == body) << "the upload arrived changed";
    EXPECT_TRUE(eventually([&] { return fwd->state()->bytes_to_pod == body.size(); }));
}

TEST_F(PodForwards, AClientThatStopsSendingStillGetsTheAnswer) {
    auto fwd = open(request(ResourceKind::Pods, "web-1", 8080));
    ASSERT_TRUE(fwd.ok());
    Client c(fwd->local_port());
    c.send("GET / HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
    c.shutdown_send();
    EXPECT_NE(c.read_all().find("pod web-1"), std::string::npos);
}

// A client's end of stream reaches the pod, whose answer (written only once
// its input ended) still reaches the client: over a SPDY stream pair, and
// over a WebSocket stream where the server has no tunnel, through its close
// message.
TEST_F(PodForwards, TheClientsEndReachesThePodAndItsAnswerComesBack) {
    test_peer::EofTarget target;
    api_.set_port_target("shop", "web-1", 7070, target.port());
    for (const bool tunnel : {true, false}) {
        SCOPED_TRACE(tunnel ? "tunnel" : "websocket");
        if (!tunnel) api_.drop_spdy_tunnel();
        const auto upgrades = api_.requests_to("GET", "/api/v1/namespaces/shop/pods/web-1/portforward").size();
        auto fwd = open(request(ResourceKind::Pods, "web-1", 7070));
        ASSERT_TRUE(fwd.ok()) << fwd.error().chain();
        for (const char* body : {"hello", ""}) {
            Client c(fwd->local_port());
            c.send(body);
            c.shutdown_send();
            EXPECT_EQ(c.read_all(), "read " + std::to_string(std::strlen(body)) + " bytes") << body;
        }
        EXPECT_TRUE(eventually([&] { return fwd->state()->bytes_to_pod == 5; }));
        const auto asked = api_.requests_to("GET", "/api/v1/namespaces/shop/pods/web-1/portforward").size() - upgrades;
        EXPECT_EQ(asked, tunnel ? 1u : 3u) << "one session, or the refused tunnel and a stream per connection";
    }
}

// A server of the older channel form only (a kubelet's) has no close
// message: the client's end is not passed on, yet an answer the pod gives
// without waiting for it still comes back.
TEST_F(PodForwards, OverAServerWithoutTheCloseMessageAnAnswerStillComesBack) {
    api_.speak_v4_channels_only();
    auto fwd = open(request(ResourceKind::Pods, "web-2", 8080));
    ASSERT_TRUE(fwd.ok()) << fwd.error().chain();
    Client c(fwd->local_port());
    c.send("GET / HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
    c.shutdown_send();
    EXPECT_NE(c.read_all().find("pod web-2"), std::string::npos);
}

// There the pod never learns that a client went, so a pod that keeps its
// connections open (the echo port here) would hold the relay for ever: it
// ends once the client's socket is gone (a reset here; keepalive brings a
// closed client's), while a client that only ended its sending side keeps
// its connection.
TEST_F(PodForwards, OverAServerWithoutTheCloseMessageAClientThatWentEndsItsRelay) {
    api_.speak_v4_channels_only();
    auto fwd = open(request(ResourceKind::Pods, "web-1", 9090));  // no target there: the server echoes
    ASSERT_TRUE(fwd.ok()) << fwd.error().chain();
    Client half(fwd->local_port());
    ASSERT_TRUE(half.send("half"));
    EXPECT_EQ(half.read_exactly(4), "half");
    half.shutdown_send();
    {
        Client gone(fwd->local_port());
        ASSERT_TRUE(gone.send("gone"));
        EXPECT_EQ(gone.read_exactly(4), "gone");
        const linger reset{1, 0};
        ::setsockopt(gone.fd(), SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
    }
    EXPECT_TRUE(eventually([&] { return fwd->state()->active_connections == 1; }, 20s));
    std::this_thread::sleep_for(1500ms);  // two looks at the half-closed one's socket
    EXPECT_EQ(fwd->state()->active_connections, 1u);
}

TEST_F(PodForwards, ABusyPortFailsBeforeAnyClusterCall) {
    auto first = open(request(ResourceKind::Pods, "web-1", 8080));
    ASSERT_TRUE(first.ok());
    api_.clear_log();
    auto second = open(request(ResourceKind::Pods, "web-1", 8080, first->local_port()));
    ASSERT_FALSE(second.ok());
    EXPECT_EQ(second.error().message(), "port " + std::to_string(first->local_port()) + " is already in use");
    EXPECT_TRUE(api_.requests().empty());
    auto refused = open(request(ResourceKind::Pods, "job-1", 8080));
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().message(), "pod job-1 isn't running");
}

TEST_F(PodForwards, AConnectionMovesOnWhenItsPodIsGone) {
    auto fwd = open(request(ResourceKind::Services, "web", 80));
    ASSERT_TRUE(fwd.ok());
    delete_pod("web-1");
    // before the watcher looks: the cached pod is gone, the relay resolves again
    EXPECT_NE(http_get(fwd->local_port()).find("pod web-2"), std::string::npos);
    EXPECT_EQ(fwd->state()->status().kind, SK::Active);
    EXPECT_EQ(fwd->state()->current_target(), ForwardTarget("web-2", 8080));
}

// The text of a failed open: a refused upgrade shows its Status's message,
// a connection that failed the client's own error.
TEST_F(PodForwards, AFailedOpenShowsTheServersOrTheClientsOwnText) {
    auto fwd = open(request(ResourceKind::Services, "web", 80));
    ASSERT_TRUE(fwd.ok()) << fwd.error().chain();
    delete_pod("web-1");
    api_.delay("GET", "/api/v1/namespaces/shop/pods", 3s);  // holds the re-resolution
    std::string reply;
    std::thread client([&] { reply = http_get(fwd->local_port()); });
    PodForwardStatus seen;
    EXPECT_TRUE(eventually([&] { return (seen = fwd->state()->status()).kind == SK::Retrying; }));
    EXPECT_EQ(seen.text, "pods \"web-1\" not found");
    client.join();
    EXPECT_NE(reply.find("\r\n\r\npod web-2"), std::string::npos) << reply;

    auto gone = test_peer::http_target("gone");
    ResolvedContext nowhere = api_context(api_, "nowhere");
    nowhere.server = "https://127.0.0.1:" + std::to_string(gone->port());
    gone.reset();
    auto made = KubeClient::create(nowhere, kOrdinaryLimits);
    ASSERT_TRUE(made.ok());
    auto opened = core::block_on(PortForwardStream::open(*made, "shop", "web-2", {8080}));
    ASSERT_FALSE(opened.ok());
    EXPECT_FALSE(port_forward_failure_text(opened.error()).empty());
    EXPECT_EQ(opened.error().chain(), "could not open the port forward: " + port_forward_failure_text(opened.error()));
}

// A session reaches the pod that had the name at its upgrade, so each
// connection first reads its pod. One made anew under its name gets a new
// session, and the connection's request reaches it; one that is gone fails
// the open before a byte is sent: the status reads Retrying with the
// server's text, the target is resolved again and the second attempt
// reaches the pod it resolves to, request and all. The re-resolution is
// held back on the server so the Retrying can be read.
class PodForwardsAfterAPodWent : public PodForwards {
protected:
    struct Case {
        ResourceKind kind;
        std::string name;
        std::uint16_t port;
        bool recreated;    // web-1 is made anew under its name, else web-2 is left
        std::string held;  // the read that re-resolves, when the open fails
        std::string retrying;
        std::string reached;
    };
    void check(const Case& c) {
        auto fwd = open(request(c.kind, c.name, c.port));
        ASSERT_TRUE(fwd.ok()) << fwd.error().chain();
        const auto port = fwd->local_port();
        ASSERT_NE(http_get(port).find("\r\n\r\npod web-1"), std::string::npos);
        delete_pod("web-1");
        auto anew = test_peer::http_target("pod web-1 anew");
        if (c.recreated) {
            api_.set_port_target("shop", "web-1", 8080, anew->port());
            api_.add(Json::parse(R"({"apiVersion": "v1", "kind": "Pod",
                "metadata": {"name": "web-1", "namespace": "shop", "labels": {"app": "web"}},
                "spec": {"containers": [{"name": "web", "ports": [{"name": "http", "containerPort": 8080}]}]},
                "status": {"phase": "Running", "conditions": [{"type": "Ready", "status": "True"}]}})"));
        }
        if (!c.held.empty()) api_.delay("GET", c.held, 3s);
        std::string reply;
        std::thread client([&] { reply = http_get(port); });
        if (!c.retrying.empty()) {
            PodForwardStatus seen;
            EXPECT_TRUE(eventually([&] { return (seen = fwd->state()->status()).kind == SK::Retrying; }));
            EXPECT_EQ(seen.text, c.retrying);
        }
        client.join();
        if (!c.held.empty()) api_.delay("GET", c.held, 0ms);
        EXPECT_NE(reply.find("\r\n\r\n" + c.reached), std::string::npos) << reply;
        EXPECT_EQ(fwd->state()->status().kind, SK::Active);
        // A new session for the pod made anew; none to a pod that is gone.
        const std::string web1 = "/api/v1/namespaces/shop/pods/web-1/portforward";
        EXPECT_EQ(api_.requests_to("GET", web1).size(), c.recreated ? 2u : 1u);
        // Later connections ride the new session at once.
        EXPECT_NE(http_get(port).find("\r\n\r\n" + c.reached), std::string::npos);
        EXPECT_EQ(api_.requests_to("GET", web1).size(), c.recreated ? 2u : 1u);
        EXPECT_EQ(fwd->state()->total_connections, 3u);
    }
};

TEST_F(PodForwardsAfterAPodWent, APodMadeAnewUnderItsNameIsReachedAtOnce) {
    check({ResourceKind::Pods, "web-1", 8080, true, "", "", "pod web-1 anew"});
}

TEST_F(PodForwardsAfterAPodWent, AServiceMovesToTheSiblingAfterOneRetry) {
    check({ResourceKind::Services, "web", 80, false, "/api/v1/namespaces/shop/pods", "pods \"web-1\" not found",
           "pod web-2"});
}

// The pod goes after the connection read it and before its pair reached
// the session: the pair is refused, and as the client's request waited for
// the server to take the pair, none of it went out and the second attempt
// carries it whole (to the sibling, or to the pod made anew).
TEST_F(PodForwards, APodGoneBetweenItsReadAndItsPairStillGetsTheRequest) {
    struct Case {
        ResourceKind kind;
        std::string name;
        std::uint16_t port;
        std::string pod;  // the one that goes
        bool anew;
        std::string reached;
    };
    auto anew = test_peer::http_target("pod web-2 anew");
    for (const auto& c : {Case{ResourceKind::Services, "web", 80, "web-1", false, "pod web-2"},
                          Case{ResourceKind::Pods, "web-2", 8080, "web-2", true, "pod web-2 anew"}}) {
        SCOPED_TRACE(c.name);
        auto fwd = open(request(c.kind, c.name, c.port));
        ASSERT_TRUE(fwd.ok()) << fwd.error().chain();
        const auto first = http_get(fwd->local_port());
        ASSERT_NE(first.find("\r\n\r\npod " + c.pod), std::string::npos) << first;
        if (c.anew) api_.set_port_target("shop", c.pod, 8080, anew->port());
        api_.delete_as_read("shop", c.pod, c.anew);
        const auto reply = http_get(fwd->local_port());
        EXPECT_NE(reply.find("\r\n\r\n" + c.reached), std::string::npos) << reply;
        EXPECT_EQ(fwd->state()->status().kind, SK::Active);
        EXPECT_EQ(fwd->state()->total_connections, 2u);
        fwd->stop();
    }
}

TEST_F(PodForwards, TheWatcherFollowsTheTarget) {
    auto service = open(request(ResourceKind::Services, "web", 80));
    auto pod = open(request(ResourceKind::Pods, "web-1", 8080));
    ASSERT_TRUE(service.ok() && pod.ok());
    delete_pod("web-1");
    EXPECT_TRUE(eventually([&] { return service->state()->current_target() == ForwardTarget("web-2", 8080); }));
    EXPECT_EQ(service->state()->status().kind, SK::Active);
    EXPECT_TRUE(eventually([&] { return pod->state()->status().kind == SK::Retrying; }));
    EXPECT_EQ(pod->state()->status().text, "pods \"web-1\" not found");
    EXPECT_FALSE(pod->state()->current_target());
    // no target and no pod: connections are taken and closed at once
    Client c(pod->local_port());
    EXPECT_TRUE(c.closed_by_peer());
    EXPECT_TRUE(eventually([&] { return pod->state()->active_connections == 0; }));
    EXPECT_EQ(pod->state()->total_connections, 1u);
}

// With every pod behind the Service gone the forward retries, and the next
// pod that runs takes over without a new start.
TEST_F(PodForwards, AServiceWithNoPodsLeftRetriesUntilOneRuns) {
    auto fwd = open(request(ResourceKind::Services, "web", 80));
    ASSERT_TRUE(fwd.ok());
    delete_pod("web-1");
    delete_pod("web-2");
    EXPECT_TRUE(eventually([&] { return fwd->state()->status().kind == SK::Retrying; }, 12s));
    EXPECT_FALSE(fwd->state()->current_target());
    EXPECT_NE(fwd->state()->status().text.find("no running pod behind service web"), std::string::npos)
        << fwd->state()->status().text;
    auto web3 = test_peer::http_target("pod web-3");
    api_.set_port_target("shop", "web-3", 8080, web3->port());
    api_.add(Json::parse(R"({"apiVersion": "v1", "kind": "Pod",
        "metadata": {"name": "web-3", "namespace": "shop", "labels": {"app": "web"}, "creationTimestamp": "2026-02-01T00:00:00Z"},
        "spec": {"containers": [{"name": "web", "ports": [{"name": "http", "containerPort": 8080}]}]},
        "status": {"phase": "Running", "conditions": [{"type": "Ready", "status": "True"}]}})"));
    EXPECT_TRUE(eventually([&] { return fwd->state()->status().kind == SK::Active; }, 12s));
    EXPECT_EQ(fwd->state()->current_target(), ForwardTarget("web-3", 8080));
    EXPECT_NE(http_get(fwd->local_port()).find("pod web-3"), std::string::npos);
}

// Connections to the pod share the forward's one SPDY session, whose
// ports travel in the streams, not in the upgrade's query; once the forward
// has moved to another pod, the next connection opens one session there.
TEST_F(PodForwards, ConnectionsShareOneSessionUntilTheForwardMoves) {
    auto fwd = open(request(ResourceKind::Services, "web", 80));
    ASSERT_TRUE(fwd.ok()) << fwd.error().chain();
    const std::string web1 = "/api/v1/namespaces/shop/pods/web-1/portforward";
    const std::string web2 = "/api/v1/namespaces/shop/pods/web-2/portforward";
    for (int i = 0; i < 3; ++i) EXPECT_NE(http_get(fwd->local_port()).find("\r\n\r\npod web-1"), std::string::npos) << i;
    auto upgrades = api_.requests_to("GET", web1);
    ASSERT_EQ(upgrades.size(), 1u);
    EXPECT_EQ(upgrades[0].target, web1);
    delete_pod("web-1");
    ASSERT_TRUE(eventually([&] { return fwd->state()->current_target() == ForwardTarget("web-2", 8080); }));
    for (int i = 0; i < 2; ++i) EXPECT_NE(http_get(fwd->local_port()).find("\r\n\r\npod web-2"), std::string::npos) << i;
    EXPECT_EQ(api_.requests_to("GET", web1).size(), 1u);
    EXPECT_EQ(api_.requests_to("GET", web2).size(), 1u);
    EXPECT_TRUE(eventually([&] { return fwd->state()->active_connections == 0; }));
    EXPECT_EQ(fwd->state()->total_connections, 5u);
}

// Several local connections at once over one API connection, as kubectl
// carries them through the same server: each gets its own bytes back while
// the others run, one that ends leaves the rest going, and a later one
// joins the same connection.
TEST_F(PodForwards, ConnectionsAtOnceRideOneConnectionAsKubectlsDo) {
    auto ours = open(request(ResourceKind::Pods, "web-1", 9090));  // no target there: the server echoes
    ASSERT_TRUE(ours.ok()) << ours.error().chain();
    std::vector<std::pair<std::string, std::uint16_t>> sides = {{"web-1", ours->local_port()}};
    std::optional<test::KubectlProcess> theirs;
    if (auto kubectl = test::find_kubectl()) {
        theirs.emplace(*kubectl, dir_ + "/config", dir_,
                       std::vector<std::string>{"--context=" + options_.context, "port-forward", "-n", "shop", "pod/web-2",
                                                ":9090"});
        auto out = theirs->wait_for_output(" -> 9090", 20s);
        ASSERT_TRUE(out) << theirs->errors();
        const auto at = out->find("127.0.0.1:");
        ASSERT_NE(at, std::string::npos) << *out;
        sides.emplace_back("web-2", static_cast<std::uint16_t>(std::atoi(out->c_str() + at + 10)));
    }
    for (const auto& [pod, port] : sides) {
        SCOPED_TRACE(pod);
        const auto piece = [&](std::size_t client, int round) {
            std::string bytes(40000 + client * 1000, '\0');
            for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = char('a' + (i * 7 + client * 3 + std::size_t(round)) % 26);
            return bytes;
        };
        std::vector<std::unique_ptr<Client>> clients;
        for (int i = 0; i < 4; ++i) {
            clients.push_back(std::make_unique<Client>(port));
            ASSERT_TRUE(clients.back()->connected());
        }
        // All send before any reads: the pairs are open together.
        for (std::size_t i = 0; i < clients.size(); ++i) ASSERT_TRUE(clients[i]->send(piece(i, 0)));
        for (std::size_t i = 0; i < clients.size(); ++i) EXPECT_TRUE(clients[i]->read_exactly(piece(i, 0).size()) == piece(i, 0)) << i;
        clients[1].reset();
        for (std::size_t i : {0u, 2u, 3u}) {
            ASSERT_TRUE(clients[i]->send(piece(i, 1)));
            EXPECT_TRUE(clients[i]->read_exactly(piece(i, 1).size()) == piece(i, 1)) << i;
        }
        Client later(port);
        ASSERT_TRUE(later.send("one more"));
        EXPECT_EQ(later.read_exactly(8), "one more");
        EXPECT_EQ(api_.requests_to("GET", "/api/v1/namespaces/shop/pods/" + pod + "/portforward").size(), 1u);
    }
    // Each client's end reaches the pod, which ends its side in turn.
    EXPECT_TRUE(eventually([&] { return ours->state()->active_connections == 0; }));
    EXPECT_EQ(ours->state()->total_connections, 5u);
}

// A server without the tunnel: the first connection falls back to a
// WebSocket of its own and every later one goes there at once.
TEST_F(PodForwards, WithoutTheTunnelEachConnectionUpgradesOnItsOwn) {
    api_.drop_spdy_tunnel();
    auto fwd = open(request(ResourceKind::Pods, "web-2", 8080));
    ASSERT_TRUE(fwd.ok()) << fwd.error().chain();
    for (int i = 0; i < 3; ++i) EXPECT_NE(http_get(fwd->local_port()).find("\r\n\r\npod web-2"), std::string::npos) << i;
    std::vector<std::string> targets;
    for (const auto& r : api_.requests_to("GET", "/api/v1/namespaces/shop/pods/web-2/portforward")) targets.push_back(r.target);
    const std::string path = "/api/v1/namespaces/shop/pods/web-2/portforward";
    EXPECT_EQ(targets, (std::vector<std::string>{path, path + "?ports=8080", path + "?ports=8080", path + "?ports=8080"}));
    EXPECT_EQ(fwd->state()->status().kind, SK::Active);
}

// A session cut while it carries a connection ends that connection at
// once and whole, while the client still holds its end; the next client
// gets a new session. So does one after a session cut before its streams
// opened (the server cuts each one at its upgrade).
TEST_F(PodForwards, ABrokenSessionEndsItsConnectionsAndTheNextClientGetsANewOne) {
    auto fwd = open(request(ResourceKind::Pods, "web-1", 9090));  // no target there: the server echoes
    ASSERT_TRUE(fwd.ok()) << fwd.error().chain();
    const auto port = fwd->local_port();
    const std::string path = "/api/v1/namespaces/shop/pods/web-1/portforward";
    Client held(port);
    ASSERT_TRUE(held.send("before the cut"));
    EXPECT_EQ(held.read_exactly(14), "before the cut");
    ASSERT_EQ(api_.cut_spdy_sessions(), 1u);
    EXPECT_TRUE(held.closed_by_peer());
    EXPECT_TRUE(eventually([&] { return fwd->state()->active_connections == 0; })) << "the connection waits half-open";
    {
        Client next(port);
        ASSERT_TRUE(next.send("after the cut"));
        EXPECT_EQ(next.read_exactly(13), "after the cut");
    }
    EXPECT_EQ(api_.requests_to("GET", path).size(), 2u);

    api_.cut_spdy_sessions();
    api_.reset_spdy_tunnels(true);
    {
        Client c(port);
        ASSERT_TRUE(c.connected());
        EXPECT_TRUE(c.closed_by_peer());
        EXPECT_TRUE(eventually([&] { return fwd->state()->active_connections == 0; })) << "the connection waits half-open";
    }
    api_.reset_spdy_tunnels(false);
    Client last(port);
    ASSERT_TRUE(last.send("again"));
    EXPECT_EQ(last.read_exactly(5), "again");
    EXPECT_EQ(fwd->state()->status().kind, SK::Active);
}

// Sessions cut at every upgrade end before or after a connection's pair
// starts, as the race falls: either way each connection is closed, none
// goes over a WebSocket of its own (the server does speak the session), and
// once the cuts stop the forward is on one session again.
TEST_F(PodForwards, SessionsCutAtEachUpgradeCloseTheirConnectionsAndTheForwardKeepsToSessions) {
    auto fwd = open(request(ResourceKind::Pods, "web-1", 9090));  // no target there: the server echoes
    ASSERT_TRUE(fwd.ok()) << fwd.error().chain();
    const auto port = fwd->local_port();
    const std::string path = "/api/v1/namespaces/shop/pods/web-1/portforward";
    api_.reset_spdy_tunnels(true);
    for (int i = 0; i < 100; ++i) {
        Client c(port);
        ASSERT_TRUE(c.connected());
        ASSERT_TRUE(c.ended_by_peer(4)) << "client " << i << " was carried";
    }
    EXPECT_TRUE(eventually([&] { return fwd->state()->active_connections == 0; }));
    api_.reset_spdy_tunnels(false);
    Client last(port);
    ASSERT_TRUE(last.send("again"));
    EXPECT_EQ(last.read_exactly(5), "again");
    for (const auto& r : api_.requests_to("GET", path)) ASSERT_EQ(r.target, path) << "a WebSocket of its own";
    EXPECT_EQ(api_.cut_spdy_sessions(), 1u);
}

// An upgrade that gets no answer (its connection dropped) is a failed open,
// not a server without sessions: the connection tries once more over a new
// session and is carried, or closed when that one gets none either; no
// WebSocket stream of its own either way, and later connections share the
// session that opened.
TEST_F(PodForwards, AnUpgradeWithoutAnAnswerFailsAsAnOpenAndTheForwardKeepsToSessions) {
    const std::string path = "/api/v1/namespaces/shop/pods/web-1/portforward";
    for (int dropped : {1, 2}) {
        SCOPED_TRACE(dropped);
        auto fwd = open(request(ResourceKind::Pods, "web-1", 9090));  // no target there: the server echoes
        ASSERT_TRUE(fwd.ok()) << fwd.error().chain();
        const auto port = fwd->local_port();
        const auto before = api_.requests_to("GET", path).size();
        api_.drop_spdy_upgrades(dropped);
        {
            Client first(port);
            if (dropped == 1) {
                ASSERT_TRUE(first.send("retried"));
                EXPECT_EQ(first.read_exactly(7), "retried");
            } else {
                ASSERT_TRUE(first.connected());
                EXPECT_TRUE(first.ended_by_peer(4));
            }
        }
        for (int i = 0; i < 2; ++i) {
            Client next(port);
            ASSERT_TRUE(next.send("next"));
            EXPECT_EQ(next.read_exactly(4), "next") << i;
        }
        const auto requests = api_.requests_to("GET", path);
        ASSERT_EQ(requests.size(), before + 1) << "one session for every connection carried";
        EXPECT_EQ(requests.back().target, path) << "a WebSocket of its own";
        EXPECT_TRUE(eventually([&] { return fwd->state()->active_connections == 0; }));
        EXPECT_EQ(fwd->state()->status().kind, SK::Active);
    }
}

// The tunnel is a byte stream: frames cut across messages, heads and all,
// still give every byte once and in order, both ways, and the stream's end.
TEST_F(PodForwards, FramesCutAcrossMessagesStillCarryEveryByte) {
    api_.split_spdy_frames();
    std::string body(4 << 20, '\0');
    for (std::size_t i = 0; i < body.size(); ++i) body[i] = char('a' + (i * 7 + i / 65536) % 26);
    auto big = test_peer::http_target(body);
    api_.set_port_target("shop", "web-2", 8080, big->port());
    auto fwd = open(request(ResourceKind::Pods, "web-2", 8080));
    ASSERT_TRUE(fwd.ok()) << fwd.error().chain();
    const std::string reply = http_get(fwd->local_port());
    const auto head_end = reply.find("\r\n\r\n");
    ASSERT_NE(head_end, std::string::npos) << reply.substr(0, 200);
    EXPECT_EQ(reply.size() - head_end - 4, body.size());
    EXPECT_TRUE(reply.compare(head_end + 4, std::string::npos, body) == 0) << "the body arrived changed";

    auto echo = open(request(ResourceKind::Pods, "web-1", 9090));  // no target there: the server echoes
    ASSERT_TRUE(echo.ok()) << echo.error().chain();
    Client c(echo->local_port());
    ASSERT_TRUE(c.connected());
    const std::string sent = body.substr(0, 1 << 20);
    bool written = false;
    std::thread sender([&] { written = c.send(sent); });
    const std::string echoed = c.read_exactly(sent.size());
    sender.join();
    EXPECT_TRUE(written);
    EXPECT_TRUE(echoed == sent) << "the echo arrived changed";
}

TEST_F(PodForwards, StoppingClosesThePortAndCutsTransfers) {
    auto big = test_peer::http_target(std::string(64 << 20, 'x'));
    api_.set_port_target("shop", "web-2", 8080, big->port());
    auto fwd = open(request(ResourceKind::Pods, "web-2", 8080));
    ASSERT_TRUE(fwd.ok());
    const auto port = fwd->local_port();
    Client c(port);
    c.send("GET / HTTP/1.1\r\nHost: x\r\n\r\n");
    EXPECT_EQ(c.read_exactly(1 << 20).size(), 1u << 20);
    fwd->stop();
    fwd->stop();
    EXPECT_EQ(fwd->state()->status().kind, SK::Stopped);
    EXPECT_LT(c.read_all().size(), std::size_t(64 << 20));
    EXPECT_TRUE(eventually([&] { return fwd->state()->active_connections == 0; }));
    EXPECT_FALSE(test_peer::listens_here(port));
}

// A stopped connection is counted out only once its copies are gone: no
// byte is counted for it afterwards.
TEST_F(PodForwards, AStoppedConnectionCountsNothingOnceItIsOver) {
    auto big = test_peer::http_target(std::string(64 << 20, 'x'));
    api_.set_port_target("shop", "web-2", 8080, big->port());
    auto fwd = open(request(ResourceKind::Pods, "web-2", 8080));
    ASSERT_TRUE(fwd.ok());
    Client c(fwd->local_port());
    c.send("GET / HTTP/1.1\r\nHost: x\r\n\r\n");
    std::string got = c.read_exactly(1 << 20);
    ASSERT_EQ(got.size(), 1u << 20);
    fwd->stop();
    ASSERT_TRUE(eventually([&] { return fwd->state()->active_connections == 0; }));
    const auto counted = fwd->state()->bytes_from_pod.load();
    got += c.read_all();
    EXPECT_EQ(fwd->state()->bytes_from_pod.load(), counted);
    // a write cut short by the stop is not counted, though part of it went out
    EXPECT_LE(counted, got.size());
}

TEST_F(PodForwards, AnUnreceivedHandleIsStopped) {
    auto [tx, rx] = core::oneshot<Result<PodForwardHandle>>();
    { auto gone = std::move(rx); }
    core::block_on(run_pod_forward_task(request(ResourceKind::Pods, "web-1", 8080), std::move(tx)));
    auto [tx2, rx2] = core::oneshot<Result<PodForwardHandle>>();
    core::block_on(run_pod_forward_task(request(ResourceKind::Pods, "web-1", 8080), std::move(tx2)));
    auto got = rx2.wait();
    ASSERT_TRUE(got && got->ok());
    std::uint16_t port = (*got)->local_port();
    EXPECT_TRUE(test_peer::listens_here(port));
    got.reset();
    EXPECT_FALSE(test_peer::listens_here(port));
}

class DemoForward : public ::testing::Test {
protected:
    void SetUp() override {
        PodForwardRequest r;
        r.context = "kelmo-demo (sandbox)";
        r.ns = "default";
        r.name = "web";
        r.remote_port = 8080;
        r.demo = true;
        r.kind = ResourceKind::Deployments;
        auto opened = core::block_on(open_pod_forward(r));
        ASSERT_TRUE(opened.ok());
        fwd_.emplace(std::move(*opened));
    }
    std::optional<PodForwardHandle> fwd_;
};

TEST_F(DemoForward, AnswersEveryRequestHead) {
    const std::string reply = demo_forward_reply();
    ASSERT_EQ(reply.size(), 99u);
    EXPECT_EQ(reply,
              "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 34\r\n\r\nHello from the Kelmo demo cluster\n");
    auto& s = *fwd_->state();
    EXPECT_EQ(s.current_target(), ForwardTarget("web-demo", 8080));
    EXPECT_EQ(s.status().kind, SK::Active);
    // curl reads exactly that reply
    platform::ProcessSpec curl;
    curl.argv = {"curl", "-si", "--max-time", "10", "http://127.0.0.1:" + std::to_string(fwd_->local_port()) + "/"};
    if (auto ran = platform::run_process(curl, "", 20s); ran && ran->status.code) {
        EXPECT_EQ(*ran->status.code, 0) << ran->err;
        EXPECT_EQ(ran->out, reply);
        // its counts land before the cases below read theirs
        EXPECT_TRUE(eventually([&] { return s.active_connections == 0 && s.bytes_from_pod == 99; }));
    }
    struct Case {
        std::vector<std::string> writes;
        std::size_t replies;
    };
    const std::vector<Case> cases = {
        {{"GET / HTTP/1.1\r\n\r\n"}, 1},
        {{"GET /a HTTP/1.1\r\n\r\nGET /b HTTP/1.1\r\n\r\n"}, 2},
        {{"GET / HTTP/1.1\r\n", "\r\n"}, 1},
        {{"POST / HTTP/1.1\r\n\r\nbody\r\n\r\n"}, 2},
        {{}, 0},
    };
    for (const auto& c : cases) {
        const auto before_to = s.bytes_to_pod.load(), before_from = s.bytes_from_pod.load();
        const auto before_total = s.total_connections.load();
        std::size_t sent = 0;
        {
            Client client(fwd_->local_port());
            for (const auto& w : c.writes) {
                client.send(w);
                sent += w.size();
                std::this_thread::sleep_for(20ms);
            }
            std::string expected;
            for (std::size_t i = 0; i < c.replies; ++i) expected += reply;
            EXPECT_EQ(client.read_exactly(expected.size()), expected);
        }
        EXPECT_TRUE(eventually([&] {
            return s.total_connections == before_total + 1 && s.active_connections == 0 && s.bytes_to_pod == before_to + sent;
        }));
        EXPECT_EQ(s.bytes_from_pod, before_from + 99 * c.replies);
    }
}

TEST_F(DemoForward, StopClosesThePortButNotOpenConnections) {
    Client open(fwd_->local_port());
    ASSERT_TRUE(open.connected());
    EXPECT_TRUE(eventually([&] { return fwd_->state()->total_connections == 1; }));
    const auto port = fwd_->local_port();
    fwd_->stop();
    EXPECT_FALSE(test_peer::listens_here(port));
    open.send("GET / HTTP/1.1\r\n\r\n");
    EXPECT_EQ(open.read_exactly(99), demo_forward_reply());
}

TEST_F(DemoForward, AHeadThatNeverEndsIsCutOff) {
    Client c(fwd_->local_port());
    const std::string chunk(8192, 'a');
    for (int i = 0; i < 8 && c.send(chunk); ++i) {
    }
    EXPECT_TRUE(c.closed_by_peer());
}

}  // namespace
}  // namespace kelmo::kube
