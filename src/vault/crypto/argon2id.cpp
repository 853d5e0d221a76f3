/*
 * Derives a 32-byte key from a password and salt with libargon2, and turns a failure code into a
 * short description for the error.
 */
#include "vault/crypto/argon2id.h"

#include <argon2.h>

namespace kelmo::vault::crypto {
namespace {

// This library takes no key id and always hashes with version 0x13, so the
// faults "key ID is too long" and "invalid version" cannot arise here.
const char* describe(int code) {
    // Returns string literals or the library's own text, so nothing has to be freed.
    switch (code) {
        case ARGON2_AD_TOO_LONG: return "associated data is too long";
        case ARGON2_INCORRECT_TYPE: return "algorithm identifier invalid";
        case ARGON2_OUTPUT_TOO_SHORT: return "output is too short";
        case ARGON2_OUTPUT_TOO_LONG: return "output is too long";
        case ARGON2_PWD_TOO_LONG: return "password is too long";
        case ARGON2_SALT_TOO_SHORT: return "salt is too short";
        case ARGON2_SALT_TOO_LONG: return "salt is too long";
        case ARGON2_SECRET_TOO_LONG: return "secret is too long";
        case ARGON2_MEMORY_TOO_LITTLE: return "memory cost is too small";
        case ARGON2_MEMORY_TOO_MUCH: return "memory cost is too large";
        case ARGON2_TIME_TOO_SMALL: return "time cost is too small";
        // argon2id_hash_raw takes one parallelism value for both lanes and threads, so either
        // fault means the same to the caller.
        case ARGON2_LANES_TOO_FEW:
        case ARGON2_THREADS_TOO_FEW: return "not enough threads";
        case ARGON2_LANES_TOO_MANY:
        case ARGON2_THREADS_TOO_MANY: return "too many threads";
        case ARGON2_INCORRECT_PARAMETER: return "algorithm identifier invalid";
        case ARGON2_MEMORY_ALLOCATION_ERROR: return "out of memory";
        default: return argon2_error_message(code);
    }
}

}  // namespace

Result<Key32> argon2id_32(std::span<const std::uint8_t> password, std::span<const std::uint8_t> salt,
                          std::uint32_t memory_kib, std::uint32_t iterations, std::uint32_t lanes) {
    Key32 out;
    // The library takes iterations before memory, the reverse of this function's parameters. Both
    // are 32-bit integers, so a swap would compile and yield a different key. The output length
    // also enters the hash: a longer output does not begin with the same 32 bytes.
    int rc = argon2id_hash_raw(iterations, memory_kib, lanes, password.data(), password.size(), salt.data(),
                               salt.size(), out.data(), out.size());
    if (rc != ARGON2_OK) return Error(describe(rc));
    return out;
}

}  // namespace kelmo::vault::crypto
