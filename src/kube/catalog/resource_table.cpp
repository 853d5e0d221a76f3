/*
 * Fetches the table of one resource type and turns it into columns and rows. The request goes out
 * through a send function, and the body that comes back is parsed as JSON and read as a Table, or
 * as a plain list if the server gave that instead. Columns and cells are picked by the same
 * indices, so they stay aligned, and the Age column is added last. The demo path returns before
 * any client is looked up.
 */
#include "kube/catalog/resource_table.h"

#include <array>

#include "core/json_reader.h"
#include "kube/demo/demo_resource_tables.h"
#include "kube/catalog/cell_values.h"
#include "kube/catalog/object_rows.h"
#include "kube/field_readers.h"
#include "kube/client_cache.h"

namespace kelmo::kube {
namespace {

using Json = nlohmann::ordered_json;

// The resource view shows these itself.
bool shown_by_view(std::string_view name) {
    // Leaving out the server's own Age also keeps append_age_column from giving the table a second
    // one.
    return name == "Name" || name == "Namespace" || name == "Age" || name == "Created At";
}

const Json* array_member(const Json& v, const char* key) {
    if (!v.is_object()) return nullptr;
    auto it = v.find(key);
    return it != v.end() && it->is_array() ? &*it : nullptr;
}

// The client is taken by value so that the coroutine's frame keeps it alive while the request is
// suspended. An HTTP error still arrives as an ok answer, hence the separate check of the status.
core::Task<Result<std::string>> send_over(std::shared_ptr<KubeClient> client, KubeRequest request) {
    auto t = client->send(std::move(request));
    auto answer = co_await std::move(t);
    if (!answer.ok()) co_return std::move(answer).error();
    if (answer->status < 200 || answer->status >= 300) co_return Error(status_error_text(answer->status, answer->body));
    co_return std::move(answer->body);
}

}  // namespace

std::string table_path(const ApiResourceEntry& entry, const std::optional<std::string>& ns) {
    std::string path = entry.group.empty() ? "/api/" + path_segment(entry.version)
                                           : "/apis/" + path_segment(entry.group) + "/" + path_segment(entry.version);
    // For "apps", "v1", "deployments" and namespace "prod" this gives
    // "/apis/apps/v1/namespaces/prod/deployments". Without a namespace the path lists across all
    // of them.
    if (ns && entry.namespaced) path += "/namespaces/" + path_segment(*ns);
    return path + "/" + path_segment(entry.plural);
}

// Rows must come with one cell for each column passed in; the age text is pushed at the end and
// would otherwise land under the wrong heading.
ResourceTable append_age_column(std::vector<ResourceTableColumn> columns, std::vector<ResourceRow> rows) {
    columns.push_back({"Age", "date", ".metadata.creationTimestamp", 0});
    for (auto& row : rows) row.cells.push_back(row.age);
    return {std::move(columns), std::move(rows)};
}

ResourceTable parse_table_response(const ApiResourceEntry& entry, const Json& answer) {
    std::vector<ResourceTableColumn> columns;
    std::vector<ResourceRow> rows;
    const bool is_table = answer.is_object() && answer.contains("kind") && answer["kind"].is_string() &&
                          answer["kind"].get_ref<const std::string&>() == "Table";
    if (is_table) {
        // Server indices of the columns kept. With Name, Ready, Status, Age it holds 1 and 2, so
        // the cells "web", "1/1", "Running", "5d" become "1/1", "Running".
        std::vector<std::size_t> kept;
        if (const auto* defs = array_member(answer, "columnDefinitions")) {
            for (std::size_t i = 0; i < defs->size(); ++i) {
                auto c = column_definition_fields((*defs)[i]);
                if (shown_by_view(c.name)) continue;
                kept.push_back(i);
                columns.push_back(std::move(c));
            }
        }
        if (const auto* items = array_member(answer, "rows")) {
            for (const auto& r : *items) {
                if (!r.is_object() || !r.contains("object")) continue;
                const auto* cells = array_member(r, "cells");
                std::vector<std::string> texts;
                texts.reserve(kept.size());
                // A row with too few cells is filled with the missing marker, never shortened.
                for (auto i : kept)
                    texts.push_back(cells && i < cells->size() ? table_cell_text((*cells)[i]) : std::string(kMissing));
                rows.push_back(resource_row_from_object(entry, r["object"], std::move(texts)));
            }
        }
    } else if (const auto* items = array_member(answer, "items")) {
        // A plain list defines no columns, so its rows end up with the age cell alone.
        for (const auto& item : *items) rows.push_back(resource_row_from_object(entry, item, {}));
    }
    return append_age_column(std::move(columns), std::move(rows));
}

TableSend table_send_over(std::shared_ptr<KubeClient> client) {
    // Each call copies the shared pointer, so a request under way outlives this function object.
    return [client = std::move(client)](KubeRequest request) { return send_over(client, std::move(request)); };
}

core::Task<Result<ResourceTable>> fetch_resource_table_with(TableSend send, ApiResourceEntry entry,
                                                            std::optional<std::string> ns) {
    KubeRequest request;
    request.method = "GET";
    // Asks the server to embed the full object in each row; by default it sends only metadata,
    // which would leave status and conditions unread.
    request.path = table_path(entry, ns) + "?includeObject=Object";
    request.accept = std::string(kTableAccept);
    auto sending = send(std::move(request));
    auto body = co_await std::move(sending);
    if (!body.ok()) co_return Error("could not list " + resource_name(entry)).with_cause(body.error().chain());
    auto answer = core::read_json<Json>(*body);
    if (!answer.ok()) co_return Error("unexpected response").with_cause(answer.error().chain());
    co_return parse_table_response(entry, *answer);
}

core::Task<Result<ResourceTable>> fetch_resource_table(std::string context, bool demo, ApiResourceEntry entry,
                                                       std::optional<std::string> ns, TableFetchDeps deps) {
    if (demo) {
        // The demo cluster answers from its own inventory unless a caller stands in for it.
        if (deps.demo_table) co_return deps.demo_table(entry);
        co_return demo::demo_resource_table(entry);
    }
    auto connect = client_for_context(std::move(context));
    auto clients = co_await std::move(connect);
    if (!clients.ok()) co_return std::move(clients).error();
    auto fetch = fetch_resource_table_with(table_send_over(clients->client), std::move(entry), std::move(ns));
    // Awaited here, not handed on, so that clients stays alive in this frame until the fetch ends.
    co_return co_await std::move(fetch);
}

}  // namespace kelmo::kube
