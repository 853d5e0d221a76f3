#pragma once
// One request/response exchange on a pooled connection, for use inside
// kelmo_net.
#include <boost/beast/http/buffer_body.hpp>
#include <boost/beast/http/parser.hpp>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "net/detail/connection.h"

namespace kelmo::net::detail {

class Exchange {
public:
    std::shared_ptr<ClientState> state;
    std::unique_ptr<Connection> conn;
    // The connection's strand; fixed for the exchange's life.
    asio::any_io_executor executor;
    std::unique_ptr<beast::http::response_parser<beast::http::buffer_body>> parser;
    ResponseHead head;
    std::string url;
    std::string authority;
    TimeLimits limits;
    std::optional<Clock::time_point> total_at;
    std::string buf;
    std::size_t body_limit = 0;  // of whole-body reads; 0: none
    // A read that failed after filling part of a piece: the piece goes out
    // first, this on the next read.
    std::optional<Error> failure;
    bool finished = false;
};

using OpenHandler = std::function<void(Result<std::shared_ptr<Exchange>>)>;

// Sends request (following redirects when the client does) and hands over
// the exchange once the response head is in.
void start_exchange(std::shared_ptr<ClientState> state, Request request, OpenHandler done);

// The next piece of the body, none at the end; run on exchange.executor.
asio::awaitable<Result<std::optional<std::string>>> read_piece(Exchange& exchange);
asio::awaitable<Result<std::string>> read_rest(Exchange& exchange);
// The rest of the body handed to `sink` piece by piece, within the same limit
// as read_rest; a failure the sink returns stops the read (the connection is
// closed) and is the result.
asio::awaitable<Status> read_rest_into(Exchange& exchange, const std::function<Status(std::string_view)>& sink);

// Aborts the process when called on a runtime worker, where waiting would
// starve the very threads that must complete the operation.
void forbid_runtime_thread(const char* what);

}  // namespace kelmo::net::detail
