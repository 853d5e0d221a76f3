/*
 * Builds the user-facing errors of the network clients and recovers an error's kind from its text
 * alone. The builders in the `errors` namespace put a fixed opening in front of each message, and
 * kPrefixes maps those openings back to an ErrorKind, so a builder and its table row must change
 * together. error_kind runs that lookup over the message and then the causes, and the two
 * predicates rest on its answer. The two formatters write the limits that appear in time-out and
 * size messages.
 */
#include "net/errors.h"

#include <array>
#include <fmt/format.h>
#include <utility>

namespace kelmo::net {
namespace {

// Every text the client makes starts with one of these.
constexpr std::array<std::pair<std::string_view, ErrorKind>, 13> kPrefixes{{
    {"invalid URL ", ErrorKind::Builder},
    {"invalid request: ", ErrorKind::Builder},
    {"could not resolve ", ErrorKind::Connect},
    {"could not connect to ", ErrorKind::Connect},
    {"timed out ", ErrorKind::Timeout},
    {"the server's certificate could not be verified", ErrorKind::Tls},
    {"TLS handshake with ", ErrorKind::Tls},
    {"could not send the request to ", ErrorKind::Send},
    {"the response from ", ErrorKind::Body},
    {"the WebSocket connection to ", ErrorKind::Body},
    {"unexpected answer from ", ErrorKind::Protocol},
    {"proxy ", ErrorKind::Connect},
    {"the answer from ", ErrorKind::TooLarge},
}};

// No prefix in the table is the start of another, so the order of the rows does not affect the
// result. A text shorter than a prefix simply fails to match, because substr stops at its end.
ErrorKind kind_of(std::string_view text) {
    for (const auto& [prefix, kind] : kPrefixes) {
        if (text.substr(0, prefix.size()) == prefix) return kind;
    }
    return ErrorKind::None;
}

}  // namespace

// The outermost recognised text decides: the message is tried first, then the causes in their
// order. Wrapping an error in a text that begins with a listed prefix therefore changes its kind.
ErrorKind error_kind(const Error& e) {
    if (auto k = kind_of(e.message()); k != ErrorKind::None) return k;
    for (const auto& c : e.causes()) {
        if (auto k = kind_of(c); k != ErrorKind::None) return k;
    }
    return ErrorKind::None;
}

// An error from timed_out is Timeout even when the phase was connecting, so it is false here and
// true in is_transport_failure.
bool is_connect_failure(const Error& e) {
    auto k = error_kind(e);
    return k == ErrorKind::Connect || k == ErrorKind::Tls;
}

bool is_transport_failure(const Error& e) {
    auto k = error_kind(e);
    return k == ErrorKind::Connect || k == ErrorKind::Tls || k == ErrorKind::Timeout || k == ErrorKind::Send;
}

// 250 gives "250ms", 2000 gives "2s", and 1500 falls through to the last line as "1.5s".
std::string format_limit(std::chrono::milliseconds limit) {
    auto ms = limit.count();
    if (ms < 1000) return fmt::format("{}ms", ms);
    if (ms % 1000 == 0) return fmt::format("{}s", ms / 1000);
    return fmt::format("{:g}s", static_cast<double>(ms) / 1000.0);
}

// A unit is used only when it divides the size exactly, so the text is never rounded: 1572864 is
// not a whole number of MiB and prints as "1536 KiB", while 1536 prints as "1536 bytes".
std::string format_size(std::size_t bytes) {
    constexpr std::size_t kKiB = 1024, kMiB = kKiB * 1024, kGiB = kMiB * 1024;
    if (bytes >= kGiB && bytes % kGiB == 0) return fmt::format("{} GiB", bytes / kGiB);
    if (bytes >= kMiB && bytes % kMiB == 0) return fmt::format("{} MiB", bytes / kMiB);
    if (bytes >= kKiB && bytes % kKiB == 0) return fmt::format("{} KiB", bytes / kKiB);
    return fmt::format("{} bytes", bytes);
}

namespace errors {

Error invalid_request(std::string_view what) { return Error(fmt::format("invalid request: {}", what)); }

Error resolve_failed(std::string_view host, std::string_view reason) {
    return Error(fmt::format("could not resolve `{}`: {}", host, reason));
}

Error connect_failed(std::string_view authority, std::string_view reason) {
    return Error(fmt::format("could not connect to {}: {}", authority, reason));
}

Error timed_out(std::string_view phase_text, std::string_view authority, std::chrono::milliseconds limit) {
    return Error(fmt::format("timed out {} {} (limit {})", phase_text, authority, format_limit(limit)));
}

Error certificate_unverified(std::string_view reason) {
    return Error(fmt::format("the server's certificate could not be verified: {}", reason));
}

Error tls_failed(std::string_view authority, std::string_view reason) {
    return Error(fmt::format("TLS handshake with {} failed: {}", authority, reason));
}

Error send_failed(std::string_view authority, std::string_view reason) {
    return Error(fmt::format("could not send the request to {}: {}", authority, reason));
}

Error body_failed(std::string_view authority, std::string_view reason) {
    return Error(fmt::format("the response from {} broke off: {}", authority, reason));
}

Error protocol(std::string_view authority, std::string_view reason) {
    return Error(fmt::format("unexpected answer from {}: {}", authority, reason));
}

Error body_too_large(std::string_view authority, std::size_t limit) {
    return Error(fmt::format("the answer from {} is larger than {}", authority, format_size(limit)));
}

Error websocket_broken(std::string_view authority, std::string_view reason) {
    return Error(fmt::format("the WebSocket connection to {} broke off: {}", authority, reason));
}

}  // namespace errors
}  // namespace kelmo::net
