#pragma once
// The failures of the HTTP and WebSocket clients. Their texts are meant for
// the user; callers that must tell kinds apart (time-outs, connection
// failures, transport failures as a whole) ask error_kind, which walks the
// error's chain of causes, so the tests still hold after wrapping.
#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>

#include "core/result.h"

namespace kelmo::net {

enum class ErrorKind {
    None,      // not a failure of this client
    Builder,   // the request could not be built (bad address, bad header, bad credentials)
    Connect,   // name resolution, TCP connect, proxy tunnel
    Tls,       // TLS handshake or certificate verification
    Timeout,   // a time limit of a phase passed
    Send,      // writing the request or reading the response head failed
    Body,      // the response body broke off
    Protocol,  // the peer answered something that is not HTTP/WebSocket
    TooLarge,  // the answer's body went past the request's limit
};

ErrorKind error_kind(const Error& e);
inline bool is_timeout(const Error& e) { return error_kind(e) == ErrorKind::Timeout; }
// Connection could not be established, whatever the reason (including TLS).
bool is_connect_failure(const Error& e);
// The request did not reach the peer or got no answer: the connection failed
// (TLS included), a time limit passed or sending failed. A reply that broke
// off or was no HTTP is an answer gone wrong, not one of these.
bool is_transport_failure(const Error& e);

// "10s", "1.5s", "250ms".
std::string format_limit(std::chrono::milliseconds limit);
// "8 MiB", "1 GiB", "300 bytes".
std::string format_size(std::size_t bytes);

namespace errors {
Error invalid_request(std::string_view what);
Error resolve_failed(std::string_view host, std::string_view reason);
Error connect_failed(std::string_view authority, std::string_view reason);
Error timed_out(std::string_view phase_text, std::string_view authority, std::chrono::milliseconds limit);
Error certificate_unverified(std::string_view reason);
Error tls_failed(std::string_view authority, std::string_view reason);
Error send_failed(std::string_view authority, std::string_view reason);
Error body_failed(std::string_view authority, std::string_view reason);
Error protocol(std::string_view authority, std::string_view reason);
Error websocket_broken(std::string_view authority, std::string_view reason);
Error body_too_large(std::string_view authority, std::size_t limit);
}  // namespace errors

}  // namespace kelmo::net
