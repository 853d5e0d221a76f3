#include "net/proxy.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "net/errors.h"
#include "net/http_client.h"
#include "net/websocket.h"
#include "support/test_server.h"

namespace kelmo::net {
namespace {

using test::ConnectProxy;
using test::ServerRequest;
using test::ServerResponse;
using test::TestServer;

HttpClient through(const TestServer& s, std::optional<ProxySettings> proxy, bool from_env = false) {
    ClientOptions o;
    o.tls.ca_pem = s.ca_pem();
    o.proxy = std::move(proxy);
    o.use_environment_proxy = from_env;
    auto c = HttpClient::create(o);
    EXPECT_TRUE(c.ok()) << c.error().chain();
    return std::move(c).value();
}

Request get(std::string url) {
    Request r;
    r.url = std::move(url);
    return r;
}

TEST(Proxy, HttpsAndWssGoThroughTheTunnel) {
    TestServer server;
    server.on("GET", "/version", [](const ServerRequest&) { return ServerResponse::text("v1"); });
    server.on_websocket("/exec", {"v5.channel.k8s.io"}, nullptr);
    TestServer plain_server(test::ServerOptions{false});
    plain_server.on("GET", "/", [](const ServerRequest&) { return ServerResponse::text("plain"); });
    ConnectProxy proxy;
    auto client = through(server, ProxySettings{proxy.url(), {}});
    const auto target = "127.0.0.1:" + std::to_string(server.port());

    auto resp = client.send_sync(get(server.url("/version")));
    ASSERT_TRUE(resp.ok()) << resp.error().chain();
    EXPECT_EQ(resp->body, "v1");

    WebSocketOptions wo;
    wo.subprotocols = {"v5.channel.k8s.io"};
    auto up = client.open_websocket_sync(get(server.ws_url("/exec")), wo);
    ASSERT_TRUE(up.ok() && up->accepted()) << (up.ok() ? "refused" : up.error().chain());
    ASSERT_TRUE(up->socket.send_sync(WsMessage{true, "ping"}).ok());
    auto echo = up->socket.receive_sync();
    ASSERT_TRUE(echo.ok() && *echo);
    EXPECT_EQ((*echo)->data, "ping");

    // Plain http is not tunnelled.
    ASSERT_TRUE(client.send_sync(get(plain_server.url("/"))).ok());
    EXPECT_EQ(proxy.targets(), (std::vector<std::string>{target, target}));
}

TEST(Proxy, CredentialsInTheProxyAddress) {
    TestServer server;
    server.on("GET", "/", [](const ServerRequest&) { return ServerResponse::text("ok"); });
    ConnectProxy proxy;
    auto url = "http://user:pa%3Ass@127.0.0.1:" + std::to_string(proxy.port());
    ASSERT_TRUE(through(server, ProxySettings{url, {}}).send_sync(get(server.url("/"))).ok());
    ASSERT_TRUE(through(server, ProxySettings{proxy.url(), {}}).send_sync(get(server.url("/"))).ok());
    EXPECT_EQ(proxy.authorizations(), (std::vector<std::string>{"Basic dXNlcjpwYTpzcw==", ""}));
    // The credentials never reach the server itself.
    for (const auto& r : server.requests()) EXPECT_FALSE(r.headers.contains("Proxy-Authorization"));
}

TEST(Proxy, NoProxyEntries) {
    struct Case {
        std::string no_proxy;
        std::string host;
        unsigned port;
        bool bypass;
    };
    const std::vector<Case> cases = {
        {"", "api.cluster.test", 443, false},
        {"*", "api.cluster.test", 443, true},
        {"localhost,127.0.0.1", "127.0.0.1", 6443, true},
        {"localhost, 127.0.0.1", "LOCALHOST", 6443, true},
        {".cluster.test", "api.cluster.test", 443, true},
        {"cluster.test", "api.cluster.test", 443, true},
        {"cluster.test", "cluster.test", 443, true},
        {"cluster.test", "xcluster.test", 443, false},
        {".cluster.test", "cluster.test.evil", 443, false},
        {"api.cluster.test:6443", "api.cluster.test", 6443, true},
        {"api.cluster.test:6443", "api.cluster.test", 443, false},
        {"[::1]", "::1", 443, true},
        {"10.0.0.1", "10.0.0.10", 443, false},
    };
    for (const auto& c : cases) {
        ProxySettings p{"http://proxy:3128", parse_no_proxy(c.no_proxy)};
        EXPECT_EQ(p.bypasses(c.host, c.port), c.bypass) << "NO_PROXY=" << c.no_proxy << " host " << c.host;
    }
}

TEST(Proxy, NoProxyGoesDirect) {
    TestServer server;
    server.on("GET", "/", [](const ServerRequest&) { return ServerResponse::text("direct"); });
    ConnectProxy proxy;
    auto resp = through(server, ProxySettings{proxy.url(), {"127.0.0.1"}}).send_sync(get(server.url("/")));
    ASSERT_TRUE(resp.ok()) << resp.error().chain();
    EXPECT_TRUE(proxy.targets().empty());
}

TEST(Proxy, RefusedOrUnreachableProxy) {
    TestServer server;
    ConnectProxy refusing(403);
    auto resp = through(server, ProxySettings{refusing.url(), {}}).send_sync(get(server.url("/")));
    ASSERT_FALSE(resp.ok());
    EXPECT_EQ(resp.error().message(), "proxy 127.0.0.1:" + std::to_string(refusing.port()) +
                                          " refused the tunnel to 127.0.0.1:" + std::to_string(server.port()) +
                                          ": 403 Forbidden");
    EXPECT_TRUE(is_connect_failure(resp.error()));

    std::uint16_t gone_port = 0;
    {
        ConnectProxy gone;
        gone_port = gone.port();
    }
    auto unreachable = through(server, ProxySettings{"http://127.0.0.1:" + std::to_string(gone_port), {}})
                           .send_sync(get(server.url("/")));
    ASSERT_FALSE(unreachable.ok());
    EXPECT_EQ(unreachable.error().chain(), "proxy 127.0.0.1:" + std::to_string(gone_port) +
                                               " could not be reached: could not connect to 127.0.0.1:" +
                                               std::to_string(gone_port) + ": Connection refused");
    EXPECT_TRUE(is_connect_failure(unreachable.error()));
}

TEST(Proxy, OnlyPlainHttpProxyAddresses) {
    for (const char* url : {"https://proxy:3128", "socks5://proxy:1080", "not a url"}) {
        ClientOptions o;
        o.proxy = ProxySettings{url, {}};
        auto c = HttpClient::create(o);
        EXPECT_FALSE(c.ok()) << url;
    }
}

class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        if (value) {
            ::setenv(name, value, 1);
        } else {
            ::unsetenv(name);
        }
    }
    ~ScopedEnv() {
        if (old_) {
            ::setenv(name_, old_->c_str(), 1);
        } else {
            ::unsetenv(name_);
        }
    }

private:
    const char* name_;
    std::optional<std::string> old_;
};

