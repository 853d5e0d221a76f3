#pragma once
// What the permissions page derives from the snapshot's RBAC objects (the
// subjects, a subject's rules, the default selection), kept in the window's
// extras while the snapshot stays the one it was derived from: the page draws
// every frame, and over thousands of bindings the derivation is the frame.
#include <optional>
#include <vector>

#include "app/views/permissions/permission_lists.h"
#include "app/workspace/workspace.h"

namespace kelmo::app {

const std::vector<kube::rbac::RbacSubject>& cached_subjects(Workspace& ws);
const std::vector<kube::rbac::EffectiveRule>& cached_rules_for(Workspace& ws, const kube::rbac::RbacSubject& subject);
// effective_permissions_selection, with the default taken from the cache.
std::optional<PermissionsFocus> cached_permissions_selection(Workspace& ws);

}  // namespace kelmo::app
