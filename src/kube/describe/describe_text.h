#pragma once
// The line model of describe texts: label-and-value lines aligned run by
// run, text lines for headings and table rows, and the value texts every
// section shares. Reading JSON here never fails: a missing or mistyped
// member is absent and the caller writes its marker.
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kube/resource_row.h"

namespace kelmo::kube {

struct DescribeLine {
    bool field = false;  // a field line (label, value) or a text line (text in value)
    unsigned level = 0;
    std::string label;
    std::string value;
};

using DescribeLines = std::vector<DescribeLine>;

void push_field(DescribeLines& lines, unsigned level, std::string label, std::string value);
void push_text(DescribeLines& lines, unsigned level, std::string text);
// A heading: the text followed by ":".
void push_heading(DescribeLines& lines, unsigned level, std::string_view text);
// Moves the other lines to the end, one level deeper each.
void append_nested(DescribeLines& lines, DescribeLines other);
// Header, rule and row lines at level 1; cells joined by three spaces.
void push_table(DescribeLines& lines, const std::vector<std::string>& headers,
                const std::vector<std::vector<std::string>>& rows);
std::string render_describe_lines(const DescribeLines& lines);

// The value at an RFC 6901 pointer ("/metadata/labels"); null when it does not resolve.
const nlohmann::ordered_json* json_pointer_at(const nlohmann::ordered_json& value, std::string_view pointer);
// A string, boolean or number at the pointer as text; absent otherwise.
std::optional<std::string> json_scalar_text(const nlohmann::ordered_json& object, std::string_view pointer);
// null "<nil>", a string unquoted, anything else compact JSON.
std::string json_display_text(const nlohmann::ordered_json& value);
// A pointer's value as display text when it resolves.
std::optional<std::string> json_display_at(const nlohmann::ordered_json& object, std::string_view pointer);
// An integer that fits 64 bits at the pointer; absent for any other value.
std::optional<std::int64_t> json_integer_at(const nlohmann::ordered_json& object, std::string_view pointer);
// Sorted "key=value" lines of a non-empty object, else of the fallback pairs; "<none>" without pairs.
std::string map_text(const nlohmann::ordered_json* map_value, const TextPairs& fallback = {});
// The names of the array's elements, one a line; "<none>" without any.
std::string name_list_text(const nlohmann::ordered_json& object, std::string_view pointer);
// "/status/<field>" as display text; "0" when missing.
std::string status_count_text(const nlohmann::ordered_json& object, std::string_view field);
// "restartPolicy" -> "Restart Policy", "podIP" -> "Pod IP", "URLPath" -> "URL Path".
std::string prettify_key(std::string_view key);
// Lines split at "\n" (one "\r" before it dropped), no last empty line for a trailing "\n".
std::vector<std::string> split_value_lines(std::string_view value);
// Count of Unicode scalar values (a malformed byte counts as one).
std::size_t char_count(std::string_view text);

// Generic JSON: one member as a field or a heading with nested lines.
void describe_json_entry(DescribeLines& lines, unsigned level, std::string_view key, const nlohmann::ordered_json& value);
void describe_json_value(DescribeLines& lines, unsigned level, const nlohmann::ordered_json& value);
// Name, Namespace, Labels, Annotations, CreationTimestamp.
void describe_metadata_header(DescribeLines& lines, const ResourceRow& row, const nlohmann::ordered_json& object);

}  // namespace kelmo::kube
