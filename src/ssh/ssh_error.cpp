#include "ssh/ssh_error.h"

#include <fmt/format.h>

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

}  // namespace

std::string quoted_list(const std::vector<std::string>& names) {
    std::string out = "[";
    for (size_t i = 0; i < names.size(); ++i) {
        if (i) out += ", ";
        out += '"' + escape(names[i]) + '"';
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
    if (contains(e, "Socket error: disconnected") || contains(e, "Connection closed") ||
        contains(e, "Received SSH_MSG_DISCONNECT") || contains(e, "Remote host closed connection") ||
        contains(e, "disconnected")) {
        return fmt::format("{} closed the connection", label);
    }
    if (contains(e, "Timeout") || contains(e, "timed out")) return fmt::format("Connection to {} timed out", label);
    if (auto p = e.find("Socket error: "); p != std::string::npos) {
        return fmt::format("Connection to {} failed: {}", label, e.substr(p + 14));
    }
    return fmt::format("SSH handshake with {} failed: {}", label, e.empty() ? "unknown error" : e);
}

}  // namespace kelmo::ssh
