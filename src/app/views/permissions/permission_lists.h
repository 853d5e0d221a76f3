#pragma once
// What the permissions page lists: the subject and role filters, the page's
// default selection, and the entry a list row stands for.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/workspace/kb_state.h"
#include "kube/cluster_snapshot.h"
#include "kube/rbac/rbac_rules.h"

namespace kelmo::app {

class Workspace;

// A to Z lowered; other bytes stay. Not trimmed.
std::string permission_filter_text(std::string_view filter);

std::vector<const kube::rbac::RbacSubject*> subjects_of_kind(const std::vector<const kube::rbac::RbacSubject*>& subjects,
                                                            kube::rbac::SubjectKind kind);
// `filter` is already lowered. While a namespace is set only service accounts
// of that namespace stay; users and groups never go for their namespace.
std::vector<const kube::rbac::RbacSubject*> filter_subjects(const std::vector<kube::rbac::RbacSubject>& subjects,
                                                           const std::optional<std::string>& ns,
                                                           std::string_view filter);
bool role_name_matches(std::string_view filter, const kube::ResourceRow& row);
std::vector<const kube::ResourceRow*> filter_role_rows(const std::vector<kube::ResourceRow>& rows,
                                                      kube::ResourceKind kind, const std::optional<std::string>& ns,
                                                      std::string_view filter);

// The entry of a subject or a role; role kinds other than "ClusterRole" are roles.
PermissionsFocus subject_focus(const kube::rbac::RbacSubject& subject);
PermissionsFocus role_focus(std::string_view kind_text, std::string name, std::optional<std::string> ns);
std::optional<kube::rbac::RbacSubject> focus_subject(const PermissionsFocus& focus);
bool focus_is_role(const PermissionsFocus& focus);

// The first cluster role not named "system:…" in Roles mode; in Subjects mode
// the first subject (in the namespace, when one is set) that is not a system
// one and holds a rule.
std::optional<PermissionsFocus> default_permissions_selection(const kube::ClusterSnapshot& snapshot, bool roles_listing,
                                                              const std::optional<std::string>& ns);
std::optional<PermissionsFocus> default_permissions_selection(const Workspace& ws);
// The stored selection, else the default.
std::optional<PermissionsFocus> effective_permissions_selection(const Workspace& ws);

}  // namespace kelmo::app
