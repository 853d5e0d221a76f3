#include "net/proxy.h"

#include <cstdlib>

#include "net/http_types.h"

namespace kelmo::net {
namespace {

std::string env(const char* upper, const char* lower) {
    for (const char* name : {upper, lower}) {
        const char* v = std::getenv(name);  // NOLINT: read once per client build
        if (v && *v) return v;
    }
    return {};
}

bool ends_with_ci(std::string_view s, std::string_view suffix) {
    return s.size() >= suffix.size() && iequals(s.substr(s.size() - suffix.size()), suffix);
}

}  // namespace

std::vector<std::string> parse_no_proxy(std::string_view value) {
    std::vector<std::string> out;
    std::string cur;
    auto flush = [&] {
        if (!cur.empty()) out.push_back(std::move(cur));
        cur.clear();
    };
    for (char c : value) {
        if (c == ',' || c == ' ' || c == '\t') {
            flush();
        } else {
            cur += c;
        }
    }
    flush();
    return out;
}

bool ProxySettings::bypasses(std::string_view host, unsigned port) const {
    for (std::string_view entry : no_proxy) {
        if (entry == "*") return true;
        // An optional ":port" (not inside an IPv6 literal).
        std::string_view name = entry;
        auto colon = entry.rfind(':');
        if (colon != std::string_view::npos && entry.find(':') == colon) {
            auto p = entry.substr(colon + 1);
            if (p != std::to_string(port)) continue;
            name = entry.substr(0, colon);
        }
        if (!name.empty() && name.front() == '[' && name.back() == ']') name = name.substr(1, name.size() - 2);
        if (!name.empty() && name.front() == '.') name.remove_prefix(1);
        if (name.empty()) continue;
        if (iequals(host, name)) return true;
        if (host.size() > name.size() && ends_with_ci(host, name) && host[host.size() - name.size() - 1] == '.') {
            return true;
        }
    }
    return false;
}

std::optional<ProxySettings> proxy_from_environment() {
    auto url = env("HTTPS_PROXY", "https_proxy");
    if (url.empty()) return std::nullopt;
    ProxySettings p;
    p.url = std::move(url);
    p.no_proxy = parse_no_proxy(env("NO_PROXY", "no_proxy"));
    return p;
}

}  // namespace kelmo::net
