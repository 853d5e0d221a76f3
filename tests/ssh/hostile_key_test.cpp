// Key files whose headers once killed the program or derived keys for ever:
// each is refused before any derivation work.
#include <gtest/gtest.h>

#include <map>

#include "ssh/lib.h"
#include "ssh/openssh_key.h"
#include "ssh/wire.h"

namespace kelmo::ssh {
namespace {

std::string openssh_key_with_rounds(uint32_t rounds) {
    WireWriter opts;
    opts.string(std::string(16, 's'));
    opts.u32(rounds);
    WireWriter w;
    w.raw(std::string("openssh-key-v1", 15));
    w.string("aes256-ctr");
    w.string("bcrypt");
    w.string(opts.data());
    w.u32(1);
    w.string("public");
    w.string(std::string(32, 'p'));
    std::string text = "-----BEGIN OPENSSH PRIVATE KEY-----\n";
    const std::string b64 = base64_encode(w.data());
    for (size_t i = 0; i < b64.size(); i += 70) text += b64.substr(i, 70) + "\n";
    return text + "-----END OPENSSH PRIVATE KEY-----\n";
}

std::string putty_v3_key(const std::map<std::string, std::string>& changed) {
    std::map<std::string, std::string> h = {
        {"Key-Derivation", "Argon2id"}, {"Argon2-Memory", "8192"}, {"Argon2-Passes", "1"},
        {"Argon2-Parallelism", "1"}, {"Argon2-Salt", "00112233445566778899aabbccddeeff"}};
    for (const auto& [k, v] : changed) h[k] = v;
    std::string text = "PuTTY-User-Key-File-3: ssh-ed25519\nEncryption: aes256-cbc\nComment: hostile\n";
    text += "Public-Lines: 1\n" + base64_encode(std::string("\0\0\0\x0bssh-ed25519", 15)) + "\n";
    for (const char* k : {"Key-Derivation", "Argon2-Memory", "Argon2-Passes", "Argon2-Parallelism", "Argon2-Salt"})
        if (!h[k].empty()) text += std::string(k) + ": " + h[k] + "\n";
    text += "Private-Lines: 1\n" + base64_encode(std::string(16, 'x')) + "\nPrivate-MAC: 00\n";
    return text;
}

TEST(HostileKeyFiles, DerivationSettingsAreBounded) {
    struct Case {
        std::string text;
        std::string error;
    };
    const std::string unsupported = "could not read the private key: unsupported key derivation settings (";
    const Case cases[] = {
        {openssh_key_with_rounds(0), unsupported + "rounds 0)"},
        {openssh_key_with_rounds(1u << 31), unsupported + "rounds 2147483648)"},
        {openssh_key_with_rounds(1025), unsupported + "rounds 1025)"},
        {openssh_key_with_rounds(129), unsupported + "rounds 129)"},
        {putty_v3_key({{"Argon2-Salt", "zz"}}), unsupported + "Argon2-Salt zz)"},
        {putty_v3_key({{"Argon2-Salt", "0"}}), unsupported + "Argon2-Salt 0)"},
        {putty_v3_key({{"Argon2-Memory", "lots"}}), unsupported + "Argon2-Memory lots)"},
        {putty_v3_key({{"Argon2-Memory", "4194304"}}), unsupported + "Argon2-Memory 4194304)"},
        {putty_v3_key({{"Argon2-Memory", "-1"}}), unsupported + "Argon2-Memory -1)"},
        {putty_v3_key({{"Argon2-Memory", "99999999999999999999"}}), unsupported + "Argon2-Memory 99999999999999999999)"},
        {putty_v3_key({{"Argon2-Passes", "4294967295"}}), unsupported + "Argon2-Passes 4294967295)"},
        // One try costs at most about a second: memory times passes, plus one pass for the memory.
        {putty_v3_key({{"Argon2-Memory", "1048576"}, {"Argon2-Passes", "16"}}), unsupported + "Argon2-Memory 1048576)"},
        {putty_v3_key({{"Argon2-Memory", "524288"}, {"Argon2-Passes", "2"}}), unsupported + "Argon2-Passes 2)"},
        {putty_v3_key({{"Argon2-Memory", "131072"}, {"Argon2-Passes", "8"}}), unsupported + "Argon2-Passes 8)"},
        {putty_v3_key({{"Argon2-Memory", "8"}, {"Argon2-Passes", "2097152"}}), unsupported + "Argon2-Passes 2097152)"},
        {putty_v3_key({{"Argon2-Memory", "8"}, {"Argon2-Passes", "131072"}}), unsupported + "Argon2-Passes 131072)"},
        {putty_v3_key({{"Argon2-Parallelism", "0"}}), unsupported + "Argon2-Parallelism 0)"},
        {putty_v3_key({{"Argon2-Parallelism", ""}}), unsupported + "Argon2-Parallelism missing)"},
        {putty_v3_key({{"Key-Derivation", "scrypt"}}), unsupported + "Key-Derivation scrypt)"},
        {"PuTTY-User-Key-File-99999999999999999999: ssh-ed25519\n", "could not read the private key: unsupported PuTTY key version"},
        {"PuTTY-User-Key-File-2: ssh-ed25519\nPublic-Lines: x\n", "could not read the private key: invalid public key lines"},
    };
    for (const auto& c : cases) {
        auto key = import_private_key("hostile", c.text, std::string("pass"));
        ASSERT_FALSE(key.ok()) << c.text;
        EXPECT_EQ(key.error().message(), c.error);
    }
    // Settings within the bounds are derived, and the made-up key is then refused on its MAC.
    auto within = import_private_key("hostile", putty_v3_key({}), std::string("pass"));
    ASSERT_FALSE(within.ok());
    EXPECT_EQ(within.error().message(), "wrong passphrase for this private key (incorrect passphrase)");
    auto rounds = import_private_key("hostile", openssh_key_with_rounds(2), std::string("pass"));
    ASSERT_FALSE(rounds.ok());
    EXPECT_EQ(rounds.error().message(), "wrong passphrase for this private key (incorrect passphrase)");
}

}  // namespace
}  // namespace kelmo::ssh
