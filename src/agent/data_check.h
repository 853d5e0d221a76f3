#pragma once
// A result's data checked as the strict JSON reader would read it, in one
// pass that builds nothing: the console steps over data it does not print
// without taking in anything the reader would refuse.
#include <cstddef>
#include <optional>
#include <string_view>

namespace kelmo::agent {

// Where the JSON value that starts at `at` ends, when the check is sure the
// strict reader takes it: its grammar, UTF-8 and surrogate pairs, and no
// value (scalar or container) inside `levels` or more containers, as the
// reader counts its nesting. None for a fault, and for what only the reader
// itself can judge: a number with an exponent of three digits or more or
// with 200 digits and more before its point, whose range is not worked out.
std::optional<std::size_t> checked_value_end(std::string_view text, std::size_t at, int levels);

}  // namespace kelmo::agent
