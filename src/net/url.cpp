#include "net/url.h"

#include <boost/url/parse.hpp>
#include <boost/url/url.hpp>
#include <cctype>
#include <charconv>
#include <fmt/format.h>

namespace kelmo::net {

std::string Url::authority() const {
    bool v6 = host.find(':') != std::string::npos;
    return fmt::format("{}{}{}:{}", v6 ? "[" : "", host, v6 ? "]" : "", port);
}

std::string Url::host_header() const {
    bool v6 = host.find(':') != std::string::npos;
    std::string h = v6 ? "[" + host + "]" : host;
    if (default_port()) return h;
    return fmt::format("{}:{}", h, port);
}

Result<Url> parse_url(std::string_view text) {
    auto parsed = boost::urls::parse_uri(text);
    if (!parsed) return Error(fmt::format("invalid URL `{}`: {}", text, parsed.error().message()));
    const auto& u = *parsed;
    Url out;
    out.scheme = u.scheme();
    for (auto& c : out.scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (out.scheme != "http" && out.scheme != "https" && out.scheme != "ws" && out.scheme != "wss") {
        return Error(fmt::format("invalid URL `{}`: unsupported scheme `{}`", text, out.scheme));
    }
    if (u.host_type() == boost::urls::host_type::ipv6) {
        out.host = u.host_ipv6_address().to_string();
    } else {
        out.host = u.host();
    }
    // Boost.URL 1.81 ends a host at a leading IPv4 address: "10.0.0.1.nip.io:8080/x" gives host "10.0.0.1" and
    // path ".nip.io:8080/x". After an authority a path is empty or starts with "/", so the rest is the host's.
    std::string_view path = u.encoded_path();
    bool has_port = u.has_port();
    std::string_view port = has_port ? std::string_view(u.port()) : std::string_view();
    if (u.has_authority() && !path.empty() && path.front() != '/') {
        const auto slash = path.find('/');
        const auto head = path.substr(0, slash);
        path = slash == std::string_view::npos ? std::string_view() : path.substr(slash);
        const auto colon = head.find(':');
        const auto rest = head.substr(0, colon);
        if (has_port || rest.find_first_of("@[]") != std::string_view::npos) {
            return Error(fmt::format("invalid URL `{}`: bad host", text));
        }
        out.host += rest;
        if (colon != std::string_view::npos) {
            has_port = true;
            port = head.substr(colon + 1);
        }
    }
    if (out.host.empty()) return Error(fmt::format("invalid URL `{}`: no host", text));
    if (has_port) {
        unsigned value = 0;
        auto [p, ec] = std::from_chars(port.data(), port.data() + port.size(), value);
        if (ec != std::errc() || p != port.data() + port.size() || value == 0 || value > 65535) {
            return Error(fmt::format("invalid URL `{}`: bad port `{}`", text, std::string_view(port)));
        }
        out.port = static_cast<std::uint16_t>(value);
    } else {
        out.port = out.secure() ? 443 : 80;
    }
    out.target = path;
    if (out.target.empty()) out.target = "/";
    if (u.has_query()) {
        out.target += '?';
        out.target += u.encoded_query();
    }
    return out;
}

Result<std::string> resolve_location(std::string_view base, std::string_view location) {
    auto b = boost::urls::parse_uri(base);
    if (!b) return Error(fmt::format("invalid URL `{}`: {}", base, b.error().message()));
    auto ref = boost::urls::parse_uri_reference(location);
    if (!ref) return Error(fmt::format("invalid redirect location `{}`: {}", location, ref.error().message()));
    boost::urls::url dest;
    auto r = boost::urls::resolve(*b, *ref, dest);
    if (!r) return Error(fmt::format("invalid redirect location `{}`: {}", location, r.error().message()));
    dest.remove_fragment();
    return std::string(dest.buffer());
}

}  // namespace kelmo::net