TEST(Proxy, EnvironmentIsReadOnlyWhenEnabled) {
    TestServer server;
    server.on("GET", "/", [](const ServerRequest&) { return ServerResponse::text("ok"); });
    ConnectProxy proxy;
    ScopedEnv upper("HTTPS_PROXY", nullptr);
    ScopedEnv lower("https_proxy", proxy.url().c_str());
    ScopedEnv no_upper("NO_PROXY", nullptr);
    ScopedEnv no_lower("no_proxy", "example.test, .internal");

    auto env = proxy_from_environment();
    ASSERT_TRUE(env);
    EXPECT_EQ(env->url, proxy.url());
    EXPECT_EQ(env->no_proxy, (std::vector<std::string>{"example.test", ".internal"}));

    ASSERT_TRUE(through(server, std::nullopt).send_sync(get(server.url("/"))).ok());
    EXPECT_TRUE(proxy.targets().empty());
    ASSERT_TRUE(through(server, std::nullopt, true).send_sync(get(server.url("/"))).ok());
    EXPECT_EQ(proxy.targets().size(), 1u);

    ScopedEnv empty_upper("HTTPS_PROXY", "");
    ScopedEnv empty_lower("https_proxy", "");
    EXPECT_FALSE(proxy_from_environment());
}

}  // namespace
}  // namespace kelmo::net
