#pragma once
// What the client announces and offers in the SSH handshake, and the rule by
// which known-hosts host fields match a host and port.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "ssh/records.h"

namespace kelmo::ssh {

struct ClientConfig {
    std::string identification;  // not settable with libssh 0.10, which sends "SSH-2.0-libssh_0.10.6"
    std::vector<std::string> kex;
    std::vector<std::string> host_keys;
    std::vector<std::string> ciphers;
    std::vector<std::string> macs;
    std::vector<std::string> compression;
    uint32_t keepalive_secs = 0;  // 0: none
    uint32_t keepalive_limit = 3;
    uint64_t rekey_bytes = 1073741824ULL;
    uint32_t rekey_secs = 3600;
    bool nodelay = true;
    // libssh 0.10 fixes these itself and offers no option for them: each channel's initial window (64,000
    // bytes, not 16 MiB; its largest packet is 32,768 bytes, as wanted), how many messages a channel may
    // hold unread, the group-exchange sizes (2048, 2048 and 8192 bits, not 3072, 8192 and 8192), and
    // keepalive (our sessions and forwards send their own probes, one unanswered for three intervals ending
    // the connection). Inactivity limit: none, as libssh has.
};

// Key exchanges we would offer but the installed libssh refuses (libssh 0.10: ML-KEM, groups 15 and 17):
// left out of the list.
const std::vector<std::string>& unsupported_offered_algorithms();

std::shared_ptr<const ClientConfig> client_config(const HostSpec& spec, uint32_t keepalive_secs);

// Matches a known-hosts host field (comma-separated patterns, "*", "?", "!")
// against the host at the given port (22 when the connection names port 0).
bool known_host_matches(const std::string& field, const std::string& host, uint16_t port);

// Whole-name wildcard match with ASCII case folding.
bool wildcard_match(const std::string& pattern, const std::string& name);

std::string join(const std::vector<std::string>& items, const std::string& sep);

}  // namespace kelmo::ssh
