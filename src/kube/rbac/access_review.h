#pragma once
// Asks the API server itself whether a question is allowed: a
// SelfSubjectAccessReview for the current user, a SubjectAccessReview for a
// chosen subject.
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <variant>

#include "core/task.h"
#include "kube/rbac/access_query.h"
#include "kube/rbac/rbac_rules.h"

namespace kelmo::kube {
class KubeClient;
}

namespace kelmo::kube::rbac {

struct AccessAnswered {
    bool allowed = false;
    std::string reason;
    friend bool operator==(const AccessAnswered&, const AccessAnswered&) = default;
};
struct AccessFailed {
    std::string message;
    friend bool operator==(const AccessFailed&, const AccessFailed&) = default;
};
using AccessReviewOutcome = std::variant<AccessAnswered, AccessFailed>;

// The review object sent for a question and an optional subject.
nlohmann::ordered_json access_review_body(const AccessQuery& query, const std::optional<RbacSubject>& subject);
// The collection path the body is created in.
std::string access_review_path(const std::optional<RbacSubject>& subject);
// status.allowed and status.reason of a reply; no status reads as not allowed.
AccessAnswered access_review_answer(const nlohmann::ordered_json& reply);

core::Task<AccessReviewOutcome> review_access_with(std::shared_ptr<KubeClient> client, AccessQuery query,
                                                   std::optional<RbacSubject> subject);
// Connects to the context's ordinary client first.
core::Task<AccessReviewOutcome> review_access(std::string context, AccessQuery query,
                                              std::optional<RbacSubject> subject);

}  // namespace kelmo::kube::rbac
