#include "vault/crypto/base64.h"

#include "core/base64.h"

namespace kelmo::vault::crypto {
namespace {

constexpr std::string_view kPrefix = "invalid base64: ";

}  // namespace

std::string base64_encode(std::span<const std::uint8_t> bytes) { return core::base64_encode(bytes); }

// The vault's callers word the prefix themselves; the fault text is core's.
Result<std::vector<std::uint8_t>> base64_decode(std::string_view text) {
    auto r = core::base64_decode(text);
    if (r) return r;
    std::string message = r.error().message();
    if (message.rfind(kPrefix, 0) == 0) message.erase(0, kPrefix.size());
    return Error(std::move(message));
}

// White space as Unicode has it, as everywhere text from outside is trimmed.
Result<std::vector<std::uint8_t>> decode_base64_trimmed(std::string_view text) { return core::decode_base64_trimmed(text); }

}  // namespace kelmo::vault::crypto
