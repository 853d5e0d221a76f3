// .kelmo forwards: addresses of their own, listeners per port, relays to
// ready pods of the test API server, and the demo page.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

#include "core/oneshot.h"
#include "core/task.h"
#include "forward_peer.h"
#include "kube/forward/forward_spec.h"
#include "kube/forward/service_forward.h"
#include "support/kube_api_server.h"

namespace kelmo::kube {
namespace {

using namespace std::chrono_literals;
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
    EXPECT_TRUE(test_peer::port_refuses(8080, address.c_str()));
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
    template <class F>
    static bool eventually(F&& f) {
        for (int i = 0; i < 400 && !f(); ++i) std::this_thread::sleep_for(10ms);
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

TEST_F(ServiceForwards, RelaysToAReadyPodAndKeepsIt) {
    auto fwd = forward(kWeb);
    ASSERT_TRUE(fwd.ok()) << fwd.error().chain();
    const auto& b = fwd->bound[0];
    for (int i = 0; i < 2; ++i) EXPECT_NE(http_get(b.local_port, b.address.c_str()).find("\r\n\r\npod web-1"), std::string::npos);
    EXPECT_EQ(fwd->live->target(), "web-1");
    EXPECT_TRUE(eventually([&] { return fwd->live->open_connections == 0; }));
    EXPECT_FALSE(fwd->live->problem());
    EXPECT_EQ(api_.requests_to("GET", "/api/v1/namespaces/shop/pods").size(), 1u);  // the pod was kept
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
    EXPECT_EQ(api_.requests_to("GET", "/api/v1/namespaces/shop/pods").size(), 2u);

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
    fwd = Error("stopped");
    EXPECT_TRUE(test_peer::port_refuses(b.local_port, b.address.c_str()));
    open.send("GET / HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
    EXPECT_NE(open.read_all().find("pod web-1"), std::string::npos);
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
