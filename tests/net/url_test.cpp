#include "net/url.h"

#include <gtest/gtest.h>

namespace kelmo::net {
namespace {

TEST(Url, ParsesWhatConnectionsNeed) {
    struct Case {
        std::string text;
        std::string scheme, host;
        unsigned port;
        std::string target, host_header, authority;
    };
    const std::vector<Case> cases = {
        {"https://api.example.test", "https", "api.example.test", 443, "/", "api.example.test", "api.example.test:443"},
        {"HTTP://Example.test:8080/a/b?x=1&y=%20", "http", "Example.test", 8080, "/a/b?x=1&y=%20", "Example.test:8080",
         "Example.test:8080"},
        {"wss://10.0.0.1:6443/api/v1/namespaces/x/pods/p/exec?command=sh&stdin=true", "wss", "10.0.0.1", 6443,
         "/api/v1/namespaces/x/pods/p/exec?command=sh&stdin=true", "10.0.0.1:6443", "10.0.0.1:6443"},
        {"https://[::1]:6443/version", "https", "::1", 6443, "/version", "[::1]:6443", "[::1]:6443"},
        {"ws://localhost/", "ws", "localhost", 80, "/", "localhost", "localhost:80"},
        {"https://h/path#frag", "https", "h", 443, "/path", "h", "h:443"},
        // A name that begins like an IPv4 address is the whole name, never the address it begins with.
        {"http://127.0.0.1.evil.example/x", "http", "127.0.0.1.evil.example", 80, "/x", "127.0.0.1.evil.example",
         "127.0.0.1.evil.example:80"},
        {"https://10.0.0.1.nip.io:6443/api?w=1", "https", "10.0.0.1.nip.io", 6443, "/api?w=1", "10.0.0.1.nip.io:6443",
         "10.0.0.1.nip.io:6443"},
        {"http://1.2.3.4x", "http", "1.2.3.4x", 80, "/", "1.2.3.4x", "1.2.3.4x:80"},
        {"https://127.0.0.1.evil.example", "https", "127.0.0.1.evil.example", 443, "/", "127.0.0.1.evil.example",
         "127.0.0.1.evil.example:443"},
        // User info is a proxy's credentials, never the host.
        {"http://u:p%40ss@127.0.0.1.evil.example:3128", "http", "127.0.0.1.evil.example", 3128, "/",
         "127.0.0.1.evil.example:3128", "127.0.0.1.evil.example:3128"},
        {"https://a@b@h.test/x", "https", "h.test", 443, "/x", "h.test", "h.test:443"},
        {"https://[2001:DB8::1]/", "https", "2001:db8::1", 443, "/", "[2001:db8::1]", "[2001:db8::1]:443"},
        {"wss://[::ffff:127.0.0.1]:65535?x", "wss", "::ffff:127.0.0.1", 65535, "/?x", "[::ffff:127.0.0.1]:65535",
         "[::ffff:127.0.0.1]:65535"},
        {"http://h:1#f?g", "http", "h", 1, "/", "h:1", "h:1"},
        // An "@" after the authority's end is path, query or fragment, not user info.
        {"http://good.test/b@evil.test", "http", "good.test", 80, "/b@evil.test", "good.test", "good.test:80"},
        {"http://good.test?@evil.test", "http", "good.test", 80, "/?@evil.test", "good.test", "good.test:80"},
        {"http://good.test#@evil.test", "http", "good.test", 80, "/", "good.test", "good.test:80"},
        {"http://h:80/", "http", "h", 80, "/", "h", "h:80"},
    };
    for (const auto& c : cases) {
        auto u = parse_url(c.text);
        ASSERT_TRUE(u.ok()) << c.text << ": " << u.error().message();
        EXPECT_EQ(u->scheme, c.scheme) << c.text;
        EXPECT_EQ(u->host, c.host) << c.text;
        EXPECT_EQ(u->port, c.port) << c.text;
        EXPECT_EQ(u->target, c.target) << c.text;
        EXPECT_EQ(u->host_header(), c.host_header) << c.text;
        EXPECT_EQ(u->authority(), c.authority) << c.text;
    }
}

TEST(Url, RefusesWhatCannotBeReached) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"example.test/x", "invalid URL `example.test/x`: "},
        {"ftp://example.test/", "invalid URL `ftp://example.test/`: unsupported scheme `ftp`"},
        {"https:///path", "invalid URL `https:///path`: no host"},
        {"https://h:0/", "invalid URL `https://h:0/`: bad port `0`"},
        {"https://h:70000/", "invalid URL `https://h:70000/`: bad port `70000`"},
        {"https://h:/", "invalid URL `https://h:/`: bad port ``"},
        {"https://h:08x/", "invalid URL `https://h:08x/`: bad port `08x`"},
        {"https://a:1:2/", "invalid URL `https://a:1:2/`: bad port `1:2`"},
        {"https://[::1]:99999/", "invalid URL `https://[::1]:99999/`: bad port `99999`"},
        {"https://user:pw@/x", "invalid URL `https://user:pw@/x`: no host"},
        {"https://:443/", "invalid URL `https://:443/`: no host"},
        {"https:h/x", "invalid URL `https:h/x`: no host"},
        {"https://[127.0.0.1]/", "invalid URL `https://[127.0.0.1]/`: "},
        {"https://[::1]x/", "invalid URL `https://[::1]x/`: bad host"},
        {"https://h%2Fx/", "invalid URL `https://h%2Fx/`: bad host"},
        {"https://h,x/", "invalid URL `https://h,x/`: bad host"},
        {"https://h x/", "invalid URL `https://h x/`: "},
        {"https://h/a\r\nX: 1", "invalid URL `https://h/a\r\nX: 1`: "},
    };
    for (const auto& [text, prefix] : cases) {
        auto u = parse_url(text);
        ASSERT_FALSE(u.ok()) << text;
        EXPECT_EQ(u.error().message().substr(0, prefix.size()), prefix) << u.error().message();
    }
}

TEST(Url, RedirectLocations) {
    const std::vector<std::array<std::string, 3>> cases = {
        {"https://h:8443/a/b?q=1", "/c", "https://h:8443/c"},
        {"https://h/a/b", "c?x=2", "https://h/a/c?x=2"},
        {"https://h/a/b", "../up", "https://h/up"},
        {"https://h/a", "//other:1/x", "https://other:1/x"},
        {"https://h/a", "http://plain/x#frag", "http://plain/x"},
        {"https://h/a", "//127.0.0.1.evil.example/x", "https://127.0.0.1.evil.example/x"},
        {"https://10.0.0.1.nip.io:6443/a/b", "/c", "https://10.0.0.1.nip.io:6443/c"},
        {"https://10.0.0.1.nip.io/a/b", "./c/../d", "https://10.0.0.1.nip.io/a/d"},
        {"https://h/a/b?q", "?r", "https://h/a/b?r"},
        {"https://h/a/b?q", "#f", "https://h/a/b?q"},
        {"https://h", "x", "https://h/x"},
        {"https://[::1]:8443/a", "b/./c", "https://[::1]:8443/b/c"},
        {"https://h/a", "HTTPS://u@1.2.3.4.evil:9/p/../q", "HTTPS://u@1.2.3.4.evil:9/q"},
    };
    for (const auto& [base, location, expected] : cases) {
        auto r = resolve_location(base, location);
        ASSERT_TRUE(r.ok()) << location;
        EXPECT_EQ(*r, expected) << base << " + " << location;
    }
}

}  // namespace
}  // namespace kelmo::net
