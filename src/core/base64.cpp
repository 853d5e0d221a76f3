#include "core/base64.h"

#include <array>
#include <fmt/format.h>
#include <optional>

#include "core/base64_wide.h"
#include "core/whitespace.h"

namespace kelmo::core {
namespace {

constexpr std::string_view kStandard = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr std::string_view kUrlSafe = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
constexpr std::uint8_t kInvalid = 0xFF;
constexpr char kPad = '=';

using Table = std::array<std::uint8_t, 256>;

constexpr Table make_table(std::string_view symbols) {
    Table t{};
    for (auto& v : t) v = kInvalid;
    for (std::size_t i = 0; i < symbols.size(); ++i) t[static_cast<unsigned char>(symbols[i])] = static_cast<std::uint8_t>(i);
    return t;
}
constexpr Table kStandardTable = make_table(kStandard);
constexpr Table kUrlSafeTable = make_table(kUrlSafe);

Error fault(std::string description) { return Error("invalid base64: " + description); }
Error invalid_symbol(std::size_t offset, unsigned char byte) {
    return fault(fmt::format("Invalid symbol {}, offset {}.", byte, offset));
}

}  // namespace

namespace {

// Writes the text at `p` (room for base64_length bytes); returns its end.
char* encode_to(char* p, std::span<const std::uint8_t> bytes, Base64Alphabet alphabet, Base64Padding padding) {
    const char* sym = alphabet == Base64Alphabet::Standard ? kStandard.data() : kUrlSafe.data();
    // Bulk output (agent frames) goes through here hundreds of megabytes at a time.
    std::size_t i = 0;
    if (alphabet == Base64Alphabet::Standard) {
        i = detail::base64_encode_wide(bytes.data(), bytes.size(), p);
        p += i / 3 * 4;
    }
    for (; i + 3 <= bytes.size(); i += 3) {
        std::uint32_t n = (std::uint32_t{bytes[i]} << 16) | (std::uint32_t{bytes[i + 1]} << 8) | bytes[i + 2];
        p[0] = sym[(n >> 18) & 63];
        p[1] = sym[(n >> 12) & 63];
        p[2] = sym[(n >> 6) & 63];
        p[3] = sym[n & 63];
        p += 4;
    }
    std::size_t rest = bytes.size() - i;
    if (rest != 0) {
        std::uint32_t n = std::uint32_t{bytes[i]} << 16;
        if (rest == 2) n |= std::uint32_t{bytes[i + 1]} << 8;
        *p++ = sym[(n >> 18) & 63];
        *p++ = sym[(n >> 12) & 63];
        if (rest == 2) *p++ = sym[(n >> 6) & 63];
        if (padding == Base64Padding::Canonical)
            for (std::size_t k = rest; k < 3; ++k) *p++ = kPad;
    }
    return p;
}

}  // namespace

std::size_t base64_length(std::size_t bytes) { return (bytes + 2) / 3 * 4; }

std::string base64_encode(std::span<const std::uint8_t> bytes, Base64Alphabet alphabet, Base64Padding padding) {
    std::string out(base64_length(bytes.size()), '\0');
    out.resize(static_cast<std::size_t>(encode_to(out.data(), bytes, alphabet, padding) - out.data()));
    return out;
}

void base64_encode_append(std::string& out, std::string_view bytes) {
    const std::size_t at = out.size();
    out.resize(at + base64_length(bytes.size()));
    encode_to(out.data() + at, std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()),
              Base64Alphabet::Standard, Base64Padding::Canonical);
}

void base64_encode_to(char* out, std::string_view bytes) {
    encode_to(out, std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()), Base64Alphabet::Standard,
              Base64Padding::Canonical);
}

std::string base64_encode(std::string_view bytes, Base64Alphabet alphabet, Base64Padding padding) {
    return base64_encode(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()), alphabet,
                         padding);
}

