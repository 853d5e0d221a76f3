// Addresses: a server URL, a redirect's Location against it (the input's
// first line is the base), and a NO_PROXY list.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "net/proxy.h"
#include "net/url.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto nl = text.find('\n');
    const std::string_view base = text.substr(0, nl);
    const std::string_view location = nl == std::string_view::npos ? std::string_view() : text.substr(nl + 1);
    if (auto url = kelmo::net::parse_url(base)) {
        (void)url->host_header();
        (void)url->authority();
        // A path on the same server resolves to an address of its own (one
        // with another scheme or host may be refused by the redirect after).
        auto resolved = kelmo::net::resolve_location(base, location);
        const bool same_server = location.starts_with('/') && !location.starts_with("//");
        if (resolved && !kelmo::net::parse_url(*resolved) && same_server) __builtin_trap();
    }
    (void)kelmo::net::parse_url(text);
    (void)kelmo::net::parse_no_proxy(text);
    return 0;
}
