#pragma once
// The namespace scope outside the table: an Argo CD application also counts
// in the namespace it deploys to.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "kube/cluster_snapshot.h"

namespace kelmo::kube {

// Rows of `kind` in the scope; kinds the namespace does not scope count whole.
std::size_t count_rows_in_namespace(const ClusterSnapshot& snapshot, ResourceKind kind,
                                    const std::optional<std::string>& ns);
// Parses the filter text each call.
bool row_passes_filter_text(const ResourceRow& row, std::string_view filter_text, const std::optional<std::string>& ns);

}  // namespace kelmo::kube
