/*
 * Parses a Kubernetes quantity such as "100m" or "1.5Gi" into a double, or none when the text is
 * malformed, negative or too large. parse_kube_quantity splits off the sign, number and suffix,
 * turns the suffix into a power of ten or of two, and applies the two separately.
 */
#include "kube/quantity.h"

#include <array>
#include <charconv>
#include <cmath>
#include <string>

#include "core/json_number.h"
#include "core/whitespace.h"

namespace kelmo::kube {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

struct DecimalSuffix {
    std::string_view text;
    int exponent;
};

// "E" is left out because it may also begin an exponent: "1E" is 10^18, but "1E3" is 1000.
constexpr std::array<DecimalSuffix, 8> kDecimal{{
    {"n", -9}, {"u", -6}, {"m", -3}, {"k", 3}, {"M", 6}, {"G", 9}, {"T", 12}, {"P", 15},
}};

// The order matters: an entry's position gives its power of two, so "Mi", the second, is 2^20.
constexpr std::array<std::string_view, 6> kBinary{"Ki", "Mi", "Gi", "Ti", "Pi", "Ei"};

// An optional sign and an integer, all of the text.
std::optional<long> exponent_of(std::string_view s) {
    // from_chars does not accept a leading '+', so it is removed here; "+-3" and "++3" are then
    // refused.
    const bool plus = !s.empty() && s.front() == '+';
    if (plus) s.remove_prefix(1);
    if (s.empty() || s.front() == '+' || (plus && s.front() == '-')) return std::nullopt;
    long value = 0;
    auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
    if (ec != std::errc() || ptr != s.data() + s.size()) return std::nullopt;
    return value;
}

// digits with the point somewhere in or around them, and at least one digit.
bool is_number(std::string_view s) {
    std::size_t digits = 0, points = 0;
    for (char c : s) {
        if (is_digit(c)) ++digits;
        else if (c == '.') ++points;
        else return false;
    }
    return digits > 0 && points <= 1;
}

std::optional<double> finite_non_negative(double v, bool negative) {
    if (!std::isfinite(v)) return std::nullopt;
    // "-0" passes as zero; any other negative amount is refused.
    if (negative && v != 0) return std::nullopt;
    return v;
}

}  // namespace

std::optional<double> parse_kube_quantity(std::string_view text) {
    std::string_view s = core::trim_whitespace(text);
    bool negative = false;
    if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
        negative = s.front() == '-';
        s.remove_prefix(1);
    }
    std::size_t end = 0;
    while (end < s.size() && (is_digit(s[end]) || s[end] == '.')) ++end;
    const std::string_view number = s.substr(0, end), suffix = s.substr(end);
    if (!is_number(number)) return std::nullopt;

    long exponent = 0;
    int binary_power = 0;
    if (suffix.empty()) {
    } else if (suffix == "E") {
        exponent = 18;
    } else if (suffix.size() == 2 && suffix[1] == 'i') {
        int k = 1;
        for (auto b : kBinary) {
            if (suffix == b) binary_power = 10 * k;
            ++k;
        }
        if (binary_power == 0) return std::nullopt;
    } else if (suffix.front() == 'e' || suffix.front() == 'E') {
        auto e = exponent_of(suffix.substr(1));
        if (!e) return std::nullopt;
        exponent = *e;
    } else {
        bool known = false;
        for (const auto& d : kDecimal)
            if (suffix == d.text) exponent = d.exponent, known = true;
        if (!known) return std::nullopt;
    }
    // One rounding: the digits and the power of ten read as one decimal text.
    std::string decimal(number);
    // "100m" is read as "100e-3" rather than 100 times an already rounded 0.001. ".5" first
    // becomes "0.5".
    if (decimal.front() == '.') decimal.insert(decimal.begin(), '0');
    decimal += 'e';
    decimal += std::to_string(exponent);
    const auto value = core::read_decimal_double(decimal);
    if (!value) return std::nullopt;
    // Scaling by a power of two adds no rounding to a normal double: "1.5Gi" is 1.5 * 2^30 =
    // 1610612736. An overflow gives infinity, which is refused.
    return finite_non_negative(std::ldexp(*value, binary_power), negative);
}

}  // namespace kelmo::kube
