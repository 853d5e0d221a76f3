#include "vault/invite_token.h"

namespace kelmo::vault {
namespace {

std::string_view trim(std::string_view s) {
    const auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
    while (!s.empty() && space(s.front())) s.remove_prefix(1);
    while (!s.empty() && space(s.back())) s.remove_suffix(1);
    return s;
}

}  // namespace

std::string invite_token_from_input(std::string_view input) {
    std::string_view s = trim(input);
    constexpr std::string_view marker = "/invite/";
    if (const auto at = s.rfind(marker); at != std::string_view::npos) s = s.substr(at + marker.size());
    if (const auto cut = s.find_first_of("#/?"); cut != std::string_view::npos) s = s.substr(0, cut);
    return std::string(trim(s));
}

}  // namespace kelmo::vault
