#include "vault/api/api_client.h"

#include <algorithm>
#include <charconv>
#include <condition_variable>
#include <mutex>

#include <fmt/format.h>

#include "core/whitespace.h"
#include "net/errors.h"
#include "net/http_client.h"
#include "net/url.h"
#include "vault/vault.h"

namespace kelmo::vault::api {
namespace {

bool loopback_host(std::string_view host) {
    if (host == "localhost" || host == "::1") return true;
    return host.substr(0, 4) == "127." && host.find_first_not_of("0123456789.") == std::string_view::npos;
}

bool header_safe(std::string_view value) {
    for (unsigned char c : value)
        if ((c < 32 && c != '\t') || c > 126) return false;
    return true;
}

Error transport_error(const Error& e, std::string_view url) {
    switch (net::error_kind(e)) {
    case net::ErrorKind::Builder: return Error("builder error").with_cause(e.chain());
    case net::ErrorKind::Body: return Error(fmt::format("request or response body error for url ({})", url)).with_cause(e.chain());
    default: return Error(fmt::format("error sending request for url ({})", url)).with_cause(e.chain());
    }
}

// The reason phrases of the registered status codes; others have none.
std::string_view reason_phrase(int status) {
    static constexpr int kRegistered[] = {100, 101, 102, 200, 201, 202, 203, 204, 205, 206, 207, 208, 226, 300, 301,
                                          302, 303, 304, 305, 307, 308, 400, 401, 402, 403, 404, 405, 406, 407, 408,
                                          409, 410, 411, 412, 413, 414, 415, 416, 417, 418, 421, 422, 423, 424, 426,
                                          428, 429, 431, 451, 500, 501, 502, 503, 504, 505, 506, 507, 508, 510, 511};
    if (std::find(std::begin(kRegistered), std::end(kRegistered), status) == std::end(kRegistered))
        return "<unknown status code>";
    return net::status_reason(status);
}

struct ErrorBody {
    std::string error;
    std::string message;
};

ServerError refusal(int status, std::string_view body) {
    const auto code = static_cast<std::uint16_t>(status);
    const std::string text = lossy_utf8_prefix(body, std::string::npos);
    // The service's error rules call only an object an error body; the record
    // rules read every record, this one too, in its array form as well. The
    // record rules win: ["conflict","x"] carries the service's own code.
    if (auto parsed = core::read_json<ErrorBody>(text)) return ServerError{code, parsed->error, parsed->message};
    return ServerError{code, "internal",
                       fmt::format("server returned {} {}: {}", status, reason_phrase(status),
                                   lossy_utf8_prefix(body, 200))};
}

constexpr std::string_view kTimedOut = "timed out waiting for the vault service";

// Starts an asynchronous step with a callback for its result and waits for
// that result at most until the deadline.
template <class T, class Start>
Result<T> wait_until(Start start, std::chrono::steady_clock::time_point deadline) {
    struct Wait {
        std::mutex m;
        std::condition_variable cv;
        std::optional<Result<T>> result;
    };
    auto wait = std::make_shared<Wait>();
    start([wait](Result<T> r) {
        std::lock_guard lock(wait->m);
        wait->result.emplace(std::move(r));
        wait->cv.notify_all();
    });
    std::unique_lock lock(wait->m);
    if (!wait->cv.wait_until(lock, deadline, [&] { return wait->result.has_value(); }))
        return Error(std::string(kTimedOut));
    return std::move(*wait->result);
}

// The next piece of the body, waiting at most until the deadline: a service
// that sends its head and then stalls must not hold the caller past it.
// Dropping the stream afterwards closes the connection and ends the read.
Result<std::optional<std::string>> read_piece_until(net::ResponseStream& stream,
                                                    std::optional<std::chrono::steady_clock::time_point> deadline) {
    if (!deadline) return stream.read_sync();
    return wait_until<std::optional<std::string>>([&](auto done) { stream.read(std::move(done)); }, *deadline);
}

// Reads the rest of a body; past `limit` bytes either stops (keeping what
// came) or fails.
Result<std::string> read_capped(net::ResponseStream& stream, std::size_t limit, bool truncate,
                                std::optional<std::chrono::steady_clock::time_point> deadline) {
    std::string out;
    while (true) {
        auto piece = read_piece_until(stream, deadline);
        if (!piece) return std::move(piece).error();
        if (!*piece) return out;
        if (out.size() + (*piece)->size() > limit) {
            if (!truncate) return Error("reply too large");
            out.append(**piece, 0, limit - out.size());
            return out;
        }
        out += **piece;
    }
}

// Opens the exchange and waits for its head, at most until the deadline.
Result<net::ResponseStream> open_until(const net::HttpClient& http, net::Request request,
                                       std::optional<std::chrono::steady_clock::time_point> deadline) {
    if (!deadline) return http.open_sync(std::move(request));
    return wait_until<net::ResponseStream>([&](auto done) { http.open(std::move(request), std::move(done)); }, *deadline);
}

}  // namespace
}  // namespace kelmo::vault::api

namespace kelmo::core {
template <>
struct JsonRecord<vault::api::ErrorBody> {
    static constexpr std::string_view name = "ErrorBody";
    static constexpr auto fields = std::make_tuple(json_field("error", &vault::api::ErrorBody::error),
                                                   json_field("message", &vault::api::ErrorBody::message));
};
}  // namespace kelmo::core

