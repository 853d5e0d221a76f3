#pragma once
// Encrypted key files built from their key derivation settings, for the tests
// of the readers' bounds and the benchmark of one passphrase try. Header only:
// the benchmarks include it without the test support library.
#include <cstdint>
#include <map>
#include <string>

#include "ssh/wire.h"

namespace kelmo::test {

// An OpenSSH key file under bcrypt at `rounds`, its sealed part `sealed`
// bytes long (none: the reader stops before decrypting).
inline std::string openssh_bcrypt_key(std::uint32_t rounds, std::size_t sealed = 0) {
    ssh::WireWriter opts;
    opts.string(std::string(16, 's'));
    opts.u32(rounds);
    ssh::WireWriter w;
    w.raw(std::string("openssh-key-v1", 15));
    w.string("aes256-ctr");
    w.string("bcrypt");
    w.string(opts.data());
    w.u32(1);
    w.string("public");
    w.string(std::string(32, 'p'));
    if (sealed > 0) w.string(std::string(sealed, 'e'));
    std::string text = "-----BEGIN OPENSSH PRIVATE KEY-----\n";
    const std::string b64 = ssh::base64_encode(w.data());
    for (std::size_t i = 0; i < b64.size(); i += 70) text += b64.substr(i, 70) + "\n";
    return text + "-----END OPENSSH PRIVATE KEY-----\n";
}

// A PuTTY version 3 key file under Argon2id (8 MiB, one pass), with the
// headers in `changed` set to their value (an empty value leaves one out).
inline std::string putty_argon2_key(const std::map<std::string, std::string>& changed = {}) {
    std::map<std::string, std::string> h = {
        {"Key-Derivation", "Argon2id"}, {"Argon2-Memory", "8192"}, {"Argon2-Passes", "1"},
        {"Argon2-Parallelism", "1"}, {"Argon2-Salt", "00112233445566778899aabbccddeeff"}};
    for (const auto& [k, v] : changed) h[k] = v;
    std::string text = "PuTTY-User-Key-File-3: ssh-ed25519\nEncryption: aes256-cbc\nComment: fixture\n";
    text += "Public-Lines: 1\n" + ssh::base64_encode(std::string("\0\0\0\x0bssh-ed25519", 15)) + "\n";
    for (const char* k : {"Key-Derivation", "Argon2-Memory", "Argon2-Passes", "Argon2-Parallelism", "Argon2-Salt"})
        if (!h[k].empty()) text += std::string(k) + ": " + h[k] + "\n";
    text += "Private-Lines: 1\n" + ssh::base64_encode(std::string(16, 'x')) + "\nPrivate-MAC: 00\n";
    return text;
}

}  // namespace kelmo::test
