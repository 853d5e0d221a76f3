#pragma once
// The last "Can I" check of the permissions page: the question, the local
// explanation from the snapshot's bindings, and the server's answer.
#include <optional>
#include <string>
#include <variant>

#include "kube/rbac/access_query.h"
#include "kube/rbac/access_review.h"
#include "kube/rbac/rbac_rules.h"

namespace kelmo::app {

struct AccessPending {
    friend bool operator==(const AccessPending&, const AccessPending&) = default;
};
using AccessCheckStatus = std::variant<AccessPending, kube::rbac::AccessAnswered, kube::rbac::AccessFailed>;

// The binding and the role that grant the question locally.
struct AccessExplanation {
    std::string binding;  // "RoleBinding shop/edit" or "ClusterRoleBinding admins"
    std::string role;     // "ClusterRole view"
    friend bool operator==(const AccessExplanation&, const AccessExplanation&) = default;
};

struct AccessCheck {
    AccessCheckStatus status;
    kube::rbac::AccessQuery question;
    std::optional<AccessExplanation> local;
    // A review for this question is on its way.
    bool checking = false;
    // Whose access was asked: none for the current user. The answer is shown
    // only beside that subject.
    std::optional<kube::rbac::RbacSubject> subject;
};

AccessExplanation access_explanation(const kube::rbac::EffectiveRule& rule);

}  // namespace kelmo::app
