// The WebSocket client reading what a hostile server sends, over loopback.
// The first byte picks the way: the server accepts the upgrade as it should
// and the rest are its frames, or the rest is its whole answer to the
// upgrade (a refusal, a broken head or anything). The client reads every
// message until the server's close or a failure.
#include <openssl/evp.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "core/base64.h"
#include "net/http_client.h"
#include "net/websocket.h"
#include "raw_peer.h"

namespace {

using namespace std::chrono_literals;

kelmo::fuzz::RawPeer& peer() {
    static kelmo::fuzz::RawPeer p;
    return p;
}

const kelmo::net::HttpClient& client() {
    static const kelmo::net::HttpClient c = [] {
        kelmo::net::ClientOptions o;
        o.limits.connect = 2s;
        o.limits.read = 2s;
        o.limits.write = 2s;
        o.max_idle_per_endpoint = 0;
        return std::move(kelmo::net::HttpClient::create(o)).value();
    }();
    return c;
}

// The Sec-WebSocket-Accept value for the request head's key.
std::string accept_for(const std::string& head) {
    static const std::string name = "Sec-WebSocket-Key: ";
    const auto at = head.find(name);
    if (at == std::string::npos) return {};
    const auto end = head.find("\r\n", at);
    const std::string key = head.substr(at + name.size(), end - at - name.size()) + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(key.data(), key.size(), digest, &length, EVP_sha1(), nullptr);
    return kelmo::core::base64_encode(std::string_view(reinterpret_cast<const char*>(digest), length));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const bool accepted = data[0] % 2 == 0;
    const std::string rest(reinterpret_cast<const char*>(data) + 1, size - 1);
    peer().set_answer([accepted, rest](const std::string& head) {
        if (!accepted) return rest;
        return "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
               "Sec-WebSocket-Protocol: v5.channel.k8s.io\r\nSec-WebSocket-Accept: " +
               accept_for(head) + "\r\n\r\n" + rest;
    });
    kelmo::net::WebSocketOptions options({"v5.channel.k8s.io", "v4.channel.k8s.io"});
    options.max_message_size = 16 * 1024;
    auto upgrade = client().open_websocket_sync(kelmo::net::Request("GET", peer().url("ws", "/exec")), options);
    if (!upgrade || !upgrade->accepted()) return 0;
    (void)upgrade->socket.subprotocol();
    for (;;) {
        auto message = upgrade->socket.receive_sync();
        if (!message || !*message) break;
        if ((*message)->data.size() > options.max_message_size) __builtin_trap();
    }
    (void)upgrade->socket.close_info();
    return 0;
}
