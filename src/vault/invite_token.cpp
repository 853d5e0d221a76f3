/*
 * Cuts the invitation token out of pasted text by trimming it and dropping what surrounds the
 * token.
 */
#include "vault/invite_token.h"

#include "core/whitespace.h"

namespace kelmo::vault {

std::string invite_token_from_input(std::string_view input) {
    std::string_view s = core::trim_whitespace(input);
    constexpr std::string_view marker = "/invite/";
    // "/invite/abc/?x=1" leaves "abc/?x=1" here and "abc" after the cut below.
    if (const auto at = s.rfind(marker); at != std::string_view::npos) s = s.substr(at + marker.size());
    if (const auto cut = s.find_first_of("#/?"); cut != std::string_view::npos) s = s.substr(0, cut);
    return std::string(core::trim_whitespace(s));
}

}  // namespace kelmo::vault
