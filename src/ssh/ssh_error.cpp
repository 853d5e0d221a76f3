#include "ssh/ssh_error.h"

#include <fmt/format.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <system_error>
#include <utility>

namespace kelmo::ssh {
namespace {

std::vector<std::string> split_commas(const std::string& s) {
    std::vector<std::string> out;
    size_t start = 0;
    while (start < s.size()) {
        size_t c = s.find(',', start);
        if (c == std::string::npos) c = s.size();
        if (c > start) out.push_back(s.substr(start, c - start));
        start = c + 1;
    }
    return out;
}

std::string escape(const std::string& s) {
    std::string out;
    for (char c : s) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\t') {
            out += "\\t";
        } else if (c == '\r') {
            out += "\\r";
        } else if (static_cast<unsigned char>(c) < 0x20) {
            out += fmt::format("\\u{{{:x}}}", static_cast<unsigned>(c));
        } else {
            out += c;
        }
    }
    return out;
}

bool contains(const std::string& s, const char* needle) { return s.find(needle) != std::string::npos; }

// A socket that hangs up under libssh can leave it no error number of its own: it then words whatever errno
// held, "Success", "Operation now in progress" and the like, none of which is a failure.
bool reports_no_failure(const std::string& detail) {
    for (int code : {0, EINPROGRESS, EAGAIN, EWOULDBLOCK, EINTR})
        if (detail == std::system_category().message(code)) return true;
    return false;
}

}  // namespace

std::string quoted(const std::string& text) { return '"' + escape(text) + '"'; }

std::string quoted_list(const std::vector<std::string>& names) {
    std::string out = "[";
    for (size_t i = 0; i < names.size(); ++i) {
        if (i) out += ", ";
        out += quoted(names[i]);
    }
    return out + "]";
}

std::string describe_ssh_error(const std::string& e, const std::string& label) {
    // "kex error : no match for method <what>: server [<theirs>], client [<ours>]"
    static const std::pair<const char*, const char*> kinds[] = {
        {"kex algos", "Kex"},
        {"server host key algo", "Key"},
        {"encryption client->server", "Cipher"},
        {"encryption server->client", "Cipher"},
        {"mac algo client->server", "Mac"},
        {"mac algo server->client", "Mac"},
        {"compression algo client->server", "Compression"},
        {"compression algo server->client", "Compression"},
    };
    const std::string marker = "no match for method ";
    if (auto p = e.find(marker); p != std::string::npos) {
        std::string rest = e.substr(p + marker.size());
        for (const auto& [what, word] : kinds) {
            if (rest.rfind(what, 0) != 0) continue;
            auto s = rest.find("server [");
            auto se = rest.find(']', s);
            auto c = rest.find("client [", se);
            auto ce = rest.find(']', c);
            if (s == std::string::npos || se == std::string::npos || c == std::string::npos ||
                ce == std::string::npos)
                break;
            auto theirs = split_commas(rest.substr(s + 8, se - s - 8));
            auto ours = split_commas(rest.substr(c + 8, ce - c - 8));
            return fmt::format("No common {} algorithm with {} (ours: {}, theirs: {})", word, label,
                               quoted_list(ours), quoted_list(theirs));
        }
    }
    if (auto lost = describe_connection_loss(e, label)) return *lost;
    return fmt::format("SSH handshake with {} failed: {}", label, e.empty() ? "unknown error" : describe_libssh_error(e));
}

std::optional<std::string> describe_connection_loss(const std::string& e, const std::string& label) {
    // The server's disconnect message and the peer closing the socket read alike.
    if (contains(e, "Socket error: disconnected") || contains(e, "Received SSH_MSG_DISCONNECT") ||
        contains(e, "Connection correctly closed") || contains(e, "Connection closed") || contains(e, "disconnected")) {
        return fmt::format("{} closed the connection", label);
    }
    // A socket's own error, "Connection timed out" among them, is a network error and is told as one.
    for (const char* io : {"Socket error: ", "Writing packet: error on socket (or connection closed): "}) {
        if (auto p = e.find(io); p != std::string::npos) {
            const std::string detail = e.substr(p + std::strlen(io));
            if (reports_no_failure(detail)) return fmt::format("{} closed the connection", label);
            return fmt::format("Connection to {} failed: {}", label, detail);
        }
    }
    if (contains(e, "Timeout connecting") || contains(e, "timed out")) return fmt::format("Connection to {} timed out", label);
    return std::nullopt;
}

std::optional<int> channel_open_refusal(const std::string& e) {
    // "Channel opening failure: channel %u error (%u) %s"
    if (!contains(e, "Channel opening failure")) return std::nullopt;
    const auto at = e.find("error (");
    if (at == std::string::npos) return std::nullopt;
    return std::atoi(e.c_str() + at + 7);
}

