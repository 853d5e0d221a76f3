#pragma once
// The agent's "kube apply": the manifest read as YAML or JSON documents, one
// server-side apply per object (field manager "kelmo", force), and a word for
// what happened to each.
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/task.h"
#include "kube/agent_ops/agent_get.h"
#include "kube/agent_ops/op_error.h"

namespace kelmo::kube {

class KubeClient;

OpResult<std::vector<nlohmann::ordered_json>> parse_manifest(std::string_view text);
// "Deployment/web in prod"; empty for a manifest parse_manifest refuses.
std::vector<std::string> manifest_object_labels(std::string_view text);

// Named apart from kube/actions' ApplyOutcome: two types of one name in one
// namespace make every template over them (a task's state) two definitions
// under one name, and the program then runs whichever the linker kept.
struct AgentApplyOutcome {
    OpResult<OpReply> reply = plain_error("not applied");
    // On a failure, the lines of the objects applied before it.
    std::string applied_lines;
};

core::Task<AgentApplyOutcome> agent_apply(std::shared_ptr<KubeClient> client, std::string context, std::string manifest,
                                     std::string ns, bool dry_run);

}  // namespace kelmo::kube
