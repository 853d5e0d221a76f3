// The PuTTY key reader, versions 2 and 3.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "ssh/putty_key.h"

namespace {

// The value of a "Name: value" header line, or 0.
unsigned long header_number(const std::string& text, const char* name) {
    const auto at = text.find(name);
    if (at == std::string::npos) return 0;
    return std::strtoul(text.c_str() + at + std::char_traits<char>::length(name), nullptr, 10);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    // Argon2 settings within the bounds can still cost a second; keep them cheap here.
    if (header_number(text, "Argon2-Memory: ") > 64 || header_number(text, "Argon2-Passes: ") > 2) return 0;
    (void)kelmo::ssh::looks_like_putty_key(text);
    (void)kelmo::ssh::putty_key_encrypted(text);
    (void)kelmo::ssh::read_putty_key(text, std::string("fuzz"));
    (void)kelmo::ssh::read_putty_key(text, std::nullopt);
    return 0;
}
