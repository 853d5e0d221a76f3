#pragma once
// Rolling a Helm release back to a stored revision without the helm program:
// a new "pending-rollback" revision, the target manifest applied by merge
// patches, the current revision's leftovers removed (unless kept), then the
// statuses settled. Releases with rollback hooks are handed back for helm.
#include <cstdint>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <variant>
#include <vector>

#include "core/result.h"
#include "core/task.h"

namespace kelmo::kube {

class KubeClient;

struct ReleaseActionOutcome {
    std::string message;
    std::vector<std::string> kept;  // "PersistentVolumeClaim data-web"
    std::size_t applied = 0;
    std::size_t deleted = 0;
    bool via_helm = false;
};

// The release has hooks of this action: nothing was changed.
struct NeedsHelm {
    std::string text;  // "web has pre-rollback hooks"
};
using ReleaseActionResult = std::variant<ReleaseActionOutcome, NeedsHelm, Error>;

// The name of the revision Secret the server created: its reply's, else the
// one we sent (a reply of another shape never throws).
std::string created_secret_name(const nlohmann::ordered_json& reply, std::string sent);

core::Task<ReleaseActionResult> rollback_release_with(std::shared_ptr<KubeClient> client, std::string ns,
                                                      std::string release, std::int64_t revision);
core::Task<ReleaseActionResult> rollback_release(std::string context, std::string ns, std::string release,
                                                 std::int64_t revision);

}  // namespace kelmo::kube
