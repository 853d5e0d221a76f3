#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "net/http_client.h"
#include "net/websocket.h"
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
        for (int i = 0; i < kOpens; ++i) {
            auto up = client->open_websocket_sync(Request("GET", server.ws_url("/echo")), {});
            ASSERT_TRUE(up.ok()) << up.error().chain();
            ASSERT_TRUE(up->accepted());
            const std::string text = "message " + std::to_string(i);
            ASSERT_TRUE(up->socket.send_sync(WsMessage{false, text}).ok());
            auto echo = up->socket.receive_sync();
            ASSERT_TRUE(echo.ok() && *echo) << (echo.ok() ? "closed" : echo.error().chain());
            EXPECT_EQ((*echo)->data, text);
            EXPECT_TRUE(up->socket.close_sync().ok());
        }
        // From the second upgrade on, each leaves one connection ready for
        // the next: every one of them is used, and one is left over.
        EXPECT_TRUE(accepted(server, kOpens + 1)) << server.connections() << " connections";
        EXPECT_EQ(server.requests().size(), std::size_t(kOpens));
    }
}

}  // namespace
}  // namespace kelmo::net