Result<std::size_t> base64_decode_into(std::string_view text, std::uint8_t* out, Base64Alphabet alphabet,
                                       Base64Padding padding) {
    const Table& table = alphabet == Base64Alphabet::Standard ? kStandardTable : kUrlSafeTable;
    auto byte_at = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const std::size_t n = text.size();
    const std::size_t rem = n % 4;

    // A single stray last byte (a line feed, usually) is named as such
    // before anything else.
    if (rem == 1) {
        unsigned char last = byte_at(n - 1);
        if (last != kPad && table[last] == kInvalid) return invalid_symbol(n - 1, last);
    }

    // Every quad but the last cannot hold padding.
    std::size_t body = n - rem;
    body = rem == 0 ? (body >= 4 ? body - 4 : 0) : body;
    // Bulk input (agent frames) comes through here hundreds of megabytes at a time.
    std::uint8_t* p = out;
    std::size_t i = 0;
    if (alphabet == Base64Alphabet::Standard) {
        i = detail::base64_decode_wide(text.data(), body, p);
        p += i / 4 * 3;
    }
    for (; i < body; i += 4) {
        const std::uint8_t a = table[byte_at(i)], b = table[byte_at(i + 1)], c = table[byte_at(i + 2)],
                           d = table[byte_at(i + 3)];
        if (((a | b | c | d) & 0xC0) != 0) {  // only the invalid mark has these bits
            for (std::size_t k = 0; k < 4; ++k)
                if (table[byte_at(i + k)] == kInvalid) return invalid_symbol(i + k, byte_at(i + k));
        }
        const std::uint32_t acc = (std::uint32_t{a} << 18) | (std::uint32_t{b} << 12) | (std::uint32_t{c} << 6) | d;
        p[0] = static_cast<std::uint8_t>(acc >> 16);
        p[1] = static_cast<std::uint8_t>(acc >> 8);
        p[2] = static_cast<std::uint8_t>(acc);
        p += 3;
    }

    // The last, possibly partial or padded, quad.
    std::size_t morsels = 0, pads = 0, first_pad = 0;
    std::uint8_t m[4] = {0, 0, 0, 0};
    unsigned char last_symbol = 0;
    for (std::size_t k = 0; body + k < n; ++k) {
        unsigned char b = byte_at(body + k);
        if (b == kPad) {
            if (k < 2) return invalid_symbol(body + k, b);
            if (pads == 0) first_pad = k;
            ++pads;
            continue;
        }
        if (pads > 0) return invalid_symbol(body + first_pad, kPad);
        std::uint8_t v = table[b];
        if (v == kInvalid) return invalid_symbol(body + k, b);
        last_symbol = b;
        m[morsels++] = v;
    }
    if (n > 0 && morsels < 2) return fault(fmt::format("Invalid input length: {}", body + morsels));
    if (padding == Base64Padding::Canonical ? (pads + morsels) % 4 != 0 : pads > 0) return fault("Invalid padding");

    std::size_t tail_bytes = morsels * 6 / 8;
    std::uint32_t acc = (std::uint32_t{m[0]} << 26) | (std::uint32_t{m[1]} << 20) | (std::uint32_t{m[2]} << 14) |
                        (std::uint32_t{m[3]} << 8);
    std::uint32_t unused = ~std::uint32_t{0} >> (tail_bytes * 8);
    if (morsels > 0 && (acc & unused) != 0) {
        return fault(fmt::format("Invalid last symbol {}, offset {}.", last_symbol, body + morsels - 1));
    }
    for (std::size_t k = 0; k < tail_bytes; ++k) *p++ = static_cast<std::uint8_t>(acc >> (24 - 8 * k));
    return static_cast<std::size_t>(p - out);
}

Result<std::vector<std::uint8_t>> base64_decode(std::string_view text, Base64Alphabet alphabet,
                                                Base64Padding padding) {
    std::vector<std::uint8_t> out(base64_decoded_room(text.size()));
    auto n = base64_decode_into(text, out.data(), alphabet, padding);
    if (!n) return std::move(n).error();
    out.resize(*n);
    return out;
}

Result<std::vector<std::uint8_t>> decode_base64_trimmed(std::string_view text) {
    return base64_decode(trim_whitespace(text));
}

}  // namespace kelmo::core
