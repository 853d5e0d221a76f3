// Kubernetes quantities and the order of table cells: three cells, one a
// line. The order must be a strict weak order whatever the cells hold, or a
// column sort depends on the rows' order (and std::sort is undefined).
#include <compare>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "kube/filter/cell_order.h"
#include "kube/quantity.h"
#include "kube/resource_row.h"

namespace {

using kelmo::kube::compare_cell_values;

std::string_view next_line(std::string_view& text) {
    const auto nl = text.find('\n');
    const std::string_view line = text.substr(0, nl);
    text = nl == std::string_view::npos ? std::string_view() : text.substr(nl + 1);
    return line;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    const std::string_view cells[3] = {next_line(text), next_line(text), next_line(text)};
    for (auto cell : cells) {
        (void)kelmo::kube::parse_kube_quantity(cell);
        (void)kelmo::kube::parse_cpu_cores(cell);
        (void)kelmo::kube::parse_memory_gib(cell);
        (void)kelmo::kube::parse_duration_seconds(cell);
        if (compare_cell_values(cell, cell) != 0) __builtin_trap();  // irreflexive
    }
    for (auto a : cells) {
        for (auto b : cells) {
            const auto ab = compare_cell_values(a, b);
            if (ab != (0 <=> compare_cell_values(b, a))) __builtin_trap();  // antisymmetric
            for (auto c : cells) {
                const auto bc = compare_cell_values(b, c);
                const auto ac = compare_cell_values(a, c);
                if (ab < 0 && bc < 0 && !(ac < 0)) __builtin_trap();    // transitive
                if (ab == 0 && bc == 0 && !(ac == 0)) __builtin_trap();  // equivalence is transitive
            }
        }
    }
    return 0;
}
