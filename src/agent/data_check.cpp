/*
 * Walks one JSON value by recursive descent and returns the offset just past it, or none, without
 * building anything or allocating. The checks share a single cursor, so each one starts where the
 * last one stopped, and a failure ends the walk with the cursor left wherever it was. Strings take
 * a fast path of eight bytes at a time and drop to single characters where a byte needs a closer
 * look. Nesting is counted down the recursion, which also bounds the stack depth by the caller's
 * limit.
 */
#include "agent/data_check.h"

#include <cstdint>
#include <cstring>

namespace kelmo::agent {
namespace {

// Multiplying kOnes by a byte copies it into all eight lanes: kOnes * 0x22 is 0x2222222222222222.
// kHigh picks each lane's top bit, where bytes_below leaves its answer.
constexpr std::uint64_t kOnes = 0x0101010101010101ull, kHigh = 0x8080808080808080ull;

// Whether any of the eight bytes is below n (n at most 0x80); exact as a
// whole when no byte has its high bit set.
constexpr std::uint64_t bytes_below(std::uint64_t x, unsigned char n) { return (x - kOnes * n) & ~x & kHigh; }

bool json_digit(char c) { return c >= '0' && c <= '9'; }

// Returns -1 for anything but a hex digit, so callers must test the sign before using the result.
int hex_digit_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Recursive descent over one value; `at_` moves past what was taken. Any
// doubt is a failure: the caller then lets the reader itself decide.
class DataCheck {
public:
    DataCheck(std::string_view text, std::size_t at, int levels) : s_(text), at_(at), levels_(levels) {}

    // The cursor must already be on the value's first byte, as leading white space is not skipped
    // here. White space after the value is left for the caller too.
    std::optional<std::size_t> run() {
        if (!value(0)) return std::nullopt;
        return at_;
    }

private:
    bool more() const { return at_ < s_.size(); }
    char peek() const { return s_[at_]; }
    void space() {
        while (more() && (peek() == ' ' || peek() == '\t' || peek() == '\n' || peek() == '\r')) ++at_;
    }
    // Moves only on a match, so a failed take can be followed by a try for another character.
    bool take(char c) {
        if (!more() || peek() != c) return false;
        ++at_;
        return true;
    }

    // The limit applies to scalars as well as containers. With levels 2, [[]] passes, since the
    // inner array is at level 1, but [[1]] fails, because the 1 would be at level 2.
    bool value(int level) {
        if (level >= levels_ || !more()) return false;
        switch (peek()) {
        case '{': return object(level);
        case '[': return array(level);
        case '"': return string();
        case 't': return word("true");
        case 'f': return word("false");
        case 'n': return word("null");
        default: return number();
        }
    }

    bool object(int level) {
        ++at_;
        space();
        if (take('}')) return true;
        for (;;) {
            // Reached again after each comma, so a trailing comma as in {"a":1,} fails here for
            // want of a quote.
            if (!more() || peek() != '"' || !string()) return false;
            space();
            if (!take(':')) return false;
            space();
            if (!value(level + 1)) return false;
            space();
            if (take('}')) return true;
            if (!take(',')) return false;
            space();
        }
    }

    bool array(int level) {
        ++at_;
        space();
        if (take(']')) return true;
        for (;;) {
            if (!value(level + 1)) return false;
            space();
            if (take(']')) return true;
            if (!take(',')) return false;
            space();
        }
    }

    // What follows the word is not looked at: in [truex] the word passes and the array then fails
    // on the x.
    bool word(std::string_view w) {
        if (s_.substr(at_, w.size()) != w) return false;
        at_ += w.size();
        return true;
    }

    std::size_t digits() {
        const std::size_t from = at_;
        while (more() && json_digit(peek())) ++at_;
        return at_ - from;
    }

    bool number() {
        take('-');
        if (!more() || !json_digit(peek())) return false;
        // Stands for the lone zero, which take('0') consumes without calling digits.
        std::size_t whole = 1;
        if (!take('0')) whole = digits();
        if (more() && json_digit(peek())) return false;  // a leading zero
        if (take('.') && digits() == 0) return false;
        if (more() && (peek() == 'e' || peek() == 'E')) {
            ++at_;
            if (!take('+')) take('-');
            const std::size_t exponent = digits();
            // Digits are counted, not valued, so 1e005 is left to the reader as well.
            if (exponent == 0 || exponent > 2) return false;
        }
        // Below 10^299 whatever the exponent's sign: always a finite double.
        return whole < 200;
    }

