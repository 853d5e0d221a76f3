/*
 * Turns API answers into the texts the agent prints: tables, a "No ..." line for empty results,
 * YAML, JSON and name lines. Table rows are collected first through TableTextRows::add, and the
 * column definitions are needed only when text() picks the visible columns and renders.
 * table_to_text and table_reply run a complete table through that same class.
 */
#include "kube/agent_ops/get_output.h"

#include "core/whitespace.h"
#include "core/yaml.h"
#include "kube/agent_ops/text_table.h"
#include "kube/agent_ops/type_paths.h"
#include "kube/catalog/resource_table.h"
#include "kube/field_readers.h"

namespace kelmo::kube {

using Json = nlohmann::ordered_json;

namespace {

std::string upper_ascii(std::string text) {
    for (auto& c : text)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return text;
}

}  // namespace

void TableTextRows::add(const Json& row) {
    // Every cell is kept: the columns shown are chosen once the definitions are known.
    std::vector<std::size_t> every;
    if (row.is_object())
        if (auto cells = row.find("cells"); cells != row.end() && cells->is_array())
            for (std::size_t i = 0; i < cells->size(); ++i) every.push_back(i);
    Row kept;
    // With the namespace column on, the namespace comes as the first cell. It is split off below
    // so that cell i lines up with column definition i.
    kept.cells = table_row_cells(row, namespace_column_, every);
    if (namespace_column_) {
        kept.ns = std::move(kept.cells.front());
        kept.cells.erase(kept.cells.begin());
    }
    rows_.push_back(std::move(kept));
}

std::string TableTextRows::text(const Json& table, bool wide) const {
    if (!table.is_object()) return {};
    auto defs = table.find("columnDefinitions");
    if (defs == table.end() || !defs->is_array()) return {};
    std::vector<std::size_t> visible;
    TextRow titles;
    if (namespace_column_) titles.push_back("NAMESPACE");
    for (std::size_t i = 0; i < defs->size(); ++i) {
        const ResourceTableColumn column = column_definition_fields((*defs)[i]);
        // Columns with a priority other than 0 appear only in the wide form: priorities 0, 1, 0
        // leave columns 0 and 2 visible otherwise.
        if (!wide && column_definition_priority((*defs)[i]) != 0) continue;
        visible.push_back(i);
        titles.push_back(upper_ascii(column.name));
    }
    std::vector<TextRow> rows;
    rows.reserve(rows_.size());
    for (const auto& row : rows_) {
        TextRow cells;
        cells.reserve(visible.size() + 1);
        if (namespace_column_) cells.push_back(row.ns);
        for (auto p : visible) cells.push_back(p < row.cells.size() ? row.cells[p] : std::string("<none>"));
        rows.push_back(std::move(cells));
    }
    return render_text_table(titles, rows);
}

std::string TableTextRows::reply(const Json& table, const ApiResourceInfo& type, const std::optional<std::string>& ns,
                                 bool wide) const {
    // The qualified name is needed because the local `text` hides the member function from its own
    // declaration onward.
    std::string text = TableTextRows::text(table, wide);
    if (rows_.empty() || core::trim_whitespace(text).empty()) {
        // The namespace is named only for namespaced types; for nodes the answer is "No nodes
        // found." even when one was given.
        if (ns && type.namespaced) return "No " + type.plural + " in namespace " + *ns + ".\n";
        return "No " + type.plural + " found.\n";
    }
    return text;
}

namespace {

TableTextRows rows_of(const Json& table, bool namespace_column) {
    TableTextRows rows(namespace_column);
    if (table.is_object())
        if (auto list = table.find("rows"); list != table.end() && list->is_array())
            for (const auto& row : *list) rows.add(row);
    return rows;
}

}  // namespace

std::string table_to_text(const Json& table, bool wide, bool namespace_column) {
    return rows_of(table, namespace_column).text(table, wide);
}

std::string table_reply(const Json& table, const ApiResourceInfo& type, const std::optional<std::string>& ns,
                        bool wide) {
    // The namespace column is added only when a namespaced type is listed without a namespace.
    return rows_of(table, !ns && type.namespaced).reply(table, type, ns, wide);
}

// A value that cannot be written as YAML gives an empty string instead of an exception.
std::string object_yaml(const Json& value) {
    try {
        return core::to_yaml(value);
    } catch (const std::exception&) {
        return {};
    }
}

// Invalid UTF-8 is replaced with U+FFFD; with the default handler dump() would throw on it.
std::string pretty_json(const Json& value) {
    return value.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
}

// Writes one line per object and skips those without a name. A value said to be a list but lacking
// an `items` array is treated as a single object.
std::string name_lines(const Json& value, const ApiResourceInfo& type, bool is_list) {
    std::string out;
    const auto one = [&](const Json& o) {
        if (auto name = metadata_str(o, "name")) out += type_display_name(type) + "/" + *name + "\n";
    };
    if (is_list && value.is_object() && value.contains("items") && value["items"].is_array()) {
        for (const auto& item : value["items"]) one(item);
    } else {
        one(value);
    }
    return out;
}

}  // namespace kelmo::kube
