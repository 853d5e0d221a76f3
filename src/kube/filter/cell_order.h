#pragma once
// The order of table cells for column sorts: missing values last, then
// durations and Kubernetes quantities by value, else case-insensitive text.
#include <compare>
#include <optional>
#include <string>
#include <string_view>

namespace kelmo::kube {

// What the order reads of one cell, worked out once so a sort parses each cell once.
struct CellKey {
    bool missing = false;
    std::optional<double> duration;
    std::optional<double> quantity;
    std::string lowered;
};
// with_text false leaves lowered empty, for callers that compare numbers only.
CellKey cell_key(std::string_view cell, bool with_text = true);
std::weak_ordering compare_cell_keys(const CellKey& a, const CellKey& b);

// Empty, "-", "—" or "<none>" once trimmed.
bool is_missing_cell(std::string_view cell);
std::weak_ordering compare_cell_values(std::string_view a, std::string_view b);

// The cell's leading token: trimmed, cut at the first " ", ",", "/" or "|", trailing "%" removed.
std::optional<std::string> parse_leading_number(std::string_view cell);
// "3h", "2d4h", "1y", "45s" in seconds.
std::optional<double> parse_duration_seconds(std::string_view cell);
// "10Gi", "250m", "1e3" as a plain value.
std::optional<double> parse_quantity(std::string_view cell);
// A decimal number in the standard floating-point text form (sign, fraction,
// exponent, inf, infinity, nan).
std::optional<double> parse_decimal(std::string_view text);

// The IEEE 754 total order of two numbers.
std::weak_ordering total_order(double a, double b);

}  // namespace kelmo::kube
