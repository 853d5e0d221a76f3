// Key files whose headers once killed the program or derived keys for ever:
// each is refused before any derivation work.
#include <gtest/gtest.h>

#include <map>

#include "ssh/lib.h"
#include "ssh/openssh_key.h"
#include "support/key_files.h"

namespace kelmo::ssh {
namespace {

using kelmo::test::openssh_bcrypt_key;
using kelmo::test::putty_argon2_key;

// Pairs each malformed or oversized key text with the exact refusal it must give, then imports two
// keys with modest settings to show that the bounds do not turn away everything.
TEST(HostileKeyFiles, DerivationSettingsAreBounded) {
    struct Case {
        std::string text;
        std::string error;
    };
    // Ends in an open parenthesis, so each row that uses it adds the setting, its value as written
    // in the file and the closing one. The last two rows spell out their whole message, since they
    // fail on the version and the public key lines instead.
    const std::string unsupported = "could not read the private key: unsupported key derivation settings (";
    // Three Argon2 rows multiply to exactly 1048576, such as 131072 times 8, and the extra pass
    // for the memory lifts that one to 1179648. Leaving that pass out of the sum would make them a
    // test of the bare product. With 1048576 and 16 the message must name the memory, not the
    // passes. The shift uses 1u because 2147483648 does not fit a signed 32-bit int.
    const Case cases[] = {
        {openssh_bcrypt_key(0), unsupported + "rounds 0)"},
        {openssh_bcrypt_key(1u << 31), unsupported + "rounds 2147483648)"},
        {openssh_bcrypt_key(1025), unsupported + "rounds 1025)"},
        {openssh_bcrypt_key(129), unsupported + "rounds 129)"},
        {putty_argon2_key({{"Argon2-Salt", "zz"}}), unsupported + "Argon2-Salt zz)"},
        {putty_argon2_key({{"Argon2-Salt", "0"}}), unsupported + "Argon2-Salt 0)"},
        {putty_argon2_key({{"Argon2-Memory", "lots"}}), unsupported + "Argon2-Memory lots)"},
        {putty_argon2_key({{"Argon2-Memory", "4194304"}}), unsupported + "Argon2-Memory 4194304)"},
        {putty_argon2_key({{"Argon2-Memory", "-1"}}), unsupported + "Argon2-Memory -1)"},
        {putty_argon2_key({{"Argon2-Memory", "99999999999999999999"}}), unsupported + "Argon2-Memory 99999999999999999999)"},
        {putty_argon2_key({{"Argon2-Passes", "4294967295"}}), unsupported + "Argon2-Passes 4294967295)"},
        // One try costs at most about a second: memory times passes, plus one pass for the memory.
        {putty_argon2_key({{"Argon2-Memory", "1048576"}, {"Argon2-Passes", "16"}}), unsupported + "Argon2-Memory 1048576)"},
        {putty_argon2_key({{"Argon2-Memory", "524288"}, {"Argon2-Passes", "2"}}), unsupported + "Argon2-Passes 2)"},
        {putty_argon2_key({{"Argon2-Memory", "131072"}, {"Argon2-Passes", "8"}}), unsupported + "Argon2-Passes 8)"},
        {putty_argon2_key({{"Argon2-Memory", "8"}, {"Argon2-Passes", "2097152"}}), unsupported + "Argon2-Passes 2097152)"},
        {putty_argon2_key({{"Argon2-Memory", "8"}, {"Argon2-Passes", "131072"}}), unsupported + "Argon2-Passes 131072)"},
        {putty_argon2_key({{"Argon2-Parallelism", "0"}}), unsupported + "Argon2-Parallelism 0)"},
        {putty_argon2_key({{"Argon2-Parallelism", ""}}), unsupported + "Argon2-Parallelism missing)"},
        {putty_argon2_key({{"Key-Derivation", "scrypt"}}), unsupported + "Key-Derivation scrypt)"},
        {"PuTTY-User-Key-File-99999999999999999999: ssh-ed25519\n", "could not read the private key: unsupported PuTTY key version"},
        {"PuTTY-User-Key-File-2: ssh-ed25519\nPublic-Lines: x\n", "could not read the private key: invalid public key lines"},
    };
    for (const auto& c : cases) {
        auto key = import_private_key("hostile", c.text, std::string("pass"));
        // Fatal, because the next line reads the error, which needs a failed result. It ends the
        // whole test, so later rows do not run; the key text is printed to identify the row.
        ASSERT_FALSE(key.ok()) << c.text;
        // Not fatal, so one wrong message does not hide the rows after it.
        EXPECT_EQ(key.error().message(), c.error);
    }
    // Settings within the bounds are derived, and the made-up key is then refused on its MAC.
    auto within = import_private_key("hostile", putty_argon2_key({}), std::string("pass"));
    ASSERT_FALSE(within.ok());
    // Getting the passphrase error instead of the settings one shows that the import went past the
    // bounds check.
    EXPECT_EQ(within.error().message(), "wrong passphrase for this private key (incorrect passphrase)");
    // The bcrypt counterpart: 2 rounds must pass where 0 and 129 are refused above.
    auto rounds = import_private_key("hostile", openssh_bcrypt_key(2), std::string("pass"));
    ASSERT_FALSE(rounds.ok());
    EXPECT_EQ(rounds.error().message(), "wrong passphrase for this private key (incorrect passphrase)");
}

}  // namespace
}  // namespace kelmo::ssh
