#pragma once
// One call to the vault service: the cleaned service address, the session
// token and the vault's shared HTTP client; how a request is sent, how a
// refusal becomes a ServerError and how a reply is read as its record.
//
// Calls block their thread while the exchange runs on the runtime: make them
// from the blocking pool, never from a runtime worker or the UI thread.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "core/json_reader.h"
#include "core/result.h"
#include "net/http_types.h"
#include "vault/crypto/secret.h"

namespace kelmo::net {
class HttpClient;
}

namespace kelmo::vault {
struct ServerSession;
}

namespace kelmo::vault::api {

// Replies are read whole; these bound what a misbehaving server can make us hold.
inline constexpr std::size_t kMaxReplyBytes = 32u << 20;
inline constexpr std::size_t kMaxErrorBodyBytes = 64u << 10;
// "Kelmo on " and the operating system's name: this build runs on Linux.
inline constexpr std::string_view kDevice = "Kelmo on linux";

// A reply outside 200..299.
struct ServerError {
    std::uint16_t status = 0;
    std::string code;     // the ErrorBody's "error", or "internal"
    std::string message;  // what the user sees
    friend bool operator==(const ServerError&, const ServerError&) = default;
};

// What a call fails with: a ServerError or any other error; both carry the
// text to show.
class ApiError {
public:
    ApiError(Error error) : error_(std::move(error)) {}
    ApiError(ServerError server) : error_(server.message), server_(std::move(server)) {}

    const Error& error() const& { return error_; }
    Error&& error() && { return std::move(error_); }
    const std::string& message() const { return error_.message(); }
    const std::optional<ServerError>& server() const { return server_; }
    bool is_server(std::uint16_t status, std::string_view code) const {
        return server_ && server_->status == status && server_->code == code;
    }

private:
    Error error_;
    std::optional<ServerError> server_;
};

template <class T>
class [[nodiscard]] ApiResult {
public:
    ApiResult(T value) : v_(std::in_place_index<0>, std::move(value)) {}
    ApiResult(ApiError error) : v_(std::in_place_index<1>, std::move(error)) {}
    ApiResult(Error error) : v_(std::in_place_index<1>, ApiError(std::move(error))) {}
    ApiResult(ServerError error) : v_(std::in_place_index<1>, ApiError(std::move(error))) {}

    bool ok() const { return v_.index() == 0; }
    explicit operator bool() const { return ok(); }
    T& value() & { return std::get<0>(v_); }
    const T& value() const& { return std::get<0>(v_); }
    T&& value() && { return std::get<0>(std::move(v_)); }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }
    const ApiError& error() const& { return std::get<1>(v_); }
    ApiError&& error() && { return std::get<1>(std::move(v_)); }

    // The plain Result the vault's operations hand on.
    Result<T> into_result() && {
        if (ok()) return std::move(*this).value();
        return std::move(*this).error().error();
    }

private:
    std::variant<T, ApiError> v_;
};

struct ApiClient {
    std::string base_url;  // after validate_server_url
    std::optional<crypto::SecretString> token;
    std::shared_ptr<const net::HttpClient> http;
    // A call whose reply head has not come by then is abandoned (sign-out
    // waits only so long for a service that does not answer).
    std::optional<std::chrono::steady_clock::time_point> deadline = std::nullopt;
};

ApiClient client_for(const ServerSession& session);

inline constexpr std::string_view kBadServerUrl = "server URL must start with https:// (or http:// for local testing)";

// Trims white space and trailing slashes. Refuses anything but an absolute
// https address, or an http one to this computer, with a host and without
// user info, query or fragment.
Result<std::string> validate_server_url(std::string_view address);

// base_url + "/api/v1" + path.
std::string api_url(const ApiClient& client, std::string_view path);

// A request with a JSON body (POST, PUT) or none (GET, DELETE).
net::Request api_request(const ApiClient& client, std::string method, std::string_view path,
                         std::optional<std::string> json_body = std::nullopt);

// A 2xx reply with its whole body (at most kMaxReplyBytes), or the error.
struct Reply {
    int status = 0;
    std::string url;
    std::string body;
};
ApiResult<Reply> send_api_request(const ApiClient& client, net::Request request,
                                  std::size_t max_body = kMaxReplyBytes);

// The HTTP client's decoding error for a reply that is not the record.
Error decoding_error(std::string_view url, std::string_view cause);

template <class T>
ApiResult<T> parse_reply(const Reply& reply) {
    auto parsed = core::read_json<T>(reply.body);
    if (!parsed) return decoding_error(reply.url, parsed.error().chain());
    return std::move(parsed).value();
}

// send_api_request, then the body read as T.
template <class T>
ApiResult<T> read_json_reply(const ApiClient& client, std::string method, std::string_view path,
                             std::optional<std::string> json_body = std::nullopt) {
    auto reply = send_api_request(client, api_request(client, std::move(method), path, std::move(json_body)));
    if (!reply) return std::move(reply).error();
    return parse_reply<T>(*reply);
}

// The first `max_chars` Unicode scalar values of UTF-8 text whose invalid
// sequences became U+FFFD.
std::string lossy_utf8_prefix(std::string_view bytes, std::size_t max_chars);

}  // namespace kelmo::vault::api
