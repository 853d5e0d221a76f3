#pragma once
// Uninstalling a Helm release without the helm program: the newest revision
// marked "uninstalling", its objects deleted in kind order (those kept by
// policy left), then every stored revision. Delete hooks are handed to helm.
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/task.h"
#include "kube/helm_ops/manifest_objects.h"
#include "kube/helm_ops/release_rollback.h"

namespace kelmo::kube {

class KubeClient;

// Services before workloads before config; kinds not listed go last.
std::size_t uninstall_kind_position(std::string_view kind);
// Stable: objects of one position keep their manifest order.
void order_for_uninstall(std::vector<ManifestObject>& objects);

core::Task<ReleaseActionResult> uninstall_release_with(std::shared_ptr<KubeClient> client, std::string ns,
                                                       std::string release);
core::Task<ReleaseActionResult> uninstall_release(std::string context, std::string ns, std::string release);

}  // namespace kelmo::kube
