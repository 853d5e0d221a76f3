#include "app/workspace/access_check.h"

#include "app/workspace/kb_state.h"

namespace kelmo::app {

using kube::rbac::RbacSubject;
using kube::rbac::SubjectKind;

AccessExplanation access_explanation(const kube::rbac::EffectiveRule& rule) {
    const bool namespaced = rule.binding_kind == kube::ResourceKind::RoleBindings && rule.binding_namespace;
    AccessExplanation e;
    e.binding = namespaced ? "RoleBinding " + *rule.binding_namespace + "/" + rule.binding
                           : std::string(rule.binding_kind == kube::ResourceKind::RoleBindings ? "RoleBinding "
                                                                                                 : "ClusterRoleBinding ") +
                                 rule.binding;
    e.role = rule.role_kind + " " + rule.role;
    return e;
}

AccessSubjectChoice access_subject_for(const std::optional<PermissionsFocus>& focus) {
    if (!focus) return {};
    using K = PermissionsFocus::Kind;
    switch (focus->kind) {
        case K::You:
            return {};
        case K::ServiceAccount:
            return {true, RbacSubject{SubjectKind::ServiceAccount, focus->name, focus->ns}};
        case K::User:
            return {true, RbacSubject{SubjectKind::User, focus->name, std::nullopt}};
        case K::Group:
            return {true, RbacSubject{SubjectKind::Group, focus->name, std::nullopt}};
        case K::Role:
        case K::ClusterRole:
            return {false, std::nullopt};
    }
    return {};
}

}  // namespace kelmo::app
