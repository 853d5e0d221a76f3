#pragma once
// The text forms of an agent's "kube get": the server-side Table as a plain
// text table, pretty JSON, YAML and name lines.
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "kube/agent_ops/api_discovery.h"

namespace kelmo::kube {

// A Table's rows taken one at a time, as a long answer is read: each row
// keeps only its cells' texts (and namespace), and the columns are chosen
// once the column definitions are known, wherever they stood in the answer.
class TableTextRows {
public:
    explicit TableTextRows(bool namespace_column) : namespace_column_(namespace_column) {}
    void add(const nlohmann::ordered_json& row);
    void clear() { rows_.clear(); }
    std::size_t size() const { return rows_.size(); }
    // Empty when `table` has no columnDefinitions array.
    std::string text(const nlohmann::ordered_json& table, bool wide) const;
    // The table form's text, or the no-objects message.
    std::string reply(const nlohmann::ordered_json& table, const ApiResourceInfo& type,
                      const std::optional<std::string>& effective_namespace, bool wide) const;

private:
    struct Row {
        std::string ns;
        std::vector<std::string> cells;  // none when the row has no cells array
    };
    bool namespace_column_;
    std::vector<Row> rows_;
};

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
