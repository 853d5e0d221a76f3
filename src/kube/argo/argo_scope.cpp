/*
 * Decides which rows belong to a namespace outside the table view and tests a single row against
 * filter text. A row belongs by its own namespace or, for an Argo CD application, by the
 * destination namespace in its object.
 */
#include "kube/argo/argo_scope.h"

#include "kube/filter/resource_filter.h"

namespace kelmo::kube {

namespace {

bool unscoped_kind(ResourceKind kind) {
    switch (static_cast<std::uint8_t>(kind)) {
        case 1: case 2: case 19: case 20: case 23: case 25: case 27:
        case 29: case 30: case 32: case 33: case 34: case 35:
            return true;
        default:
            return false;
    }
}

bool deploys_to(const ResourceRow& row, const std::string& ns) {
    if (row.kind != ResourceKind::ArgoApps) return false;
    // Walks one key deeper per step; a missing key or a non-object on the way ends in false rather
    // than an exception.
    const nlohmann::ordered_json* at = &row.object.get();
    for (const char* key : {"spec", "destination", "namespace"}) {
        if (!at->is_object()) return false;
        auto it = at->find(key);
        if (it == at->end()) return false;
        at = &*it;
    }
    return at->is_string() && at->get_ref<const std::string&>() == ns;
}

}  // namespace

std::size_t count_rows_in_namespace(const ClusterSnapshot& snapshot, ResourceKind kind,
                                    const std::optional<std::string>& ns) {
    if (kind == ResourceKind::Overview) return 0;
    const auto& rows = snapshot.rows(kind);
    // Without a namespace there is nothing to scope by, so the full size is the answer.
    if (!ns || unscoped_kind(kind)) return rows.size();
    std::size_t n = 0;
    // One test with || per row, so an application that lives in and deploys to the same namespace
    // counts once.
    for (const auto& row : rows)
        if (row.ns == ns || deploys_to(row, *ns)) ++n;
    return n;
}

bool row_passes_filter_text(const ResourceRow& row, std::string_view filter_text, const std::optional<std::string>& ns) {
    return ResourceFilter::parse(filter_text).matches(row, ns);
}

}  // namespace kelmo::kube
