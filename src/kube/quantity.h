#pragma once
// Kubernetes quantities ("250m", "1.5Gi", "1e9", "129003667456m") read by
// the quantity grammar: an optional sign, a decimal number ("1", "1.5",
// "1.", ".5"), then one suffix — binary (Ki Mi Gi Ti Pi Ei), decimal (n u m
// "" k M G T P E) or an exponent ("e3", "E-2"; "E" alone is exa).
#include <optional>
#include <string_view>

namespace kelmo::kube {

// The value in base units (cores, bytes), read the same under any locale.
// No value for text the grammar refuses, and none for a negative amount or
// one beyond the range of a double.
std::optional<double> parse_kube_quantity(std::string_view text);

}  // namespace kelmo::kube
