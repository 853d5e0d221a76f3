/*
 * Turns a typed address into its normal form by trimming it and lowering its case with ICU,
 * falling back to ASCII lowering when ICU gives no result.
 */
#include "vault/email_address.h"

#include <unicode/ucasemap.h>

#include <memory>
#include <optional>

#include "core/ascii.h"
#include "core/whitespace.h"

namespace kelmo::vault {
namespace {

struct CaseMapClose {
    void operator()(UCaseMap* m) const { ucasemap_close(m); }
};

// Full Unicode lower case of the root locale; ill-formed bytes stay as they are.
std::optional<std::string> unicode_lower(std::string_view text) {
    UErrorCode err = U_ZERO_ERROR;
    std::unique_ptr<UCaseMap, CaseMapClose> map(ucasemap_open("", 0, &err));
    if (U_FAILURE(err)) return std::nullopt;
    std::string out(text.size() + 8, '\0');
    // On overflow ICU returns the length it needs, so a second round suffices. Nine U+0130 letters
    // take 18 bytes and get a 26-byte buffer, but lower to 27 bytes; round two allocates exactly
    // that.
    for (int round = 0; round < 2; ++round) {
        err = U_ZERO_ERROR;
        const int32_t n = ucasemap_utf8ToLower(map.get(), out.data(), int32_t(out.size()), text.data(),
                                               int32_t(text.size()), &err);
        if (err == U_BUFFER_OVERFLOW_ERROR) {
            out.assign(std::size_t(n), '\0');
            continue;
        }
        // A missing terminator is only a warning in ICU, so an exactly full buffer passes.
        if (U_FAILURE(err)) return std::nullopt;
        out.resize(std::size_t(n));
        return out;
    }
    return std::nullopt;
}

}  // namespace

std::string normal_email(std::string_view typed) {
    const std::string_view trimmed = core::trim_whitespace(typed);
    if (auto lower = unicode_lower(trimmed)) return std::move(*lower);
    return core::ascii_lower(trimmed);
}

}  // namespace kelmo::vault
