/*
 * Formats one effective RBAC rule as two display strings, naming the binding and the role behind a
 * grant.
 */
#include "app/workspace/access_check.h"

namespace kelmo::app {

AccessExplanation access_explanation(const kube::rbac::EffectiveRule& rule) {
    // Guards the dereference below: a role binding without a namespace takes the other branch and
    // reads "RoleBinding edit", with no slash.
    const bool namespaced = rule.binding_kind == kube::ResourceKind::RoleBindings && rule.binding_namespace;
    AccessExplanation e;
    e.binding = namespaced ? "RoleBinding " + *rule.binding_namespace + "/" + rule.binding
                           : std::string(rule.binding_kind == kube::ResourceKind::RoleBindings ? "RoleBinding "
                                                                                                 : "ClusterRoleBinding ") +
                                 rule.binding;
    e.role = rule.role_kind + " " + rule.role;
    return e;
}

}  // namespace kelmo::app
