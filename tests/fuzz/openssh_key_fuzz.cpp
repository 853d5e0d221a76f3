// The OpenSSH private-key reader: the container, then (cheap settings only) decryption.
#include <cstddef>
#include <cstdint>
#include <string>

#include "ssh/openssh_key.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    (void)kelmo::ssh::looks_like_openssh_key(text);
    auto c = kelmo::ssh::parse_openssh_container(text);
    if (!c) return 0;
    // Many bcrypt rounds are within bounds but slow; the bounds have their own tests.
    if (c->encrypted() && c->rounds > 1) return 0;
    (void)kelmo::ssh::open_openssh_container(*c, std::string("fuzz"));
    (void)kelmo::ssh::open_openssh_container(*c, std::nullopt);
    return 0;
}
