#pragma once
// OpenSSH certificates in their one-line public form.
#include <cstdint>
#include <string>

#include "core/result.h"

namespace kelmo::ssh {

struct Certificate {
    std::string type;  // e.g. "ssh-ed25519-cert-v01@openssh.com"
    std::string base64;
    std::string blob;
    uint64_t serial = 0;
    uint32_t cert_type = 0;  // 1 user, 2 host
    std::string key_id;
    ~Certificate();
    Certificate() = default;
    Certificate(const Certificate&) = default;
    Certificate(Certificate&&) = default;
    Certificate& operator=(const Certificate&) = default;
    Certificate& operator=(Certificate&&) = default;
};

// Reads "type base64 [comment]"; the error text is the parser's own.
Result<Certificate> parse_certificate(const std::string& text);

}  // namespace kelmo::ssh
