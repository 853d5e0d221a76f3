/*
 * Fills buffers from libsodium's generator and builds version 4 UUIDs from getrandom, aborting the
 * process when libsodium cannot start or getrandom fails.
 */
#include "vault/crypto/random.h"

#include <sodium.h>
#include <sys/random.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace kelmo::vault::crypto {
namespace {
struct SodiumInit {
    SodiumInit() {
        // A result of 1 means already initialised, so only a negative one is a failure.
        if (sodium_init() < 0) {
            std::fputs("libsodium could not be initialised\n", stderr);
            std::abort();
        }
    }
};
// Every libsodium call of the vault comes after this has run.
const SodiumInit sodium_ready;
}  // namespace

void fill_random(std::span<std::uint8_t> out) {
    randombytes_buf(out.data(), out.size());
}

std::array<std::uint8_t, 16> random_uuid_v4() {
    std::array<std::uint8_t, 16> b{};
    std::size_t got = 0;
    // getrandom may deliver fewer bytes than asked, so each round requests the rest.
    while (got < b.size()) {
        ssize_t n = getrandom(b.data() + got, b.size() - got, 0);
        if (n < 0) {
            if (errno == EINTR) continue;
            std::fprintf(stderr, "could not retrieve random bytes for uuid: %s\n", std::strerror(errno));
            std::abort();
        }
        got += std::size_t(n);
    }
    // Sets the version nibble, so 0xff becomes 0x4f; the next line sets the variant bits, turning
    // 0xff into 0xbf.
    b[6] = std::uint8_t((b[6] & 0x0f) | 0x40);
    b[8] = std::uint8_t((b[8] & 0x3f) | 0x80);
    return b;
}

}  // namespace kelmo::vault::crypto
