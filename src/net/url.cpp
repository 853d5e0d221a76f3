#include "net/url.h"

#include <boost/url/ipv6_address.hpp>
#include <boost/url/parse.hpp>
#include <cctype>
#include <charconv>
#include <fmt/format.h>
#include <optional>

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

namespace {

bool host_char(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '.' || c == '_' || c == '~';
}

}  // namespace

// Boost.URL checks the syntax, but the authority is split here: Boost.URL 1.81 ends a host at a leading IPv4
// address ("10.0.0.1.nip.io" gave host "10.0.0.1" and the rest as path).
Result<Url> parse_url(std::string_view text) {
    auto parsed = boost::urls::parse_uri(text);
    if (!parsed) return Error(fmt::format("invalid URL `{}`: {}", text, parsed.error().message()));
    const auto bad = [&](std::string_view why) { return Error(fmt::format("invalid URL `{}`: {}", text, why)); };
    Url out;
    out.scheme = parsed->scheme();
    for (auto& c : out.scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (out.scheme != "http" && out.scheme != "https" && out.scheme != "ws" && out.scheme != "wss") {
        return bad(fmt::format("unsupported scheme `{}`", out.scheme));
    }
    std::string_view rest = text.substr(out.scheme.size() + 1);
    if (!rest.starts_with("//")) return bad("no host");
    rest.remove_prefix(2);
    const auto end = rest.find_first_of("/?#");
    std::string_view hostport = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end);
    // User info (a proxy's credentials) is never part of the host.
    if (const auto at = hostport.rfind('@'); at != std::string_view::npos) hostport.remove_prefix(at + 1);

    std::string_view port;
    bool has_port = false;
    if (hostport.starts_with('[')) {
        const auto close = hostport.find(']');
        if (close == std::string_view::npos) return bad("bad host");
        auto v6 = boost::urls::parse_ipv6_address(hostport.substr(1, close - 1));
        if (!v6) return bad("bad host");
        out.host = v6->to_string();
        const auto after = hostport.substr(close + 1);
        if (!after.empty() && after.front() != ':') return bad("bad host");
        has_port = !after.empty();
        if (has_port) port = after.substr(1);
    } else {
        const auto colon = hostport.find(':');
        const auto name = hostport.substr(0, colon);
        has_port = colon != std::string_view::npos;
        if (has_port) port = hostport.substr(colon + 1);
        if (name.empty()) return bad("no host");
        for (char c : name)
            if (!host_char(c)) return bad("bad host");
        out.host = name;
    }
    if (has_port) {
        unsigned value = 0;
        auto [p, ec] = std::from_chars(port.data(), port.data() + port.size(), value);
        if (ec != std::errc() || p != port.data() + port.size() || value == 0 || value > 65535) {
            return bad(fmt::format("bad port `{}`", port));
        }
        out.port = static_cast<std::uint16_t>(value);
    } else {
        out.port = out.secure() ? 443 : 80;
    }
    out.target = rest.substr(0, rest.find('#'));
    if (out.target.empty() || out.target.front() == '?') out.target.insert(0, "/");
    return out;
}

namespace {

// A reference's parts as they were written (the authority is split by hand, as in parse_url).
struct RefParts {
    std::optional<std::string_view> scheme, authority, query;
    std::string_view path;
};

RefParts split_reference(std::string_view text) {
    RefParts r;
    text = text.substr(0, text.find('#'));
    if (const auto colon = text.find(':'); colon != std::string_view::npos && colon > 0 &&
                                           colon < text.find_first_of("/?") &&
                                           std::isalpha(static_cast<unsigned char>(text.front()))) {
        r.scheme = text.substr(0, colon);
        text.remove_prefix(colon + 1);
    }
    if (text.starts_with("//")) {
        text.remove_prefix(2);
        const auto end = text.find_first_of("/?");
        r.authority = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view() : text.substr(end);
    }
    const auto q = text.find('?');
    r.path = text.substr(0, q);
    if (q != std::string_view::npos) r.query = text.substr(q + 1);
    return r;
}

std::string remove_dot_segments(std::string_view in) {
    std::string out;
    while (!in.empty()) {
        if (in.starts_with("../")) in.remove_prefix(3);
        else if (in.starts_with("./")) in.remove_prefix(2);
        else if (in.starts_with("/./")) in.remove_prefix(2);
        else if (in == "/.") in = "/";
        else if (in.starts_with("/../") || in == "/..") {
            in = in.size() == 3 ? std::string_view("/") : in.substr(3);
            const auto slash = out.rfind('/');
            out.resize(slash == std::string::npos ? 0 : slash);
        } else if (in == "." || in == "..") in = {};
        else {
            const auto next = in.find('/', 1);
            out += in.substr(0, next);
            in = next == std::string_view::npos ? std::string_view() : in.substr(next);
        }
    }
    return out;
}

}  // namespace

// Resolved by hand: Boost.URL splits an authority that begins with an IPv4 address as parse_url describes, which
// would send "/next" from https://10.0.0.1.nip.io/ to 10.0.0.1.
Result<std::string> resolve_location(std::string_view base, std::string_view location) {
    if (auto b = parse_url(base); !b) return std::move(b).error();
    auto ref = boost::urls::parse_uri_reference(location);
    if (!ref) return Error(fmt::format("invalid redirect location `{}`: {}", location, ref.error().message()));
    const RefParts b = split_reference(base);
    const RefParts r = split_reference(location);
    std::string_view scheme = r.scheme ? *r.scheme : *b.scheme;
    std::optional<std::string_view> authority = b.authority, query = r.query;
    std::string path;
    if (r.scheme || r.authority) {
        if (r.authority) authority = r.authority;
        path = remove_dot_segments(r.path);
    } else if (r.path.empty()) {
        path = b.path;
        if (!query) query = b.query;
    } else if (r.path.front() == '/') {
        path = remove_dot_segments(r.path);
    } else {
        std::string merged = b.path.empty() ? "/" : std::string(b.path.substr(0, b.path.rfind('/') + 1));
        merged += r.path;
        path = remove_dot_segments(merged);
    }
    std::string out = std::string(scheme) + ":";
    if (authority) out += "//" + std::string(*authority);
    out += path;
    if (query) out += "?" + std::string(*query);
    return out;
}

}  // namespace kelmo::net
