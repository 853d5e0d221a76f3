#pragma once
// HTTPS proxies reached with CONNECT, as HTTPS_PROXY and NO_PROXY describe.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"

namespace kelmo::net {

struct ProxySettings {
    // "http://host:port" of the proxy.
    std::string url;
    // NO_PROXY entries: "*", host names (a leading dot or not: the name and
    // its sub-domains), IP addresses, optionally with ":port".
    std::vector<std::string> no_proxy;

    // Whether a connection to host:port goes around the proxy.
    bool bypasses(std::string_view host, unsigned port) const;
};

// HTTPS_PROXY (else https_proxy) with NO_PROXY (else no_proxy); none when
// HTTPS_PROXY is unset or empty.
std::optional<ProxySettings> proxy_from_environment();

// Splits a NO_PROXY value on commas and white space.
std::vector<std::string> parse_no_proxy(std::string_view value);

}  // namespace kelmo::net
