#include "app/ssh/account/account_checks.h"

#include <cstdint>

#include "core/whitespace.h"

namespace kelmo::app {

namespace {

constexpr std::string_view kEmailSample = "Use an address like name@example.com.";

// Unicode scalar values of UTF-8 text; a stray byte counts as one.
std::size_t scalar_count(std::string_view text) {
    std::size_t n = 0;
    for (unsigned char c : text)
        if ((c & 0xC0) != 0x80) ++n;
    return n;
}

// Decodes one UTF-8 sequence at `i` (a stray byte decodes as itself) and advances `i`.
std::uint32_t next_code_point(std::string_view s, std::size_t& i) {
    const auto c = static_cast<unsigned char>(s[i]);
    std::size_t len = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 1;
    if (i + len > s.size()) len = 1;
    std::uint32_t cp = len == 1 ? c : len == 2 ? (c & 0x1F) : len == 3 ? (c & 0x0F) : (c & 0x07);
    for (std::size_t k = 1; k < len; ++k) {
        const auto b = static_cast<unsigned char>(s[i + k]);
        if ((b & 0xC0) != 0x80) {
            len = 1;
            cp = c;
            break;
        }
        cp = (cp << 6) | (b & 0x3F);
    }
    i += len;
    return cp;
}

}  // namespace

FieldMessage validate_email(std::string_view text) {
    const std::string_view s = core::trim_whitespace(text);
    if (s.empty()) return "Enter your email.";
    const auto at = s.find('@');
    if (at == std::string_view::npos || at == 0) return std::string(kEmailSample);
    const std::string_view domain = s.substr(at + 1);
    if (domain.find('.') == std::string_view::npos || domain.front() == '.') return std::string(kEmailSample);
    if (s.back() == '.' || s.find(' ') != std::string_view::npos) return std::string(kEmailSample);
    return std::nullopt;
}

FieldMessage validate_master_password(std::string_view text) {
    if (text.empty()) return "Enter a master password.";
    if (scalar_count(text) < 8) return "Use at least 8 characters.";
    return std::nullopt;
}

FieldMessage validate_recovery_key(std::string_view text) {
    const std::string_view s = core::trim_whitespace(text);
    if (s.empty()) return "Enter your recovery key.";
    auto upper = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; };
    if (s.size() < 3 || upper(s[0]) != 'Z' || upper(s[1]) != 'R' || upper(s[2]) != 'N')
        return "Recovery keys start with ZRN.";
    return std::nullopt;
}

FieldMessage validate_totp_code(std::string_view text) {
    std::string kept;
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t at = i;
        const std::uint32_t cp = next_code_point(text, i);
        if (!core::is_unicode_whitespace(cp)) kept.append(text.substr(at, i - at));
    }
    bool ok = kept.size() == 6;
    for (char c : kept) ok = ok && c >= '0' && c <= '9';
    if (!ok) return "Enter the 6-digit code.";
    return std::nullopt;
}

FieldMessage require_field(std::string_view text, std::string_view what) {
    if (!core::trim_whitespace(text).empty()) return std::nullopt;
    return "Enter " + std::string(what) + ".";
}

std::string normalize_server_url(std::string_view address) {
    if (const auto p = address.find("://"); p != std::string_view::npos) address.remove_prefix(p + 3);
    while (!address.empty() && address.back() == '/') address.remove_suffix(1);
    return std::string(address);
}

}  // namespace kelmo::app
