#pragma once
// Loading the revision history of the selected Helm release: made up on the
// demo cluster, listed from its storage Secrets elsewhere, and applied only
// while no newer load was started.
#include <cstdint>
#include <string>
#include <vector>

#include "app/workspace/workspace.h"
#include "core/result.h"
#include "kube/helm_revision.h"

namespace kelmo::app {

// "+3" and "3" are 3; empty, non-numeric or overflowing text gives 1.
std::int64_t helm_revision_count(std::string_view cell);
// Starts a load when the held history belongs to another release row.
void sync_helm_history(Workspace& ws, const kube::ResourceRow& row, WorkspaceCx& cx);
void apply_helm_history(Workspace& ws, WorkspaceCx& cx, std::uint64_t generation,
                        Result<std::vector<kube::HelmRevision>> result);

}  // namespace kelmo::app
