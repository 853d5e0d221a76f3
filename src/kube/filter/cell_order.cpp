/*
 * Turns the text of table cells into sort keys and compares those keys. A cell is trimmed and cut
 * to its leading token, which is read both as a duration and as a quantity, because a text like
 * "250m" is valid as either. column_order then looks at the keys of a whole column to pick which
 * reading counts, and the three-argument compare_cell_keys applies that choice. The choice must
 * come from the same keys that are compared, since the optional numbers are dereferenced without a
 * test. Numbers are compared through total_order, so NaN cannot upset a sort.
 */
#include "kube/filter/cell_order.h"

#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <utility>

#include "core/whitespace.h"
#include "kube/filter/text_fold.h"

namespace kelmo::kube {
namespace {

using core::trim_whitespace;

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Expects the word with its sign already removed, so the sign comes in separately; parse_decimal
// goes on to read digits when this gives none.
std::optional<double> special_word(std::string_view word, bool negative) {
    if (ascii_iequal(word, "inf") || ascii_iequal(word, "infinity"))
        return negative ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
    if (ascii_iequal(word, "nan"))
        return negative ? -std::numeric_limits<double>::quiet_NaN() : std::numeric_limits<double>::quiet_NaN();
    return std::nullopt;
}

struct Suffix {
    std::string_view text;
    double factor;
};

// Case matters: "m" is a thousandth and "M" a million. No entry is the tail of another, so a token
// ends with at most one of them and the order of the table has no effect. A new entry that breaks
// this would make the order count.
constexpr std::array<Suffix, 12> kSuffixes{{
    {"Ki", 1024.0},
    {"Mi", 1048576.0},
    {"Gi", 1073741824.0},
    {"Ti", 1099511627776.0},
    {"Pi", 1125899906842624.0},
    {"k", 1e3},
    {"K", 1e3},
    {"M", 1e6},
    {"G", 1e9},
    {"T", 1e12},
    {"m", 0.001},
    {"u", 0.000001},
}};

// Here "m" is a minute, while kSuffixes reads it as a thousandth, so "250m" is 15000 seconds and
// also the quantity 0.25. A year counts as 365 days.
std::optional<double> unit_seconds(char c) {
    switch (c) {
        case 'd': return 86400.0;
        case 'h': return 3600.0;
        case 'm': return 60.0;
        case 's': return 1.0;
        case 'y': return 31536000.0;
        default: return std::nullopt;
    }
}

}  // namespace

// Checks the grammar by hand before converting, so the whole text must be a number: blanks, a
// second sign or trailing letters give none.
std::optional<double> parse_decimal(std::string_view text) {
    std::string_view s = text;
    bool negative = false;
    if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
        negative = s.front() == '-';
        // std::from_chars does not accept a leading "+", so the sign is taken off here and put
        // back on the result. That also keeps "-0" as negative zero.
        s.remove_prefix(1);
    }
    if (auto w = special_word(s, negative)) return w;
    // digits [. digits] [e [sign] digits], with at least one digit in the mantissa
    std::size_t i = 0, mantissa_digits = 0;
    while (i < s.size() && is_digit(s[i])) ++i, ++mantissa_digits;
    if (i < s.size() && s[i] == '.') {
        ++i;
        while (i < s.size() && is_digit(s[i])) ++i, ++mantissa_digits;
    }
    // ".5" and "5." pass, a lone "." does not.
    if (mantissa_digits == 0) return std::nullopt;
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
        std::size_t exp_digits = 0;
        while (i < s.size() && is_digit(s[i])) ++i, ++exp_digits;
        // "1e" and "1e+" are refused here; from_chars would stop before the "e" and read 1.
        if (exp_digits == 0) return std::nullopt;
    }
    if (i != s.size()) return std::nullopt;
    double value = 0;
    auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), value, std::chars_format::general);
    if (ec == std::errc::result_out_of_range) {
        // from_chars leaves the value alone on overflow and underflow; decide which it was.
        const auto e = s.find_first_of("eE");
        // "1e-400" becomes 0 and "1e400" infinity, so both still sort as numbers.
        const bool tiny = e != std::string_view::npos && s.substr(e + 1).starts_with('-');
        value = tiny ? 0.0 : std::numeric_limits<double>::infinity();
    } else if (ec != std::errc() || ptr != s.data() + s.size()) {
        return std::nullopt;
    }
    return negative ? -value : value;
}

// Unlike the built-in comparison this also places NaN: negative NaN comes first, positive NaN
// last, and -0.0 sorts just before 0.0.
std::weak_ordering total_order(double a, double b) {
    auto key = [](double v) {
        auto bits = std::bit_cast<std::int64_t>(v);
        // For a negative number bits >> 63 is all ones, and the unsigned shift clears the top bit,
        // so the XOR flips everything but the sign. Larger magnitudes then give smaller integers:
        // -2.0 becomes 0xBFFFFFFFFFFFFFFF, below 0xC00FFFFFFFFFFFFF for -1.0. Positive numbers are
        // XORed with 0 and stay as they are.
        return bits ^ static_cast<std::int64_t>(static_cast<std::uint64_t>(bits >> 63) >> 1);
    };
    return key(a) <=> key(b);
}

bool is_missing_cell(std::string_view cell) {
    const auto t = trim_whitespace(cell);
    return t.empty() || t == "-" || t == "\u2014" || t == "<none>";
}

