#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

#include "net/http_client.h"
#include "net/websocket.h"
#include "support/gate.h"
#include "support/test_server.h"

namespace kelmo::net {
namespace {

using namespace std::chrono_literals;

// Waits up to 10 s for the server to have accepted `n` connections.
bool accepted(const test::TestServer& server, std::size_t n) {
    for (auto until = std::chrono::steady_clock::now() + 10s; std::chrono::steady_clock::now() < until;) {
        if (server.connections() >= n) return server.connections() == n;
        std::this_thread::sleep_for(5ms);
    }
    return false;
}

// One echo exchange on a new WebSocket; the connection index it came on.
std::size_t echo_once(const HttpClient& client, const test::TestServer& server, const std::string& text) {
    auto up = client.open_websocket_sync(Request("GET", server.ws_url("/echo")), {});
    EXPECT_TRUE(up.ok()) << up.error().chain();
    if (!up.ok()) return SIZE_MAX;
    EXPECT_TRUE(up->accepted());
    EXPECT_TRUE(up->socket.send_sync(WsMessage{false, text}).ok());
    auto echo = up->socket.receive_sync();
    EXPECT_TRUE(echo.ok() && *echo) << (echo.ok() ? "closed" : echo.error().chain());
    if (echo.ok() && *echo) {
        EXPECT_EQ((*echo)->data, text);
    }
    EXPECT_TRUE(up->socket.close_sync().ok());
    return server.requests().empty() ? SIZE_MAX : server.requests().back().connection;
}

TEST(UpgradeConnections, UpgradesInSuccessionTakeConnectionsOpenedAhead) {
    for (bool tls : {true, false}) {
        SCOPED_TRACE(tls ? "wss" : "ws");
        test::ServerOptions options;
        options.tls = tls;
        test::TestServer server(options);
        server.on_websocket("/echo", {}, nullptr);
        ClientOptions o;
        o.tls.ca_pem = server.ca_pem();
        auto client = HttpClient::create(o);
        ASSERT_TRUE(client.ok());
        constexpr int kOpens = 6;
        for (int i = 0; i < kOpens; ++i) echo_once(*client, server, "message " + std::to_string(i));
        // From the second upgrade on, each leaves one connection ready for
        // the next: every one of them is used, and one is left over.
        EXPECT_TRUE(accepted(server, kOpens + 1)) << server.connections() << " connections";
        EXPECT_EQ(server.requests().size(), std::size_t(kOpens));
    }
}

// Every TLS handshake but the fourth's takes 600 ms. The third upgrade takes
// the spare opened at the second (connection 1 or 2), which opens connection 3
// for the next. Connection 3 is held until the fourth upgrade has come: the
// fourth waits for it rather than opening its own. When 3 fails instead, the
// fourth opens its own at once. The fourth waits no longer than the last
// connection took to open (over 600 ms), so 3 is let go well within that.
TEST(UpgradeConnections, AnUpgradeDuringTheSparesHandshakeWaitsForIt) {
    for (bool spare_fails : {false, true}) {
        SCOPED_TRACE(spare_fails ? "the spare fails" : "the spare opens");
        // Connection 3 waits here before its handshake; never longer than
        // 10 s, so a failed check cannot hang the server.
        auto gate = std::make_shared<test::Gate>();
        test::ServerOptions options;
        options.before_handshake = [spare_fails, gate](std::size_t index) {
            if (index == 3) {
                const auto until = std::chrono::steady_clock::now() + 10s;
                gate->wait([until] { return std::chrono::steady_clock::now() > until; });
                return !spare_fails;
            }
            std::this_thread::sleep_for(600ms);
            return true;
        };
        test::TestServer server(options);
        server.on_websocket("/echo", {}, nullptr);
        ClientOptions o;
        o.tls.ca_pem = server.ca_pem();
        auto client = HttpClient::create(o);
        ASSERT_TRUE(client.ok());
        EXPECT_EQ(echo_once(*client, server, "one"), 0u);
        echo_once(*client, server, "two");
        EXPECT_LT(echo_once(*client, server, "three"), 3u);
        const bool spare_accepted = accepted(server, 4);
        auto four = std::async(std::launch::async, [&] { return echo_once(*client, server, "four"); });
        // A failure must come after the fourth is surely waiting; a success
        // soon, so the fourth's wait shows.
        std::this_thread::sleep_for(spare_fails ? 300ms : 100ms);
        gate->open();
        ASSERT_TRUE(spare_accepted);
        EXPECT_EQ(four.get(), spare_fails ? 4u : 3u);
        // The spare that came opened the next; a failed one did not.
        EXPECT_TRUE(accepted(server, 5)) << server.connections() << " connections";
        EXPECT_EQ(server.requests().size(), 4u);
    }
}

}  // namespace
}  // namespace kelmo::net
