#include "ssh/client_config.h"

#include <libssh/libssh.h>

#include <algorithm>

#include "core/ascii.h"
#include "core/program_version.h"
#include "core/whitespace.h"
#include "ssh/key_material.h"

namespace kelmo::ssh {
namespace {

const std::vector<std::string> kBaseHostKeys = {
    "ssh-ed25519", "ecdsa-sha2-nistp256", "ecdsa-sha2-nistp384", "ecdsa-sha2-nistp521",
    "rsa-sha2-512", "rsa-sha2-256",        "ssh-rsa"};

// In order of preference. libssh adds "ext-info-c" and the strict key exchange marker itself, at the end.
const std::vector<std::string> kKex = {
    "mlkem768x25519-sha256",
    "curve25519-sha256",
    "curve25519-sha256@libssh.org",
    "diffie-hellman-group-exchange-sha256",
    "diffie-hellman-group18-sha512",
    "diffie-hellman-group17-sha512",
    "diffie-hellman-group16-sha512",
    "diffie-hellman-group15-sha512",
    "diffie-hellman-group14-sha256",
};

// What the installed libssh refuses to offer, asked of libssh itself once: libssh 0.10 has no ML-KEM
// exchange and neither group 15 (3072 bits) nor group 17 (6144 bits); one that has them offers them in
// their place.
struct KexSplit {
    std::vector<std::string> offered, dropped;
};
const KexSplit& kex_split() {
    static const KexSplit split = [] {
        ensure_libssh_initialised();
        KexSplit out;
        ssh_session probe = ssh_new();
        for (const auto& name : kKex)
            (probe && ssh_options_set(probe, SSH_OPTIONS_KEY_EXCHANGE, name.c_str()) == SSH_OK ? out.offered : out.dropped)
                .push_back(name);
        if (probe) ssh_free(probe);
        return out;
    }();
    return split;
}

char fold(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// White space as Unicode defines it.
std::string trim(std::string_view s) { return std::string(core::trim_whitespace(s)); }

}  // namespace

const std::vector<std::string>& unsupported_offered_algorithms() { return kex_split().dropped; }

std::string join(const std::vector<std::string>& items, const std::string& sep) {
    std::string out;
    for (size_t i = 0; i < items.size(); ++i) {
        if (i) out += sep;
        out += items[i];
    }
    return out;
}

bool wildcard_match(const std::string& pattern, const std::string& name) {
    size_t p = 0, n = 0;
    size_t star = std::string::npos, mark = 0;
    while (n < name.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            star = p++;
            mark = n;
        } else if (p < pattern.size() && (pattern[p] == '?' || fold(pattern[p]) == fold(name[n]))) {
            ++p;
            ++n;
        } else if (star != std::string::npos) {
            p = star + 1;
            n = ++mark;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    return p == pattern.size();
}

bool known_host_matches(const std::string& field, const std::string& host, uint16_t port) {
    const std::string candidate = port == 22 ? host : "[" + host + "]:" + std::to_string(port);
    const std::string bracketed22 = "[" + host + "]:22";
    bool matched = false;
    size_t start = 0;
    while (start <= field.size()) {
        size_t comma = field.find(',', start);
        if (comma == std::string::npos) comma = field.size();
        std::string piece = trim(field.substr(start, comma - start));
        start = comma + 1;
        if (piece.empty()) continue;
        if (piece[0] == '!') {
            std::string pat = piece.substr(1);
            if (wildcard_match(pat, candidate)) return false;
            if (port == 22 && wildcard_match(pat, bracketed22)) return false;
        } else if (wildcard_match(piece, candidate) || (port == 22 && piece == bracketed22)) {
            matched = true;
        }
    }
    return matched;
}

std::shared_ptr<const ClientConfig> client_config(const HostSpec& spec, uint32_t keepalive_secs) {
    auto cfg = std::make_shared<ClientConfig>();
    cfg->identification = "SSH-2.0-Kelmo_" + std::string(core::program_version());
    cfg->kex = kex_split().offered;
    const uint16_t port = effective_port(spec.port);
    std::vector<std::string> found;
    for (const auto& kh : spec.known_host_keys) {
        if (!known_host_matches(kh.host, spec.address, port)) continue;
        found.push_back(kh.key_type);
        // "ssh-rsa" names an RSA key, which servers now sign with under the SHA-2 names only: offering the
        // SHA-1 name alone first would have a server with other keys too present one of those, which the
        // known hosts do not hold, and a host trusted by its RSA key would read as unknown. The SHA-2 names
        // of that key come first with it, in base order.
        if (kh.key_type == "ssh-rsa") found.insert(found.end(), {"rsa-sha2-512", "rsa-sha2-256"});
    }
    for (const auto& alg : kBaseHostKeys) {
        if (std::find(found.begin(), found.end(), alg) != found.end()) cfg->host_keys.push_back(alg);
    }
    for (const auto& alg : kBaseHostKeys) {
        if (std::find(cfg->host_keys.begin(), cfg->host_keys.end(), alg) == cfg->host_keys.end()) {
            cfg->host_keys.push_back(alg);
        }
    }
    cfg->ciphers = {"aes256-gcm@openssh.com", "aes128-gcm@openssh.com", "chacha20-poly1305@openssh.com",
                    "aes256-ctr", "aes192-ctr", "aes128-ctr"};
    cfg->macs = {"hmac-sha2-512-etm@openssh.com", "hmac-sha2-256-etm@openssh.com", "hmac-sha2-512",
                 "hmac-sha2-256"};
    cfg->compression = {"none", "zlib", "zlib@openssh.com"};
    cfg->keepalive_secs = keepalive_secs;
    return cfg;
}

}  // namespace kelmo::ssh
