/*
 * Reads untyped JSON objects and gives back plain strings, integers, lists and small structs. The
 * readers for conditions, column definitions and object references take their texts through
 * member_text, which checks the JSON type before converting, so a wrong type ends in a fallback
 * and not an exception. Table rows take a second path: cell_text turns a cell of whatever JSON
 * type into display text. No state changes between calls.
 */
#include "kube/field_readers.h"

#include <cstdint>
#include <limits>

#include "kube/catalog/resource_table.h"

namespace kelmo::kube {
namespace {

using Json = nlohmann::ordered_json;

// A member that is present but null, a number or an object counts as absent: the type is tested
// before get, which would throw on a mismatch.
std::string member_text(const Json& v, const char* key, std::string fallback = {}) {
    if (!v.is_object()) return fallback;
    auto it = v.find(key);
    return it != v.end() && it->is_string() ? it->get<std::string>() : fallback;
}

// A whole number that fits a signed 64-bit integer; 0 otherwise.
std::int64_t whole_integer(const Json& v) {
    // is_number_integer() is true for unsigned numbers too, so this branch must come first.
    // Without it 9223372036854775808 would turn negative instead of giving 0. A float such as 1.0
    // passes neither test and gives 0.
    if (v.is_number_unsigned()) {
        const auto u = v.get<std::uint64_t>();
        if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return 0;
        return static_cast<std::int64_t>(u);
    }
    if (v.is_number_integer()) return v.get<std::int64_t>();
    return 0;
}

std::string cell_text(const Json& cell) {
    if (cell.is_null()) return "<none>";
    if (cell.is_string()) return cell.get<std::string>();
    if (cell.is_array() && cell.empty()) return "<none>";
    // The replace handler substitutes invalid UTF-8 inside nested values; the default handler
    // would throw.
    std::string text = cell.dump(-1, ' ', false, Json::error_handler_t::replace);
    std::size_t begin = text.find_first_not_of('"');
    if (begin == std::string::npos) return {};
    return text.substr(begin, text.find_last_not_of('"') - begin + 1);
}

}  // namespace

ConditionInfo condition_fields(const Json& c) {
    return {member_text(c, "type"), member_text(c, "status"), member_text(c, "reason"), member_text(c, "message")};
}

ConditionInfo argo_condition_fields(const Json& c) { return {member_text(c, "type"), "True", "", member_text(c, "message")}; }

ResourceTableColumn column_definition_fields(const Json& d) {
    ResourceTableColumn column;
    column.name = member_text(d, "name");
    column.column_type = member_text(d, "type", "string");
    // The table keeps 32 bits; whether a column is shown reads the whole value.
    column.priority = static_cast<std::int32_t>(column_definition_priority(d));
    return column;
}

// Returns all 64 bits because the copy in column_definition_fields can differ: 4294967297 is
// narrowed to 1 there.
std::int64_t column_definition_priority(const Json& d) {
    if (!d.is_object()) return 0;
    auto it = d.find("priority");
    return it == d.end() ? 0 : whole_integer(*it);
}

std::vector<std::string> table_row_cells(const Json& row, bool with_namespace, const std::vector<std::size_t>& positions) {
    static const Json kNoCells = Json::array();
    const Json* cells = &kNoCells;
    if (row.is_object())
        if (auto it = row.find("cells"); it != row.end() && it->is_array()) cells = &*it;
    std::vector<std::string> out;
    out.reserve(positions.size() + (with_namespace ? 1 : 0));
    if (with_namespace) out.push_back(json_string(row, {"object", "metadata", "namespace"}).value_or(""));
    for (std::size_t p : positions) out.push_back(p < cells->size() ? cell_text((*cells)[p]) : "<none>");
    return out;
}

std::optional<std::string> metadata_text(const Json& object, std::string_view key) {
    return json_string(object, {"metadata", key});
}

std::string object_ref_text(const Json& object) {
    std::string text = member_text(object, "kind", "?") + "/" + metadata_text(object, "name").value_or("?");
    if (auto ns = metadata_text(object, "namespace")) text += " in " + *ns;
    return text;
}

std::vector<std::string> hook_event_names(const Json& hooks) {
    std::vector<std::string> names;
    if (!hooks.is_array()) return names;
    for (const auto& hook : hooks) {
        const Json* events = json_at(hook, {"events"});
        // A hook without a usable list is skipped, and the hooks after it are still read.
        if (!events || !events->is_array()) continue;
        for (const auto& e : *events)
            if (e.is_string()) names.push_back(e.get<std::string>());
    }
    return names;
}

}  // namespace kelmo::kube
