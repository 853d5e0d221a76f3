/*
 * Sorts the host key a server presents into known, changed or unknown by walking the stored
 * records for that host and port, and words the message for a refused connection. The two
 * functions share no state: the status from the first, with the stored fingerprint it may carry,
 * is what the second turns into text.
 */
#include "ssh/host_key_check.h"

#include <fmt/format.h>

#include "ssh/client_config.h"

namespace kelmo::ssh {

HostKeyStatus host_key_summary(const std::vector<KnownHost>& known, const std::string& host, uint16_t port,
                               const PublicKey& presented) {
    // Kinds are compared by the key type: an RSA key stored as "rsa-sha2-256" is of the kind "ssh-rsa".
    const std::string presented_name = key_type_name(presented);
    const std::string presented_b64 = public_key_base64(presented);
    // Fingerprint of the first stored key that has the same type but differs. The walk goes on
    // after it, since a later record may still hold the presented key, and a match wins over an
    // earlier mismatch.
    std::optional<std::string> previous;
    for (const auto& kh : known) {
        if (!known_host_matches(kh.host, host, port)) continue;
        auto stored = parse_public_key(kh.key_type, kh.public_key);
        // A stored key that does not parse is still compared, by its type name and base64 text.
        if (!stored) {
            if (kh.key_type != presented_name) continue;
            if (kh.public_key == presented_b64) return {HostKeyStatus::Kind::Known, {}};
            if (!previous && !kh.fingerprint.empty()) previous = kh.fingerprint;
            continue;
        }
        if (same_public_key(*stored, presented)) return {HostKeyStatus::Kind::Known, {}};
        // libssh names each ECDSA curve apart, so equal names mean equal curves.
        if (!previous && key_type_name(*stored) == presented_name) {
            previous = kh.fingerprint.empty() ? sha256_fingerprint(*stored) : kh.fingerprint;
        }
    }
    // Changed needs a stored key of the same type: a host known only by "ssh-ed25519" that now
    // presents "ssh-rsa" comes out as Unknown.
    if (previous) return {HostKeyStatus::Kind::Changed, *previous};
    return {HostKeyStatus::Kind::Unknown, {}};
}

std::string host_key_refusal(const HostKeyStatus& status, const std::string& label, const std::string& fingerprint,
                             const std::string& word) {
    const bool changed = status.kind == HostKeyStatus::Kind::Changed;
    if (word.empty()) {
        if (changed) {
            return fmt::format("Host key for {} CHANGED (was {}, now {}); not connecting", label, status.previous,
                               fingerprint);
        }
        return fmt::format("Kelmo doesn't trust {}'s host key yet ({}). Connect to it once in Kelmo and trust the key",
                           label, fingerprint);
    }
    if (changed) {
        return fmt::format("Host key for {} CHANGED (was {}, now {}) and was {}; not connecting", label,
                           status.previous, fingerprint, word);
    }
    return fmt::format("Host key for {} ({}) was {}; not connecting", label, fingerprint, word);
}

}  // namespace kelmo::ssh