namespace {

std::optional<std::string_view> leading_token(std::string_view cell) {
    auto t = trim_whitespace(cell);
    if (t.empty() || t == "-" || t == "\u2014") return std::nullopt;
    const auto cut = t.find_first_of(" ,/|");
    if (cut != std::string_view::npos) t = t.substr(0, cut);
    t = trim_whitespace(t);
    while (!t.empty() && t.back() == '%') t.remove_suffix(1);
    return t;
}

// Adds up number and unit pairs: "2d4h" is 2 * 86400 + 4 * 3600 = 187200. Units may come in any
// order.
std::optional<double> duration_of_token(std::string_view token) {
    double total = 0;
    bool any_unit = false;
    std::size_t start = 0;
    for (std::size_t i = 0; i < token.size(); ++i) {
        const char c = token[i];
        if (is_digit(c) || c == '.') continue;
        // A unit with no digits before it, as in "h", passes an empty text to parse_decimal and so
        // fails the token.
        const auto number = parse_decimal(token.substr(start, i - start));
        const auto unit = unit_seconds(c);
        if (!number || !unit) return std::nullopt;
        total += *number * *unit;
        any_unit = true;
        start = i + 1;
    }
    // Refuses a token without a unit, like "45", and one with digits left over, like "2d4".
    if (!any_unit || start != token.size()) return std::nullopt;
    return total;
}

std::optional<double> quantity_of_token(std::string_view t) {
    // The plain reading comes first, so "1e3" is 1000. With a suffix, "10Gi" is 10 * 1073741824 =
    // 10737418240.
    if (auto v = parse_decimal(t)) return v;
    for (const auto& s : kSuffixes) {
        if (!t.ends_with(s.text)) continue;
        if (auto v = parse_decimal(t.substr(0, t.size() - s.text.size()))) return *v * s.factor;
    }
    return std::nullopt;
}

}  // namespace

// The token is returned as text and not tested for being a number: "Running 3" gives "Running".
std::optional<std::string> parse_leading_number(std::string_view cell) {
    auto t = leading_token(cell);
    if (!t) return std::nullopt;
    return std::string(*t);
}

std::optional<double> parse_duration_seconds(std::string_view cell) {
    const auto token = leading_token(cell);
    if (!token) return std::nullopt;
    return duration_of_token(*token);
}

std::optional<double> parse_quantity(std::string_view cell) {
    const auto token = leading_token(cell);
    if (!token) return std::nullopt;
    return quantity_of_token(*token);
}

CellKey cell_key(std::string_view cell, bool with_text) {
    CellKey k;
    k.missing = is_missing_cell(cell);
    // A missing key keeps its number and text fields empty; the comparisons never read them.
    if (k.missing) return k;
    if (const auto token = leading_token(cell)) {
        k.duration = duration_of_token(*token);
        k.quantity = quantity_of_token(*token);
    }
    // Lowers the whole cell, not just the token, so "web a" and "web b" stay distinct.
    if (with_text) k.lowered = ascii_lower(cell);
    return k;
}

CellClass cell_class(const CellKey& k) {
    if (k.missing) return CellClass::Missing;
    // Tested before quantity, so a cell that reads as both, such as "250m", is classed as a
    // duration.
    if (k.duration) return CellClass::Duration;
    if (k.quantity) return CellClass::Quantity;
    return CellClass::Text;
}

// One total order: each cell has one class, the classes come in their
// order, and within a class durations by seconds, quantities by value,
// texts by their lowered bytes. (Comparing a pair by whatever both read as
// is not transitive: '100m' < '1.5' as quantities, '1.5' < '45s' as texts,
// yet '100m' > '45s' as durations.)
std::weak_ordering compare_cell_keys(const CellKey& a, const CellKey& b) {
    const CellClass ca = cell_class(a), cb = cell_class(b);
    // Relies on the order in which CellClass declares its values; moving one changes how columns
    // sort.
    if (ca != cb) return ca <=> cb;
    switch (ca) {
        case CellClass::Duration: return total_order(*a.duration, *b.duration);
        case CellClass::Quantity: return total_order(*a.quantity, *b.quantity);
        case CellClass::Text: return a.lowered <=> b.lowered;
        case CellClass::Missing: return std::weak_ordering::equivalent;
    }
    return std::weak_ordering::equivalent;
}

ColumnOrder column_order(const std::vector<CellKey>& keys) {
    bool quantities = true, durations = true;
    for (const auto& k : keys) {
        if (k.missing) continue;
        quantities &= k.quantity.has_value();
        durations &= k.duration.has_value();
    }
    // Quantities win when both readings fit. "250m" and "1" compare as 0.25 and 1, "5m" and "3h"
    // compare as durations because "3h" is no quantity, and "3h" with "1.5" falls back to classes.
    // A column with no present cells gives Quantities, which is harmless since missing cells are
    // not dereferenced.
    return quantities ? ColumnOrder::Quantities : durations ? ColumnOrder::Durations : ColumnOrder::Classes;
}

std::weak_ordering compare_cell_keys(const CellKey& a, const CellKey& b, ColumnOrder order) {
    // Missing cells have no numbers to dereference, so they take the class comparison, which puts
    // them last.
    if (order == ColumnOrder::Classes || a.missing || b.missing) return compare_cell_keys(a, b);
    return order == ColumnOrder::Quantities ? total_order(*a.quantity, *b.quantity) : total_order(*a.duration, *b.duration);
}

// Parses both cells on each call; a sort should build the keys once and compare those.
std::weak_ordering compare_cell_values(std::string_view a, std::string_view b) {
    return compare_cell_keys(cell_key(a), cell_key(b));
}

}  // namespace kelmo::kube
