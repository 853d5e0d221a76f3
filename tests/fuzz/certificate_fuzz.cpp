// The OpenSSH certificate reader.
#include <cstddef>
#include <cstdint>
#include <string>

#include "ssh/certificate.h"

// Parses the input once from an owned string; the result is dropped, so no outcome is checked.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    (void)kelmo::ssh::parse_certificate(std::string(reinterpret_cast<const char*>(data), size));
    return 0;
}
