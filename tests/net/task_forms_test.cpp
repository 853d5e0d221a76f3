// The Task and channel forms of the client, driven from core tasks on the
// runtime.
#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>
#include <future>

#include "core/runtime.h"
#include "net/detail/awaitable.h"

#include "core/task.h"
#include "net/http_client.h"
#include "net/websocket.h"
#include "support/gate.h"
#include "support/test_server.h"

namespace kelmo::net {
namespace {

using test::ServerRequest;
using test::TestServer;

Request get(std::string url) {
    Request r;
    r.url = std::move(url);
    return r;
}

HttpClient plain_client() { return HttpClient::create().value(); }

test::ServerOptions plain() {
    test::ServerOptions o;
    o.tls = false;
    return o;
}

void stream_three_pieces(TestServer& server) {
    server.on_stream("GET", "/logs", [](const ServerRequest&, test::ResponseWriter& w) {
        w.start(200);
        for (const char* line : {"a\n", "b\n", "c\n"}) w.write(line);
        w.finish();
    });
}

TEST(TaskForms, SendAndReadPieces) {
    TestServer server(plain());
    stream_three_pieces(server);
    server.on("GET", "/v", [](const ServerRequest&) { return test::ServerResponse::text("1.30"); });
    auto client = plain_client();

    auto body = core::block_on([](HttpClient c, std::string url) -> core::Task<std::string> {
        // A braced temporary inside co_await (see the note on Request).
        auto resp = co_await c.send(Request{"GET", url});
        co_return resp.ok() ? resp->body : resp.error().chain();
    }(client, server.url("/v")));
    EXPECT_EQ(body, "1.30");

    auto logs = core::block_on([](HttpClient c, std::string url) -> core::Task<std::string> {
        auto stream = co_await c.open(get(url));
        if (!stream) co_return stream.error().chain();
        std::string all;
        for (;;) {
            auto piece = co_await stream->next();
            if (!piece) co_return piece.error().chain();
            if (!*piece) break;
            all += **piece;
        }
        co_return all;
    }(client, server.url("/logs")));
    EXPECT_EQ(logs, "a\nb\nc\n");
}

TEST(TaskForms, BodyIntoChannel) {
    TestServer server(plain());
    stream_three_pieces(server);
    auto client = plain_client();
    auto logs = core::block_on([](HttpClient c, std::string url) -> core::Task<std::string> {
        auto stream = co_await c.open(get(url));
        if (!stream) co_return stream.error().chain();
        auto rx = std::move(*stream).into_channel();
        std::string all;
        while (auto item = co_await rx.recv()) {
            if (!*item) co_return item->error().chain();
            all += **item;
        }
        co_return all;
    }(client, server.url("/logs")));
    EXPECT_EQ(logs, "a\nb\nc\n");
}

TEST(TaskForms, ClosingTheChannelClosesTheConnection) {
    TestServer server(plain());
    auto gone = std::make_shared<std::promise<void>>();
    server.on_stream("GET", "/follow", [gone](const ServerRequest&, test::ResponseWriter& w) {
        w.start(200);
        while (w.write("line\n")) {
        }
        gone->set_value();
    });
    auto client = plain_client();
    auto first = core::block_on([](HttpClient c, std::string url) -> core::Task<std::string> {
        auto stream = co_await c.open(get(url));
        if (!stream) co_return stream.error().chain();
        auto rx = std::move(*stream).into_channel();
        auto item = co_await rx.recv();
        rx.close();
        co_return item && *item ? **item : std::string("nothing");
    }(client, server.url("/follow")));
    EXPECT_EQ(first.substr(0, 5), "line\n");
    // The server's writes fail once the client has closed its end.
    EXPECT_EQ(gone->get_future().wait_for(std::chrono::seconds(30)), std::future_status::ready);
}

TEST(TaskForms, WebSocketMessagesIntoChannel) {
    TestServer server(plain());
    server.on_websocket("/attach", {"v4.channel.k8s.io"}, [](const ServerRequest&, test::ServerWebSocket& ws) {
        for (const char* m : {"\x01out", "\x02err"}) ws.send(WsMessage{true, m});
        ws.close(1000, "");
    });
    auto client = plain_client();
    auto got = core::block_on([](HttpClient c, std::string url) -> core::Task<std::vector<std::string>> {
        WebSocketOptions o;
        o.subprotocols = {"v4.channel.k8s.io"};
        auto up = co_await c.open_websocket(get(url), o);
        std::vector<std::string> out;
        if (!up || !up->accepted()) co_return out;
        out.push_back(up->socket.subprotocol());
        auto rx = up->socket.messages();
        while (auto m = co_await rx.recv()) {
            if (!*m) co_return out;
            out.push_back((*m)->data);
        }
        out.push_back(std::to_string(up->socket.close_info() ? up->socket.close_info()->code : 0));
        co_return out;
    }(client, server.ws_url("/attach")));
    EXPECT_EQ(got, (std::vector<std::string>{"v4.channel.k8s.io", "\x01out", "\x02err", "1000"}));
}

TEST(TaskForms, WebSocketSendAndNext) {
    TestServer server(plain());
    server.on_websocket("/echo", {}, nullptr);
    auto client = plain_client();
    auto echoed = core::block_on([](HttpClient c, std::string url) -> core::Task<std::string> {
        auto up = co_await c.open_websocket(get(url), {});
        if (!up || !up->accepted()) co_return "no socket";
        auto sent = co_await up->socket.send(WsMessage{false, "hi"});
        if (!sent) co_return sent.error().chain();
        auto m = co_await up->socket.next();
        if (!m || !*m) co_return "no answer";
        auto closed = co_await up->socket.close(1000, "bye");
        co_return (*m)->data + (closed ? " closed" : " not closed");
    }(client, server.ws_url("/echo")));
    EXPECT_EQ(echoed, "hi closed");
}

TEST(AsioForms, AwaitFromAnAsioCoroutineOnTheRuntime) {
    TestServer server(plain());
    stream_three_pieces(server);
    server.on_websocket("/echo", {}, nullptr);
    auto client = plain_client();
    auto fut = boost::asio::co_spawn(
        core::runtime(),
        [client, logs = server.url("/logs"), echo = server.ws_url("/echo")]() -> boost::asio::awaitable<std::string> {
            auto stream = co_await detail::async_open(client, get(logs));
            if (!stream) co_return stream.error().chain();
            std::string all;
            for (;;) {
                auto piece = co_await detail::async_read(*stream);
                if (!piece) co_return piece.error().chain();
                if (!*piece) break;
                all += **piece;
            }
            auto up = co_await detail::async_open_websocket(client, get(echo), WebSocketOptions{});
            if (!up || !up->accepted()) co_return std::string("no socket");
            up->socket.send(WsMessage(false, "x"), [](Status) {});
            auto m = co_await detail::async_receive(up->socket);
            if (!m || !*m) co_return std::string("no echo");
            co_return all + (*m)->data;
        },
        boost::asio::use_future);
    EXPECT_EQ(fut.get(), "a\nb\nc\nx");
}

}  // namespace
}  // namespace kelmo::net
