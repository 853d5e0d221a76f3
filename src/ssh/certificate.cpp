/*
 * Parses a one-line OpenSSH certificate into its type, decoded blob, serial, certificate type and
 * key id. The key fields are skipped by count, and reading stops after the key id, so nothing
 * later in the blob is checked here.
 */
#include "ssh/certificate.h"

#include <sstream>

#include "ssh/wire.h"

namespace kelmo::ssh {
namespace {

// Encoded public-key fields between the nonce and the serial, by base type.
int key_field_count(const std::string& type) {
    // rfind with position 0 tests for a prefix only.
    if (type.rfind("ssh-ed25519-cert", 0) == 0) return 1;
    if (type.rfind("ssh-rsa-cert", 0) == 0) return 2;
    if (type.rfind("ssh-dss-cert", 0) == 0) return 4;
    if (type.rfind("ecdsa-sha2-", 0) == 0) return 2;
    if (type.rfind("sk-ssh-ed25519-cert", 0) == 0) return 2;
    if (type.rfind("sk-ecdsa-sha2-", 0) == 0) return 3;
    return -1;
}

}  // namespace

// Copies hold their own buffers, so each one wipes its own.
Certificate::~Certificate() {
    wipe(blob);
    wipe(base64);
}

Result<Certificate> parse_certificate(const std::string& text) {
    std::istringstream in(text);
    Certificate c;
    if (!(in >> c.type >> c.base64)) return make_error("expected a key type and base64 data");
    if (c.type.find("-cert-v01@openssh.com") == std::string::npos) {
        return make_error("not an OpenSSH certificate type: " + c.type);
    }
    auto blob = base64_decode(c.base64);
    if (!blob) return make_error("invalid base64 data");
    c.blob = std::move(*blob);
    WireReader r(c.blob);
    auto type = r.string();
    // The type also opens the blob. Both must agree, because the text's type decides how many
    // fields are skipped below.
    if (!type || *type != c.type) return make_error("certificate type does not match its data");
    int fields = key_field_count(c.type);
    // A name can pass the suffix test and still have no known layout.
    if (fields < 0) return make_error("unsupported certificate type " + c.type);
    if (!r.string()) return make_error("truncated certificate");  // nonce
    for (int i = 0; i < fields; ++i) {
        if (!r.string()) return make_error("truncated certificate");
    }
    // Each read advances the reader, so this order must follow the wire format.
    auto serial = r.u64();
    auto ctype = r.u32();
    auto key_id = r.string();
    if (!serial || !ctype || !key_id) return make_error("truncated certificate");
    c.serial = *serial;
    c.cert_type = *ctype;
    c.key_id = std::string(*key_id);
    return c;
}

}  // namespace kelmo::ssh
