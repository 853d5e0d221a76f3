#pragma once
// The stored revisions of one Helm release, read from and written back to
// their storage Secrets without the helm program.
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"
#include "core/task.h"
#include "kube/helm_revision.h"

namespace kelmo::kube {

class KubeClient;

struct StoredRevision {
    nlohmann::ordered_json secret;  // as listed: its name and resourceVersion guard later writes
    HelmRevision revision;
};

// "owner=helm,name=web".
std::string release_label_selector(std::string_view release);
// The release's revisions among listed Secrets, newest first (stable for equal
// versions); Secrets of another type, another release or an unreadable payload are skipped.
std::vector<StoredRevision> release_revisions_from_secrets(std::vector<nlohmann::ordered_json> secrets,
                                                           std::string_view release);
core::Task<Result<std::vector<StoredRevision>>> list_release_revisions(std::shared_ptr<KubeClient> client,
                                                                      std::string ns, std::string release);
// The replacement Secret of `record`, stamped "modifiedAt" and guarded by the
// stored Secret's resourceVersion.
Result<nlohmann::ordered_json> release_record_replacement(const nlohmann::ordered_json& stored,
                                                          const nlohmann::ordered_json& record,
                                                          std::int64_t unix_seconds);
// A replace refused (a newer writer, say) fails "updating release record <secret>".
core::Task<Status> update_release_record(std::shared_ptr<KubeClient> client, std::string ns,
                                         nlohmann::ordered_json stored, nlohmann::ordered_json record);

}  // namespace kelmo::kube
