/*
 * Turns integers and byte strings into big-endian, length-prefixed SSH fields and back, and
 * converts between raw bytes and base64. The writer appends to one string; the reader moves a
 * cursor through a view and returns nullopt when too few bytes are left. Strings it returns are
 * views into the caller's buffer, so that buffer must outlive them.
 */
#include "ssh/wire.h"

#include <sodium.h>

namespace kelmo::ssh {

void WireWriter::u32(uint32_t v) {
    for (int s = 24; s >= 0; s -= 8) out_.push_back(static_cast<char>((v >> s) & 0xff));
}
void WireWriter::u64(uint64_t v) {
    for (int s = 56; s >= 0; s -= 8) out_.push_back(static_cast<char>((v >> s) & 0xff));
}
void WireWriter::string(std::string_view s) {
    u32(static_cast<uint32_t>(s.size()));
    out_.append(s);
}
// Strips leading zeros, then puts back one zero byte if the top bit is set, since the field would
// otherwise read as negative. Magnitude 80 becomes 00 00 00 02 00 80; zero or an empty input
// becomes a bare length of 0.
void WireWriter::mpint(std::string_view m) {
    size_t i = 0;
    while (i < m.size() && m[i] == 0) ++i;
    m.remove_prefix(i);
    if (!m.empty() && (static_cast<uint8_t>(m[0]) & 0x80)) {
        u32(static_cast<uint32_t>(m.size() + 1));
        out_.push_back(0);
        out_.append(m);
    } else {
        string(m);
    }
}

std::optional<uint32_t> WireReader::u32() {
    if (remaining() < 4) return std::nullopt;
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v = (v << 8) | static_cast<uint8_t>(d_[pos_ + i]);
    pos_ += 4;
    return v;
}
std::optional<uint64_t> WireReader::u64() {
    if (remaining() < 8) return std::nullopt;
    uint64_t v = 0;
    for (int i = 0; i < 8; ++i) v = (v << 8) | static_cast<uint8_t>(d_[pos_ + i]);
    pos_ += 8;
    return v;
}
// A failed read may already have moved past the four length bytes, so the cursor is no longer at
// the start of the field.
std::optional<std::string_view> WireReader::string() {
    auto n = u32();
    if (!n || remaining() < *n) return std::nullopt;
    auto s = d_.substr(pos_, *n);
    pos_ += *n;
    return s;
}
std::optional<std::string_view> WireReader::raw(size_t n) {
    if (remaining() < n) return std::nullopt;
    auto s = d_.substr(pos_, n);
    pos_ += n;
    return s;
}

std::string base64_encode(std::string_view data, bool pad) {
    static const char* tbl = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    out.reserve((data.size() + 2) / 3 * 4);
    size_t i = 0;
    // Adding to i rather than subtracting from size() keeps inputs shorter than two bytes from
    // wrapping the unsigned length.
    for (; i + 2 < data.size(); i += 3) {
        uint32_t v = (uint8_t(data[i]) << 16) | (uint8_t(data[i + 1]) << 8) | uint8_t(data[i + 2]);
        out += tbl[v >> 18];
        out += tbl[(v >> 12) & 63];
        out += tbl[(v >> 6) & 63];
        out += tbl[v & 63];
    }
    if (i + 1 == data.size()) {
        uint32_t v = uint8_t(data[i]) << 16;
        out += tbl[v >> 18];
        out += tbl[(v >> 12) & 63];
        if (pad) out += "==";
    } else if (i + 2 == data.size()) {
        uint32_t v = (uint8_t(data[i]) << 16) | (uint8_t(data[i + 1]) << 8);
        out += tbl[v >> 18];
        out += tbl[(v >> 12) & 63];
        out += tbl[(v >> 6) & 63];
        if (pad) out += '=';
    }
    return out;
}

std::optional<std::string> base64_decode(std::string_view text) {
    auto val = [](char c) -> int {
        if (c >= 'A' && c <= 'Z') return c - 'A';
        if (c >= 'a' && c <= 'z') return c - 'a' + 26;
        if (c >= '0' && c <= '9') return c - '0' + 52;
        if (c == '+') return 62;
        if (c == '/') return 63;
        return -1;
    };
    std::string out;
    uint32_t acc = 0;
    int bits = 0;
    size_t pad = 0;
    for (char c : text) {
        if (c == '\n' || c == '\r' || c == ' ' || c == '\t') continue;
        if (c == '=') {
            ++pad;
            continue;
        }
        if (pad) return std::nullopt;
        int v = val(c);
        if (v < 0) return std::nullopt;
        // Older bits fall off the top of acc harmlessly: at most 12 low bits are still pending
        // here.
        acc = (acc << 6) | static_cast<uint32_t>(v);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out.push_back(static_cast<char>((acc >> bits) & 0xff));
        }
    }
    // Padding may be missing: "QQ" leaves 4 spare bits and gives one byte, while a lone "Q" leaves
    // 6 and is refused.
    if (pad > 2 || bits >= 6) return std::nullopt;
    return out;
}

void wipe(std::string& s) {
    // Zeroing comes before clear(), which sets the size to 0 and would leave nothing to overwrite.
    if (!s.empty()) sodium_memzero(s.data(), s.size());
    s.clear();
}

}  // namespace kelmo::ssh
