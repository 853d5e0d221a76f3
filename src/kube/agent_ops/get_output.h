#pragma once
// The text forms of an agent's "kube get": the server-side Table as a plain
// text table, pretty JSON, YAML and name lines.
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "kube/agent_ops/api_discovery.h"

namespace kelmo::kube {

// Empty when the JSON has no columnDefinitions array.
std::string table_to_text(const nlohmann::ordered_json& table, bool wide, bool namespace_column);
// Empty when the value can't be written as YAML.
std::string object_yaml(const nlohmann::ordered_json& value);
// Two spaces a level, non-ASCII text as UTF-8, a final line end.
std::string pretty_json(const nlohmann::ordered_json& value);
// "pod/web-1\n" per object with a string metadata.name.
// A list value holds its objects in "items".
std::string name_lines(const nlohmann::ordered_json& value, const ApiResourceInfo& type, bool is_list);

// The table form's text, or the no-objects message.
std::string table_reply(const nlohmann::ordered_json& table, const ApiResourceInfo& type,
                        const std::optional<std::string>& effective_namespace, bool wide);

}  // namespace kelmo::kube