    bool string() {
        ++at_;
        for (;;) {
            // Eight plain bytes at a time: most of a listing is plain text.
            while (at_ + 8 <= s_.size()) {
                // Copied out with memcpy because the cursor may be at any alignment. Byte order
                // does not matter, as the test only asks whether some lane is set.
                std::uint64_t x;
                std::memcpy(&x, s_.data() + at_, 8);
                // Stops on a non-ASCII byte, a control character, a quote or a backslash. The xor
                // turns a matching byte into zero, the only value below 1. A borrow between lanes
                // can at worst flag a plain byte, which the slow path below then takes.
                if ((x & kHigh) | bytes_below(x, 0x20) | bytes_below(x ^ (kOnes * '"'), 1) |
                    bytes_below(x ^ (kOnes * '\\'), 1))
                    break;
                at_ += 8;
            }
            if (!more()) return false;
            const auto c = static_cast<unsigned char>(peek());
            if (c == '"') {
                ++at_;
                return true;
            }
            if (c == '\\') {
                if (!escape()) return false;
            } else if (c < 0x20) {
                return false;
            } else if (c < 0x80) {
                ++at_;
            } else if (!utf8()) {
                return false;
            }
        }
    }

    // \uXXXX; none for a fault.
    std::optional<int> unit() {
        // All six bytes must be there before any is read; the cursor moves only once the four
        // digits are good.
        if (at_ + 6 > s_.size() || s_[at_] != '\\' || s_[at_ + 1] != 'u') return std::nullopt;
        int v = 0;
        for (std::size_t k = 2; k < 6; ++k) {
            const int h = hex_digit_value(s_[at_ + k]);
            if (h < 0) return std::nullopt;
            v = v * 16 + h;
        }
        at_ += 6;
        return v;
    }

    bool escape() {
        if (at_ + 1 >= s_.size()) return false;
        switch (s_[at_ + 1]) {
        case '"': case '\\': case '/': case 'b': case 'f': case 'n': case 'r': case 't': at_ += 2; return true;
        case 'u': break;
        default: return false;
        }
        const auto first = unit();
        if (!first || (*first >= 0xDC00 && *first <= 0xDFFF)) return false;
        if (*first < 0xD800 || *first > 0xDBFF) return true;
        const auto second = unit();
        return second && *second >= 0xDC00 && *second <= 0xDFFF;
    }

    // One well-formed UTF-8 sequence (no overlong form, no surrogate, nothing past U+10FFFF).
    bool utf8() {
        const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s_[at_ + k]); };
        const unsigned char b0 = byte(0);
        std::size_t n = 0;
        // The second byte's range, narrower after the lead bytes that would
        // otherwise start an overlong form, a surrogate or a code point past U+10FFFF.
        unsigned char lo = 0x80, hi = 0xBF;
        // C0 and C1 are left out, as they could only start overlong forms of ASCII.
        if (b0 >= 0xC2 && b0 <= 0xDF) {
            n = 2;
        } else if (b0 >= 0xE0 && b0 <= 0xEF) {
            n = 3;
            if (b0 == 0xE0) lo = 0xA0;
            if (b0 == 0xED) hi = 0x9F;
        } else if (b0 >= 0xF0 && b0 <= 0xF4) {
            n = 4;
            if (b0 == 0xF0) lo = 0x90;
            if (b0 == 0xF4) hi = 0x8F;
        } else {
            return false;
        }
        // Must come before the continuation bytes are read, since a character may be cut off by
        // the end of the text.
        if (at_ + n > s_.size()) return false;
        if (byte(1) < lo || byte(1) > hi) return false;
        for (std::size_t k = 2; k < n; ++k)
            if (byte(k) < 0x80 || byte(k) > 0xBF) return false;
        at_ += n;
        return true;
    }

    // A view only: the caller's text has to outlive the check.
    std::string_view s_;
    std::size_t at_;
    int levels_;
};

}  // namespace

std::optional<std::size_t> checked_value_end(std::string_view text, std::size_t at, int levels) {
    return DataCheck(text, at, levels).run();
}

}  // namespace kelmo::agent
