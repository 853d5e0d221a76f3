#include "net/websocket.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "core/task.h"
#include "core/timeout.h"
#include "net/errors.h"
#include "net/http_client.h"
#include "support/test_server.h"

namespace kelmo::net {
namespace {

using test::ServerRequest;
using test::ServerWebSocket;
using test::TestServer;

const std::vector<std::string> kExecProtocols = {"v5.channel.k8s.io", "v4.channel.k8s.io"};

test::ServerOptions plain() {
    test::ServerOptions o;
    o.tls = false;
    return o;
}

HttpClient client_for(const TestServer& s) {
    ClientOptions o;
    o.tls.ca_pem = s.ca_pem();
    auto c = HttpClient::create(o);
    EXPECT_TRUE(c.ok());
    return std::move(c).value();
}

Request at(std::string url, Headers headers = {}) {
    Request r;
    r.url = std::move(url);
    r.headers = std::move(headers);
    return r;
}

WebSocketOptions offering(std::vector<std::string> protocols) {
    WebSocketOptions o;
    o.subprotocols = std::move(protocols);
    return o;
}

TEST(WebSocket, EchoesBothFrameTypesOverTlsAndPlain) {
    for (bool tls : {true, false}) {
        SCOPED_TRACE(tls ? "wss" : "ws");
        TestServer server(tls ? test::ServerOptions{} : plain());
        server.on_websocket("/exec", kExecProtocols, nullptr);
        auto up = client_for(server).open_websocket_sync(
            at(server.ws_url("/exec?command=sh"), {{"Authorization", "Bearer token-1"}}), offering(kExecProtocols));
        ASSERT_TRUE(up.ok()) << up.error().chain();
        ASSERT_TRUE(up->accepted());
        EXPECT_EQ(up->response.status, 101);
        auto& ws = up->socket;
        EXPECT_EQ(ws.subprotocol(), "v5.channel.k8s.io");

        std::string binary("\x00\x01\xff payload", 12);
        ASSERT_TRUE(ws.send_sync(WsMessage{true, binary}).ok());
        ASSERT_TRUE(ws.send_sync(WsMessage{false, "hello"}).ok());
        auto first = ws.receive_sync();
        ASSERT_TRUE(first.ok() && *first) << (first.ok() ? "closed" : first.error().chain());
        EXPECT_TRUE((*first)->binary);
        EXPECT_EQ((*first)->data, binary);
        auto second = ws.receive_sync();
        ASSERT_TRUE(second.ok() && *second);
        EXPECT_FALSE((*second)->binary);
        EXPECT_EQ((*second)->data, "hello");

        auto seen = server.requests().at(0);
        EXPECT_EQ(seen.headers.get("Authorization"), "Bearer token-1");
        EXPECT_EQ(seen.headers.get("Sec-WebSocket-Protocol"), "v5.channel.k8s.io, v4.channel.k8s.io");
        EXPECT_EQ(seen.query, "command=sh");
        EXPECT_TRUE(ws.close_sync(1000, "done").ok());
    }
}

TEST(WebSocket, SubprotocolNegotiation) {
    TestServer server;
    server.on_websocket("/pf", {"v4.channel.k8s.io", "portforward.k8s.io"}, nullptr);
    struct Case {
        std::vector<std::string> offered;
        std::string chosen;
    };
    const std::vector<Case> cases = {
        {kExecProtocols, "v4.channel.k8s.io"},
        {{"portforward.k8s.io"}, "portforward.k8s.io"},
        {{"base64.channel.k8s.io"}, ""},
        {{}, ""},
    };
    auto client = client_for(server);
    for (const auto& c : cases) {
        auto up = client.open_websocket_sync(at(server.ws_url("/pf")), offering(c.offered));
        ASSERT_TRUE(up.ok() && up->accepted());
        EXPECT_EQ(up->socket.subprotocol(), c.chosen);
        EXPECT_EQ(server.requests().back().headers.contains("Sec-WebSocket-Protocol"), !c.offered.empty());
    }
}

TEST(WebSocket, RefusedUpgradeCarriesTheAnswer) {
    TestServer server;
    server.on("GET", "/forbidden", [](const ServerRequest&) {
        return test::ServerResponse::json(R"({"kind":"Status","message":"pods is forbidden","code":403})", 403);
    });
    auto up = client_for(server).open_websocket_sync(at(server.ws_url("/forbidden")), offering(kExecProtocols));
    ASSERT_TRUE(up.ok()) << up.error().chain();
    EXPECT_FALSE(up->accepted());
    EXPECT_EQ(up->response.status, 403);
    EXPECT_EQ(up->response.body, R"({"kind":"Status","message":"pods is forbidden","code":403})");
    EXPECT_EQ(up->response.headers.get("Content-Type"), "application/json");
}

TEST(WebSocket, CloseFromEitherSide) {
    TestServer server;
    std::mutex mu;
    std::optional<WsClose> server_saw;
    server.on_websocket("/server-closes", {}, [](const ServerRequest&, ServerWebSocket& ws) {
        ws.send(WsMessage{false, "last words"});
        ws.close(4000, "done here");
    });
    server.on_websocket("/client-closes", {}, [&](const ServerRequest&, ServerWebSocket& ws) {
        while (ws.receive()) {
        }
        std::unique_lock lock(mu);
        server_saw = ws.close_info();
    });
    auto client = client_for(server);

    auto up = client.open_websocket_sync(at(server.ws_url("/server-closes")), {});
    ASSERT_TRUE(up.ok() && up->accepted());
    auto m = up->socket.receive_sync();
    ASSERT_TRUE(m.ok() && *m);
    EXPECT_EQ((*m)->data, "last words");
    auto end = up->socket.receive_sync();
    ASSERT_TRUE(end.ok()) << end.error().chain();
    EXPECT_FALSE(*end);
    ASSERT_TRUE(up->socket.close_info());
    EXPECT_EQ(up->socket.close_info()->code, 4000);
    EXPECT_EQ(up->socket.close_info()->reason, "done here");

    auto up2 = client.open_websocket_sync(at(server.ws_url("/client-closes")), {});
    ASSERT_TRUE(up2.ok() && up2->accepted());
    ASSERT_TRUE(up2->socket.close_sync(1000, "bye").ok());
    server.stop();  // waits for the handler
    ASSERT_TRUE(server_saw);
    EXPECT_EQ(server_saw->code, 1000);
    EXPECT_EQ(server_saw->reason, "bye");
}

TEST(WebSocket, QueuedSendsKeepTheirOrder) {
    TestServer server(plain());
    server.on_websocket("/echo", {}, nullptr);
    auto up = client_for(server).open_websocket_sync(at(server.ws_url("/echo")), {});
    ASSERT_TRUE(up.ok() && up->accepted());
    auto& ws = up->socket;
    constexpr int kCount = 200;
    std::atomic<int> sent{0};
    for (int i = 0; i < kCount; ++i) {
        ws.send(WsMessage{i % 2 == 0, std::to_string(i)}, [&](Status s) {
            if (s.ok()) ++sent;
        });
    }
    for (int i = 0; i < kCount; ++i) {
        auto m = ws.receive_sync();
        ASSERT_TRUE(m.ok() && *m);
        EXPECT_EQ((*m)->data, std::to_string(i));
        EXPECT_EQ((*m)->binary, i % 2 == 0);
    }
    EXPECT_EQ(sent.load(), kCount);
}

// A part goes out as one message of just its prefix, in order with plain
// sends, larger than one masking pass, and its buffer comes back whole and
// unmasked for the next read; after the connection is gone it comes back
// with the failure.
TEST(WebSocket, PartSendsGiveTheirBufferBack) {
    TestServer server;
    server.on_websocket("/echo", {}, nullptr);
    auto up = client_for(server).open_websocket_sync(at(server.ws_url("/echo")), {});
    ASSERT_TRUE(up.ok() && up->accepted());
    auto& ws = up->socket;
    std::string buffer(700 * 1024, '\0');
    for (std::size_t i = 0; i < buffer.size(); ++i) buffer[i] = char(i * 7 + i / 4096);
    const std::string original = buffer;
    struct Back {
        std::mutex mu;
        std::condition_variable cv;
        std::vector<std::pair<bool, std::string>> got;
    } back;
    const auto keep = [&back](Status s, std::string b) {
        std::lock_guard lock(back.mu);
        back.got.emplace_back(s.ok(), std::move(b));
        back.cv.notify_all();
    };
    for (std::size_t length : {std::size_t(600 * 1024), std::size_t(1), std::size_t(0), buffer.size() + 5}) {
        ws.send_part(buffer, length, keep);
        ws.send(WsMessage{false, "after " + std::to_string(length)}, nullptr);
    }
    for (std::size_t length : {std::size_t(600 * 1024), std::size_t(1), std::size_t(0), buffer.size()}) {
        auto m = ws.receive_sync();
        ASSERT_TRUE(m.ok() && *m);
        EXPECT_TRUE((*m)->binary);
        EXPECT_TRUE((*m)->data == original.substr(0, length)) << "a part of " << length << " bytes came back wrong";
        auto after = ws.receive_sync();
        ASSERT_TRUE(after.ok() && *after);
        EXPECT_EQ((*after)->data.substr(0, 6), "after ");
    }
    {
        std::unique_lock lock(back.mu);
        ASSERT_TRUE(back.cv.wait_for(lock, std::chrono::seconds(30), [&] { return back.got.size() == 4; }));
        for (const auto& [ok, b] : back.got) {
            EXPECT_TRUE(ok);
            EXPECT_TRUE(b == original) << "the buffer did not come back whole";
        }
        back.got.clear();
    }
    ws.abort();
    // Sent after the socket is gone: the failure, and the buffer still.
    for (int i = 0; i < 50; ++i) ws.send_part(buffer, 1000, keep);
    std::unique_lock lock(back.mu);
    ASSERT_TRUE(back.cv.wait_for(lock, std::chrono::seconds(30), [&] { return back.got.size() == 50; }));
    EXPECT_FALSE(back.got.back().first);
    EXPECT_TRUE(back.got.back().second == original);
}

// Batches hold what was read ahead, never much more than the bound, in the
// order sent; the peer's close gives an empty batch, and a broken connection
// an error once every message before it was taken.
TEST(WebSocket, BatchesKeepOrderAndTheReadAheadBound) {
    auto server = std::make_unique<TestServer>();
    constexpr int kCount = 300;
    constexpr std::size_t kSize = 10000;
    constexpr std::size_t kReadAhead = 64 * 1024;
    auto message = [](int i) { return std::to_string(i) + ":" + std::string(kSize, char('a' + i % 26)); };
    server->on_websocket("/burst", {}, [&](const ServerRequest&, ServerWebSocket& ws) {
        for (int i = 0; i < kCount; ++i)
            if (!ws.send(WsMessage{true, message(i)})) return;
        ws.close(4001, "all sent");
    });
    server->on_websocket("/hold", {}, [](const ServerRequest&, ServerWebSocket& ws) {
        ws.send(WsMessage{true, "one"});
        while (ws.receive()) {
        }
    });
    auto client = client_for(*server);

    auto up = client.open_websocket_sync(at(server->ws_url("/burst")), {});
    ASSERT_TRUE(up.ok() && up->accepted());
    int next = 0;
    std::size_t largest = 0;
    for (int round = 0;; ++round) {
        // A slow consumer now and then, so batches gather.
        if (round % 8 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(20));
        auto batch = core::block_on(up->socket.next_batch(kReadAhead));
        ASSERT_TRUE(batch.ok()) << batch.error().chain();
        if (batch->empty()) break;
        std::size_t bytes = 0;
        for (const auto& m : *batch) {
            bytes += m.data.size();
            ASSERT_EQ(m.data, message(next)) << "message " << next;
            ++next;
        }
        largest = std::max(largest, bytes);
        EXPECT_LT(bytes, kReadAhead + message(next).size() + 1);
    }
    EXPECT_EQ(next, kCount);
    EXPECT_GT(largest, message(0).size()) << "no batch ever held two messages";
    ASSERT_TRUE(up->socket.close_info());
    EXPECT_EQ(up->socket.close_info()->code, 4001);
    auto after = core::block_on(up->socket.next_batch());
    ASSERT_TRUE(after.ok());
    EXPECT_TRUE(after->empty());

    auto held = client.open_websocket_sync(at(server->ws_url("/hold")), {});
    ASSERT_TRUE(held.ok() && held->accepted());
    auto first = core::block_on(held->socket.next_batch());
    ASSERT_TRUE(first.ok() && first->size() == 1u);
    EXPECT_EQ(first->front().data, "one");
    server.reset();  // drops the TCP connection without a close frame
    auto broken = core::block_on(held->socket.next_batch());
    ASSERT_FALSE(broken.ok());
    EXPECT_EQ(error_kind(broken.error()), ErrorKind::Body) << broken.error().chain();
}

// A consumer that asks to be woken only for big batches still gets what
// came in before the peer paused, and before the reader paused at its bound.
TEST(WebSocket, AWakeThresholdNeverHoldsBackWhatArrivedBeforeAPause) {
    TestServer server;
    constexpr int kCount = 60;
    auto message = [](int i) { return std::to_string(i) + ":" + std::string(10000, char('a' + i % 26)); };
    server.on_websocket("/pause", {}, [&](const ServerRequest&, ServerWebSocket& ws) {
        for (int i = 0; i < kCount; ++i)
            if (!ws.send(WsMessage{true, message(i)})) return;
        ws.send(WsMessage{true, "last"});
        while (ws.receive()) {
        }
    });
    auto client = client_for(server);
    struct Case {
        std::size_t read_ahead, wake_at;
    };
    // Far above all that is sent; above the read-ahead bound.
    for (const Case c : {Case{8u << 20, 4u << 20}, Case{32u << 10, 4u << 20}}) {
        SCOPED_TRACE(c.read_ahead);
        auto up = client.open_websocket_sync(at(server.ws_url("/pause")), {});
        ASSERT_TRUE(up.ok() && up->accepted());
        int next = 0;
        bool last = false;
        while (!last) {
            auto batch = core::block_on(core::with_timeout(std::chrono::seconds(10),
                                                           up->socket.next_batch(c.read_ahead, c.wake_at)));
            ASSERT_TRUE(batch.has_value()) << "messages held back after message " << next;
            ASSERT_TRUE(batch->ok() && !(*batch)->empty());
            for (const auto& m : **batch) {
                if (m.data == "last") {
                    last = true;
                    continue;
                }
                ASSERT_FALSE(last);
                ASSERT_EQ(m.data, message(next)) << "message " << next;
                ++next;
            }
        }
        EXPECT_EQ(next, kCount);
    }
}

TEST(WebSocket, ServerGoingAwayEndsTheStreamWithAnError) {
    auto server = std::make_unique<TestServer>(plain());
    server->on_websocket("/hold", {}, [](const ServerRequest&, ServerWebSocket& ws) {
        while (ws.receive()) {
        }
    });
    auto up = client_for(*server).open_websocket_sync(at(server->ws_url("/hold")), {});
    ASSERT_TRUE(up.ok() && up->accepted());
    server.reset();  // drops the TCP connection without a close frame
    auto m = up->socket.receive_sync();
    ASSERT_FALSE(m.ok());
    EXPECT_EQ(error_kind(m.error()), ErrorKind::Body) << m.error().chain();
}

}  // namespace
}  // namespace kelmo::net
