// The HTTP client reading what a hostile server answers, over loopback: the
// first byte picks the way (the whole body within a limit, the body piece by
// piece, or redirects followed back to the same server), the rest is the
// server's answer as it goes on the wire, connection closed after it.
#include <cstddef>
#include <cstdint>
#include <string>

#include "net/http_client.h"
#include "raw_peer.h"

namespace {

using namespace std::chrono_literals;

kelmo::fuzz::RawPeer& peer() {
    static kelmo::fuzz::RawPeer p;
    return p;
}

const kelmo::net::HttpClient& client(bool redirects) {
    static const auto make = [](bool follow) {
        kelmo::net::ClientOptions o;
        o.limits.connect = 2s;
        o.limits.read = 2s;
        o.limits.write = 2s;
        o.limits.total = 5s;
        o.follow_redirects = follow;
        o.max_redirects = 2;
        // Each answer ends its connection: none is kept for the next input.
        o.max_idle_per_endpoint = 0;
        return std::move(kelmo::net::HttpClient::create(o)).value();
    };
    static const kelmo::net::HttpClient plain = make(false), following = make(true);
    return redirects ? following : plain;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const int way = data[0] % 3;
    const std::string answer(reinterpret_cast<const char*>(data) + 1, size - 1);
    peer().set_answer([answer](const std::string&) { return answer; });
    kelmo::net::Request request("GET", peer().url("http", "/answer"));
    request.body_limit = 16 * 1024;
    if (way == 1) {
        auto stream = client(false).open_sync(std::move(request));
        if (!stream) return 0;
        (void)stream->status();
        (void)stream->headers().get("Content-Type");
        std::size_t total = 0;
        for (;;) {
            auto piece = stream->read_sync();
            if (!piece || !*piece) break;
            total += (*piece)->size();
            if (total > answer.size()) __builtin_trap();  // no more than came
        }
        return 0;
    }
    auto response = client(way == 2).send_sync(std::move(request));
    if (response && response->body.size() > 16 * 1024) __builtin_trap();
    return 0;
}
