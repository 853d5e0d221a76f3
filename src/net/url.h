#pragma once
// The parts of an absolute address that a connection needs.
#include <cstdint>
#include <string>
#include <string_view>

#include "core/result.h"

namespace kelmo::net {

struct Url {
    std::string scheme;  // "http", "https", "ws" or "wss", lower case
    std::string host;    // without brackets for IPv6 literals
    std::uint16_t port = 0;
    std::string target;  // path and query, at least "/"

    bool secure() const { return scheme == "https" || scheme == "wss"; }
    bool default_port() const { return port == (secure() ? 443 : 80); }
    // "host" or "host:port" as the Host header carries it.
    std::string host_header() const;
    // "host:port", IPv6 literals in brackets.
    std::string authority() const;
};

// Parses an absolute http(s) or ws(s) address.
Result<Url> parse_url(std::string_view text);

// The absolute address a Location header leads to from base.
Result<std::string> resolve_location(std::string_view base, std::string_view location);

}  // namespace kelmo::net