namespace kelmo::vault::api {

ApiClient client_for(const ServerSession& session) {
    return ApiClient{session.server_url, session.session_token, session.client, std::nullopt};
}

Result<std::string> validate_server_url(std::string_view address) {
    std::string_view s = core::trim_whitespace(address);
    while (!s.empty() && s.back() == '/') s.remove_suffix(1);
    const bool https = s.substr(0, 8) == "https://";
    const bool http = s.substr(0, 7) == "http://";
    if (s.empty() || (!https && !http)) return Error(std::string(kBadServerUrl));
    const std::string_view rest = s.substr(https ? 8 : 7);
    const std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
    // A password in the address would be stored in vault.json and logged with
    // every request; the address is a login secret's destination, never a secret.
    if (authority.find('@') != std::string_view::npos)
        return Error("server URL must not contain a user name or password");
    // Every call appends its path to the address: a query or fragment would
    // swallow that path and send the call somewhere else on the server.
    if (s.find_first_of("?#") != std::string_view::npos)
        return Error("server URL must not contain a query (?) or a fragment (#)");
    // An address with no host would send the credentials nowhere that can be named.
    auto url = net::parse_url(s);
    if (!url || url->host.empty()) return Error("server URL has no valid host name");
    // Plain HTTP would carry the session token and the keys' wrapping in the
    // clear: only to this computer.
    if (http && !loopback_host(url->host))
        return Error("http:// is only allowed for a server on this computer; use https://");
    return std::string(s);
}

std::string api_url(const ApiClient& client, std::string_view path) {
    return client.base_url + "/api/v1" + std::string(path);
}

net::Request api_request(const ApiClient& client, std::string method, std::string_view path,
                         std::optional<std::string> json_body) {
    net::Request r(std::move(method), api_url(client, path));
    if (json_body) {
        r.headers.set("Content-Type", "application/json");
        r.body = std::move(*json_body);
    }
    return r;
}

ApiResult<Reply> send_api_request(const ApiClient& client, net::Request request, std::size_t max_body) {
    const std::string url = request.url;
    if (client.token) {
        const std::string_view token = client.token->view();
        if (!header_safe(token))
            return Error("builder error").with_cause("the session token is not a valid header value");
        // Made in one block: a text grown step by step would leave the token in the blocks it outgrew.
        std::string bearer;
        bearer.reserve(7 + token.size());
        bearer.append("Bearer ").append(token);
        request.headers.set("Authorization", std::move(bearer));
    }
    if (!client.http) return Error("builder error").with_cause("no HTTP client");
    auto opened = open_until(*client.http, std::move(request), client.deadline);
    if (!opened) return transport_error(opened.error(), url);
    net::ResponseStream& stream = *opened;
    const int status = stream.status();
    if (status < 200 || status > 299) {
        auto body = read_capped(stream, kMaxErrorBodyBytes, true, client.deadline);
        return refusal(status, body ? *body : std::string());
    }
    if (auto length = stream.headers().get("Content-Length")) {
        std::uint64_t announced = 0;
        auto [end, ec] = std::from_chars(length->data(), length->data() + length->size(), announced);
        if (ec == std::errc() && end == length->data() + length->size() && announced > max_body)
            return Error("reply too large");
    }
    auto body = read_capped(stream, max_body, false, client.deadline);
    if (!body) {
        if (body.error().message() == "reply too large") return std::move(body).error();
        return transport_error(body.error(), url);
    }
    return Reply{status, stream.url().empty() ? url : stream.url(), std::move(*body)};
}

Error decoding_error(std::string_view url, std::string_view cause) {
    // Named with the address, as the client's sending and body failures are.
    return Error(fmt::format("error decoding response body for url ({})", url)).with_cause(std::string(cause));
}

std::string lossy_utf8_prefix(std::string_view bytes, std::size_t max_chars) {
    std::string out;
    std::size_t chars = 0;
    std::size_t i = 0;
    const auto n = bytes.size();
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(bytes[k]); };
    while (i < n && chars < max_chars) {
        const unsigned char c = byte(i);
        std::size_t len = 0;
        std::uint32_t cp = 0, min = 0;
        if (c < 0x80) len = 1, cp = c;
        else if ((c & 0xE0) == 0xC0) len = 2, cp = c & 0x1F, min = 0x80;
        else if ((c & 0xF0) == 0xE0) len = 3, cp = c & 0x0F, min = 0x800;
        else if ((c & 0xF8) == 0xF0) len = 4, cp = c & 0x07, min = 0x10000;
        std::size_t good = len ? 1 : 0;
        while (len && good < len && i + good < n && (byte(i + good) & 0xC0) == 0x80) {
            cp = (cp << 6) | (byte(i + good) & 0x3F);
            ++good;
        }
        if (len && good == len && cp >= min && cp <= 0x10FFFF && !(cp >= 0xD800 && cp <= 0xDFFF)) {
            out.append(bytes.substr(i, len));
            i += len;
        } else {
            out += "\xEF\xBF\xBD";
            i += good ? good : 1;
        }
        ++chars;
    }
    return out;
}

}  // namespace kelmo::vault::api
