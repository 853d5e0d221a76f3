/*
 * Writes floating-point values as their shortest round-trip text and reads decimal text back,
 * independent of the process locale. For writing, shortest takes digits and exponent from
 * std::to_chars and layout places the point; the two public writers differ in the number type and
 * in where exponent form begins. Reading relies on std::from_chars and settles out-of-range
 * results itself.
 */
#include "core/json_number.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <string_view>

namespace kelmo::core {
namespace {

// Lays out significant digits `digits` with value 0.digits x 10^kk.
// Decimal notation while the point falls within `max_kk` places, else exponent form.
std::string layout(bool negative, std::string_view digits, int kk, int max_kk, int min_kk) {
    std::string out;
    if (negative) out += '-';
    const int n = static_cast<int>(digits.size());
    // k is the number of zeros between the last digit and the point. For 1500 the digits are "15",
    // kk is 4 and k is 2.
    const int k = kk - n;
    if (k >= 0 && kk <= max_kk) {
        out.append(digits);
        out.append(static_cast<std::size_t>(k), '0');
        out += ".0";
    } else if (kk > 0 && kk <= max_kk) {
        // The point falls inside the digits: "12345" with kk 3 gives 123.45.
        out.append(digits.substr(0, static_cast<std::size_t>(kk)));
        out += '.';
        out.append(digits.substr(static_cast<std::size_t>(kk)));
    } else if (kk > min_kk && kk <= 0) {
        // For 0.001 the digits are "1" and kk is -2, so two zeros go between the point and the
        // digit.
        out += "0.";
        out.append(static_cast<std::size_t>(-kk), '0');
        out.append(digits);
    } else {
        out += digits[0];
        if (n > 1) {
            out += '.';
            out.append(digits.substr(1));
        }
        out += 'e';
        out += std::to_string(kk - 1);
    }
    return out;
}

template <class F>
std::string shortest(F value, int max_kk, int min_kk) {
    if (!std::isfinite(value)) return "null";
    if (value == 0) return std::signbit(value) ? "-0.0" : "0.0";
    char buf[64];
    auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
    std::string_view sci(buf, static_cast<std::size_t>(res.ptr - buf));
    bool negative = false;
    if (sci.front() == '-') {
        negative = true;
        sci.remove_prefix(1);
    }
    const auto e_at = sci.find('e');
    std::string digits;
    for (char c : sci.substr(0, e_at))
        if (c != '.') digits += c;
    while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
    const int exponent = std::atoi(std::string(sci.substr(e_at + 1)).c_str());
    // to_chars puts the point after the first digit, layout before it, so the exponent grows by
    // one.
    return layout(negative, digits, exponent + 1, max_kk, min_kk);
}

}  // namespace

// 1e15 has kk 16 and is written out in full; 1e16 has kk 17 and takes exponent form.
std::string shortest_double_text(double value) { return shortest(value, 16, -5); }

std::optional<double> read_decimal_double(std::string_view text) {
    bool negative = false;
    std::string_view s = text;
    if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
        negative = s.front() == '-';
        s.remove_prefix(1);
    }
    // from_chars would also take "inf", "nan" and a second minus sign, so the first character is
    // checked here.
    if (s.empty() || !(s.front() == '.' || (s.front() >= '0' && s.front() <= '9'))) return std::nullopt;
    double value = 0;
    auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), value, std::chars_format::general);
    if (ptr != s.data() + s.size()) return std::nullopt;
    if (ec == std::errc::result_out_of_range) {
        // Too large or too small: the place of the first significant digit says which.
        const auto mantissa = s.substr(0, s.find_first_of("eE"));
        const auto point = mantissa.find('.');
        const auto first = mantissa.find_first_not_of("0.");
        long exponent = 0;
        if (const auto e = s.find_first_of("eE"); e != std::string_view::npos) {
            auto digits = s.substr(e + 1);
            const bool minus = !digits.empty() && digits.front() == '-';
            if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) digits.remove_prefix(1);
            long magnitude = 0;
            auto r = std::from_chars(digits.data(), digits.data() + digits.size(), magnitude);
            // Half the range leaves room to add the digit count below without overflowing.
            if (r.ec == std::errc::result_out_of_range) magnitude = std::numeric_limits<long>::max() / 2;
            exponent = minus ? -magnitude : magnitude;
        }
        bool overflow = false;
        if (first != std::string_view::npos) {
            const long whole = static_cast<long>(point == std::string_view::npos ? mantissa.size() : point);
            const long at = static_cast<long>(first);
            // The sum is the power kk in 0.digits x 10^kk. "123e400" gives 3 + 400, an infinity;
            // "0.001e-400" gives -2 - 400, a zero.
            overflow = (at < whole ? whole - at : whole - at + 1) + exponent > 0;
        }
        value = overflow ? std::numeric_limits<double>::infinity() : 0.0;
    } else if (ec != std::errc()) {
        return std::nullopt;
    }
    return negative ? -value : value;
}

std::string shortest_float_text(float value) { return shortest(value, 13, -6); }

}  // namespace kelmo::core
