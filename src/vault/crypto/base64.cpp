#include "vault/crypto/base64.h"

#include <fmt/format.h>

namespace kelmo::vault::crypto {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

int symbol_value(unsigned char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

}  // namespace

std::string base64_encode(std::span<const std::uint8_t> in) {
    std::string out;
    out.reserve((in.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 3 <= in.size(); i += 3) {
        std::uint32_t v = (in[i] << 16) | (in[i + 1] << 8) | in[i + 2];
        out += kAlphabet[v >> 18];
        out += kAlphabet[(v >> 12) & 63];
        out += kAlphabet[(v >> 6) & 63];
        out += kAlphabet[v & 63];
    }
    if (std::size_t rest = in.size() - i) {
        std::uint32_t v = in[i] << 16;
        if (rest == 2) v |= in[i + 1] << 8;
        out += kAlphabet[v >> 18];
        out += kAlphabet[(v >> 12) & 63];
        out += rest == 2 ? kAlphabet[(v >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}

Result<std::vector<std::uint8_t>> base64_decode(std::string_view text) {
    // Symbols end at the first "="; only "=" may follow it.
    std::size_t symbols = text.find('=');
    if (symbols == std::string_view::npos) symbols = text.size();
    for (std::size_t i = 0; i < symbols; ++i) {
        auto c = static_cast<unsigned char>(text[i]);
        if (symbol_value(c) < 0) return Error(fmt::format("Invalid symbol {}, offset {}.", c, i));
    }
    for (std::size_t i = symbols; i < text.size(); ++i) {
        if (text[i] != '=')
            return Error(fmt::format("Invalid symbol {}, offset {}.", static_cast<unsigned char>('='), symbols));
    }
    if (symbols % 4 == 1) return Error(fmt::format("Invalid input length: {}", symbols));
    std::size_t padding = text.size() - symbols;
    if (padding != (4 - symbols % 4) % 4) return Error(std::string("Invalid padding"));

    std::vector<std::uint8_t> out;
    out.reserve(symbols * 3 / 4);
    std::uint32_t acc = 0;
    int bits = 0;
    for (std::size_t i = 0; i < symbols; ++i) {
        acc = (acc << 6) | std::uint32_t(symbol_value(static_cast<unsigned char>(text[i])));
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out.push_back(std::uint8_t(acc >> bits));
        }
    }
    // Unused low bits of the last symbol must be zero (canonical encoding).
    if (bits > 0 && (acc & ((1u << bits) - 1)) != 0) {
        auto c = static_cast<unsigned char>(text[symbols - 1]);
        return Error(fmt::format("Invalid last symbol {}, offset {}.", c, symbols - 1));
    }
    return out;
}

std::string_view trim_ascii(std::string_view s) {
    auto ws = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
    while (!s.empty() && ws(s.front())) s.remove_prefix(1);
    while (!s.empty() && ws(s.back())) s.remove_suffix(1);
    return s;
}

Result<std::vector<std::uint8_t>> decode_base64_trimmed(std::string_view text) {
    auto r = base64_decode(trim_ascii(text));
    if (!r) return Error("invalid base64: " + r.error().message());
    return r;
}

}  // namespace kelmo::vault::crypto