std::string describe_libssh_error(const std::string& e) {
    if (auto code = channel_open_refusal(e)) {
        // RFC 4254's names of the reason codes, and the server's own words.
        static const char* const names[] = {"", "administratively prohibited", "connect failed", "unknown channel type",
                                            "resource shortage"};
        std::string reason = *code >= 1 && *code <= 4 ? names[*code] : fmt::format("reason {}", *code);
        const auto close = e.find(") ", e.find("error ("));
        const std::string said = close == std::string::npos ? std::string() : e.substr(close + 2);
        if (!said.empty() && said != "(null)") reason += ": " + said;
        return fmt::format("Failed to open channel ({})", reason);
    }
    if (auto p = e.find("Packet len too high("); p != std::string::npos) {
        return fmt::format("Bad packet size: {}", std::strtoul(e.c_str() + p + 20, nullptr, 10));
    }
    // Only the failures libssh words are listed. It has no error text of its own for an unsupported or
    // missing method, an index out of bounds, text that is not UTF-8, a full pending buffer, an ended
    // message stream or a preset deflate dictionary, and its time limits and host-key checks are ours
    // (told in our own words where they happen), so those kinds never reach this table.
    struct Kind {
        std::vector<const char*> says;
        const char* description;
        bool with_detail = false;  // "description: libssh's text"
    };
    static const Kind kinds[] = {
        {{"Protocol mismatch", "No version of SSH protocol usable", "Invalid banner", "too large banner",
          "callback_receive_banner", "Invalid SSH version"},
         "invalid SSH version string"},
        {{"Failed to send kex", "Failed to set client kex", "Failed to set server kex", "adding cookie failed"},
         "Key exchange init failed"},
        // libssh words a strict key-exchange violation without the message's type or sequence number and
        // keeps both to itself, so the description ends at the violation.
        {{"strict KEX mode"}, "Violation detected during strict key exchange"},
        {{"Failed to verify server hostkey signature", "invalid signature from peer", "Invalid signature packet"},
         "Wrong server signature"},
        {{"Signature invalid", "Signature has wrong size", "Signature is too big", "signature len"}, "Signature", true},
        {{"HMAC error", "poly1305 verify error", "Failed authentication"}, "Wrong packet authentication code"},
        {{"Decryption error", "EVP_DecryptUpdate failed", "EVP_DecryptInit_ex failed", "Invalid padding"},
         "Failed to decrypt a packet"},
        {{"Invalid DH_GEX", "Invalid dh group parameter", "Couldn't find DH group", "Failed to generate DH",
          "Invalid dh-gex arguments", "X25519", "curve25519 keys", "Failed to set peer key", "Invalid kex type",
          "Rekey failed", "Cannot build k number"},
         "Key exchange failed"},
        {{"must be authenticated"}, "Not yet authenticated"},
        {{"wrong state", "invalid state", "Invalid state", "Wrong state", "bad state", "incorrect state",
          "Bad call during pending SSH call", "Packet filter: rejected packet"},
         "Inconsistent state of the protocol"},
        {{"Failed to import public key blob", "Invalid pubkey", "host key has the wrong type", "host key size",
          "hostkey size too small", "Invalid public key length", "Unknown key type", "Failed to build"},
         "Could not read key"},
        {{"Unknown signature", "Unknown hash algorithm", "unknown!"}, "Unknown algorithm"},
        {{"Couldn't apply options", "rekey limit", "rekey time", "Unknown ssh option", "no allowed algorithm for method",
          "List of allowed host key algorithms is empty"},
         "Invalid config", true},
        {{"zlib deflate", "gzip_compress"}, "deflate compression error"},
        {{"inflate", "gzip_decompress"}, "deflate decompression error"},
        {{"Received SSH_REQUEST_FAILURE", "Received SSH_CHANNEL_FAILURE", "request denied"},
         "The request was rejected by the other party"},
        {{"Remote channel is closed", "(remotely) closed channel", "Unknown channel id", "Invalid channel in packet",
          "invalid channel"},
         "Channel not open"},
        {{"Output socket or channel closed", "output socket or channel closed", "too big for our window"},
         "Channel send error"},
    };
    for (const auto& k : kinds) {
        for (const char* say : k.says) {
            if (!contains(e, say)) continue;
            return k.with_detail ? fmt::format("{}: {}", k.description, e) : std::string(k.description);
        }
    }
    // "Channel request subsystem failed", "Global request tcpip-forward failed"
    if ((e.rfind("Channel request ", 0) == 0 || e.rfind("Global request ", 0) == 0) && e.ends_with(" failed")) {
        return "The request was rejected by the other party";
    }
    return e;
}

}  // namespace kelmo::ssh
