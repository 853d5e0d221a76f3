/*
 * Renders a JSON tree by recursion, appending to one string so that no subtree needs a buffer of
 * its own. The pretty and compact forms share the same walk and differ only in the indent they
 * pass, 2 or -1. Each container hands its children a depth one greater, which sets their
 * indentation and ends the descent at kMaxValueDepth.
 */
#include "core/json_writer.h"

#include <cmath>
#include <cstdlib>

#include "core/json_number.h"
#include "core/value_depth.h"

namespace kelmo::core {
namespace {

void write_string(std::string& out, const std::string& s) {
    static const char* hex = "0123456789abcdef";
    out += '"';
    for (unsigned char c : s) {
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (c < 0x20) {
                out += "\\u00";
                out += hex[c >> 4];
                out += hex[c & 15];
            } else {
                out += static_cast<char>(c);
            }
        }
    }
    out += '"';
}

void write(std::string& out, const nlohmann::ordered_json& v, int indent, int depth) {
    using T = nlohmann::ordered_json::value_t;
    // Adds nothing when indent is negative. With indent 2, depth 3 gives a line feed and six
    // spaces.
    const auto newline = [&](int d) {
        if (indent < 0) return;
        out += '\n';
        out.append(static_cast<std::size_t>(indent * d), ' ');
    };
    // Deeper than any reader of ours takes: written as null rather than recursing on.
    const bool too_deep = depth >= kMaxValueDepth && (v.is_array() || v.is_object());
    // A scalar at the limit is still written in full, while even an empty container there becomes
    // null.
    switch (too_deep ? T::null : v.type()) {
    case T::null:
    case T::discarded:
    case T::binary: out += "null"; break;
    case T::boolean: out += v.get<bool>() ? "true" : "false"; break;
    case T::number_integer: out += std::to_string(v.get<std::int64_t>()); break;
    case T::number_unsigned: out += std::to_string(v.get<std::uint64_t>()); break;
    case T::number_float: out += shortest_double_text(v.get<double>()); break;
    case T::string: write_string(out, v.get_ref<const std::string&>()); break;
    case T::array: {
        if (v.empty()) {
            out += "[]";
            break;
        }
        out += '[';
        bool first = true;
        for (const auto& e : v) {
            if (!first) out += ',';
            first = false;
            newline(depth + 1);
            write(out, e, indent, depth + 1);
        }
        newline(depth);
        out += ']';
        break;
    }
    case T::object: {
        if (v.empty()) {
            out += "{}";
            break;
        }
        out += '{';
        bool first = true;
        for (const auto& [k, e] : v.items()) {
            if (!first) out += ',';
            first = false;
            newline(depth + 1);
            write_string(out, k);
            out += indent < 0 ? ":" : ": ";
            write(out, e, indent, depth + 1);
        }
        newline(depth);
        out += '}';
        break;
    }
    }
}

}  // namespace

std::string write_json_pretty(const nlohmann::ordered_json& value) {
    std::string out;
    write(out, value, 2, 0);
    return out;
}

std::string write_json_compact(const nlohmann::ordered_json& value) {
    std::string out;
    write(out, value, -1, 0);
    return out;
}

void append_json_compact(std::string& out, const nlohmann::ordered_json& value, int depth) {
    write(out, value, -1, depth);
}

// Goes through decimal text: the float's shortest text is read back as the nearest double, which
// then prints with the same digits. Non-finite values have no such decimal form, so they skip that
// step.
nlohmann::ordered_json json_f32(float value) {
    if (!std::isfinite(value)) return static_cast<double>(value);
    return read_decimal_double(shortest_float_text(value)).value_or(0.0);
}

}  // namespace kelmo::core
