#pragma once
// JSON text exactly as our files are written: two-space indentation, one
// member per line, ": " after keys, no trailing newline, non-ASCII kept as
// UTF-8, shortest round-trip numbers (1.0, 1.5, 1.100000023841858); a
// non-finite number is written as null, and so is a container nested deeper
// than kMaxValueDepth levels.
#include <nlohmann/json.hpp>
#include <string>

namespace kelmo::core {

std::string write_json_pretty(const nlohmann::ordered_json& value);
std::string write_json_compact(const nlohmann::ordered_json& value);
// Appends the compact text of a value that sits `depth` levels deep in a
// larger document written piece by piece (the depth limit counts from there).
void append_json_compact(std::string& out, const nlohmann::ordered_json& value, int depth);

// A number that writes as the float's own shortest text (13.1 stays 13.1,
// 12 becomes 12.0) rather than as the widened double (13.100000381469727).
nlohmann::ordered_json json_f32(float value);

}  // namespace kelmo::core
