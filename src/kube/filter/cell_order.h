#pragma once
// The order of table cells for column sorts: missing values last, then
// durations and Kubernetes quantities by value, else case-insensitive text.
#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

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
// The class a cell sorts in, in ascending order: a cell that reads as a
// duration ('3h', '2d4h', '45s', also '250m') is one, else one that reads as
// a quantity ('10Gi', '1.5', '80%'), else text; missing cells last.
enum class CellClass : std::uint8_t { Duration, Quantity, Text, Missing };
CellClass cell_class(const CellKey& key);
// A total order: by class, then by value (seconds, quantity) or lowered text.
std::weak_ordering compare_cell_keys(const CellKey& a, const CellKey& b);

// How a whole column of cells compares when it is sorted: all its present
// cells quantities (CPU texts such as '250m' and '1' among them) by
// quantity, else all durations by seconds, else by compare_cell_keys. Each
// is a total order over the column; missing cells go last in all three.
enum class ColumnOrder : std::uint8_t { Quantities, Durations, Classes };
ColumnOrder column_order(const std::vector<CellKey>& keys);
std::weak_ordering compare_cell_keys(const CellKey& a, const CellKey& b, ColumnOrder order);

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
