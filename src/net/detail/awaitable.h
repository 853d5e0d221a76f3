#pragma once
// Asio-coroutine forms of the client's operations, for modules that run
// their protocol code as asio::awaitable on the runtime.
//
//   auto resp = co_await net::detail::async_send(client, request);
#include "net/detail/task_bridge.h"
#include "net/http_client.h"
#include "net/websocket.h"

namespace kelmo::net::detail {

inline boost::asio::awaitable<Result<Response>> async_send(const HttpClient& client, Request request) {
    return as_awaitable<Response>([client, request = std::move(request)](auto cb) mutable {
        client.send(std::move(request), std::move(cb));
    });
}

inline boost::asio::awaitable<Result<ResponseStream>> async_open(const HttpClient& client, Request request) {
    return as_awaitable<ResponseStream>([client, request = std::move(request)](auto cb) mutable {
        client.open(std::move(request), std::move(cb));
    });
}

inline boost::asio::awaitable<Result<WebSocketUpgrade>> async_open_websocket(const HttpClient& client, Request request,
                                                                            WebSocketOptions options) {
    return as_awaitable<WebSocketUpgrade>(
        [client, request = std::move(request), options = std::move(options)](auto cb) mutable {
            client.open_websocket(std::move(request), std::move(options), std::move(cb));
        });
}

inline boost::asio::awaitable<Result<std::optional<std::string>>> async_read(ResponseStream& stream) {
    return as_awaitable<std::optional<std::string>>([&stream](auto cb) { stream.read(std::move(cb)); });
}

inline boost::asio::awaitable<Result<std::optional<WsMessage>>> async_receive(WebSocket& socket) {
    return as_awaitable<std::optional<WsMessage>>([&socket](auto cb) { socket.receive(std::move(cb)); });
}

}  // namespace kelmo::net::detail
