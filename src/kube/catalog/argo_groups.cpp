/*
 * Makes one page group from a key and its applications, sorted by name. The key's kind decides
 * where the parent application comes from: the key itself, the manager map or the applications; a
 * project group has none.
 */
#include "kube/catalog/argo_groups.h"

#include <algorithm>

namespace kelmo::kube {

ArgoAppGroup make_argo_group(ArgoGroupKey key, std::vector<ArgoAppSummary> apps, const AppsetManagers& appset_managers) {
    std::stable_sort(apps.begin(), apps.end(), [](const ArgoAppSummary& a, const ArgoAppSummary& b) { return a.name < b.name; });
    ArgoAppGroup group;
    switch (key.kind) {
        case ArgoGroupKey::Kind::ParentApp:
            group.parent_app = key.key;
            break;
        case ArgoGroupKey::Kind::ApplicationSet:
            if (auto it = appset_managers.find(key.key); it != appset_managers.end()) {
                group.parent_app = it->second;
            } else {
                // Without a known manager, the first application in name order that has a parent
                // decides, hence the sort beforehand.
                auto with_parent = std::find_if(apps.begin(), apps.end(), [](const ArgoAppSummary& a) { return a.parent.has_value(); });
                if (with_parent != apps.end()) group.parent_app = with_parent->parent;
            }
            break;
        case ArgoGroupKey::Kind::Project:
            break;
    }
    group.key = std::move(key);
    group.apps = std::move(apps);
    return group;
}

}  // namespace kelmo::kube
