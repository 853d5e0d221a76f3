#pragma once
// What the permissions page derives from the snapshot's RBAC objects (the
// subjects, a subject's rules, the default selection), kept in the window's
// extras while the snapshot stays the one it was derived from: the page draws
// every frame, and over thousands of bindings the derivation is the frame.
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "app/views/permissions/permission_lists.h"
#include "app/workspace/workspace.h"
#include "ui/identifier.h"

namespace kelmo::app {

const std::vector<kube::rbac::RbacSubject>& cached_subjects(Workspace& ws);
const std::vector<kube::rbac::EffectiveRule>& cached_rules_for(Workspace& ws, const kube::rbac::RbacSubject& subject);
// effective_permissions_selection, with the default taken from the cache.
std::optional<PermissionsFocus> cached_permissions_selection(Workspace& ws);
// For the list of the current mode and namespace, whatever the filter (the
// list keeps its width and its names their cuts while the user types): its
// widest row, and the names of its group `group` as siblings.
float cached_list_content(Workspace& ws, const std::function<float()>& measure);
using ListNames = std::function<std::vector<std::string_view>()>;
std::shared_ptr<const ui::SiblingNames> cached_list_siblings(Workspace& ws, int group, const ListNames& names);

}  // namespace kelmo::app
