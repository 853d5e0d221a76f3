#pragma once
// Server-side tables of any API resource: the meta.k8s.io Table request, the
// reading of its answer (or of a plain list) and the assembler that ends
// every table with the Age column.
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "core/result.h"
#include "core/task.h"
#include "kube/catalog/api_resource.h"
#include "kube/kube_client.h"
#include "kube/resource_row.h"

namespace kelmo::kube {

struct ResourceTableColumn {
    std::string name;
    std::string column_type;  // "string", "integer", "date", ...
    std::string json_path;    // empty for columns read from a server
    std::int32_t priority = 0;
    friend bool operator==(const ResourceTableColumn&, const ResourceTableColumn&) = default;
};

struct ResourceTable {
    std::vector<ResourceTableColumn> columns;
    std::vector<ResourceRow> rows;  // one cell per column, in column order
};

inline constexpr std::string_view kTableAccept = "application/json;as=Table;v=v1;g=meta.k8s.io,application/json";

// "/apis/<group>/<version>[/namespaces/<ns>]/<plural>" ("/api/<version>/..." for core); each
// segment percent-encoded, the namespace only for namespaced types.
std::string table_path(const ApiResourceEntry& entry, const std::optional<std::string>& ns);
ResourceTable parse_table_response(const ApiResourceEntry& entry, const nlohmann::ordered_json& answer);
ResourceTable append_age_column(std::vector<ResourceTableColumn> columns, std::vector<ResourceRow> rows);

// Sends a request and gives the whole body of a successful answer, or the client's error.
using TableSend = std::function<core::Task<Result<std::string>>(KubeRequest)>;
TableSend table_send_over(std::shared_ptr<KubeClient> client);

core::Task<Result<ResourceTable>> fetch_resource_table_with(TableSend send, ApiResourceEntry entry,
                                                            std::optional<std::string> ns);

struct TableFetchDeps {
    // Stands in for the demo cluster's own table of a type (tests); the demo inventory when unset.
    std::function<ResourceTable(const ApiResourceEntry&)> demo_table;
};
// For a context: the demo table when the demo flag is set, else a request over the context's client.
core::Task<Result<ResourceTable>> fetch_resource_table(std::string context, bool demo, ApiResourceEntry entry,
                                                       std::optional<std::string> ns, TableFetchDeps deps = {});

}  // namespace kelmo::kube
