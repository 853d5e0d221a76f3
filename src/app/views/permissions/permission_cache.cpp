/*
 * Keeps what the permissions page derives from the snapshot, so that a redraw costs a lookup
 * instead of a new derivation. Each accessor first goes through fresh_cache, which compares a
 * stamp of the workspace's snapshot with the stored one and empties everything on a difference.
 * Missing entries are then filled on demand. References handed out last until a later call finds a
 * changed stamp, so callers should not hold them across a snapshot change.
 */
#include "app/views/permissions/permission_cache.h"

#include <array>
#include <map>
#include <tuple>
#include <utility>

namespace kelmo::app {

namespace rbac = kube::rbac;
using kube::ResourceKind;

namespace {

// The snapshot's load counter and the RBAC lists it holds: a snapshot put in
// place without a load (tests, demo edits) gives other lists, so other stamps.
struct SnapshotStamp {
    std::uint64_t counter = 0;
    // Addresses are only compared, never followed. Editing a row in place changes neither address
    // nor size, so such an edit shows up only if the counter moves too.
    std::array<std::pair<const void*, std::size_t>, 5> lists{};
    friend bool operator==(const SnapshotStamp&, const SnapshotStamp&) = default;
};

SnapshotStamp stamp_of(const Workspace& ws) {
    SnapshotStamp s;
    s.counter = ws.snapshot_counter;
    const ResourceKind kinds[5] = {ResourceKind::RoleBindings, ResourceKind::ClusterRoleBindings, ResourceKind::Roles,
                                   ResourceKind::ClusterRoles, ResourceKind::ServiceAccounts};
    // Each kind has a fixed slot, and an absent list leaves its slot at null and 0, so a list
    // appearing or vanishing changes the stamp.
    for (std::size_t i = 0; i < 5; ++i) {
        const auto it = ws.snapshot.lists.find(kinds[i]);
        if (it != ws.snapshot.lists.end()) s.lists[i] = {it->second.data(), it->second.size()};
    }
    return s;
}

struct PermissionCache {
    // Unset until first use, which differs from every real stamp and so forces the first fill.
    std::optional<SnapshotStamp> stamp;
    std::optional<std::vector<rbac::RbacSubject>> subjects;
    // Adding to a std::map does not move its other entries, so rules already handed out survive
    // lookups of further subjects.
    std::map<rbac::RbacSubject, std::vector<rbac::EffectiveRule>> rules;
    // (roles listing, namespace) → the default selection.
    std::map<std::pair<bool, std::optional<std::string>>, std::optional<PermissionsFocus>> defaults;
    std::map<std::pair<bool, std::optional<std::string>>, float> list_content;
    std::map<std::tuple<bool, std::optional<std::string>, int>, std::shared_ptr<const ui::SiblingNames>> siblings;
};

PermissionCache& fresh_cache(Workspace& ws) {
    PermissionCache& c = ws.extras.get<PermissionCache>();
    const SnapshotStamp now = stamp_of(ws);
    // Everything is replaced together with the stamp, so no entry can outlive the snapshot it came
    // from.
    if (c.stamp != now) c = PermissionCache{now, std::nullopt, {}, {}, {}, {}};
    return c;
}

}  // namespace

const std::vector<rbac::RbacSubject>& cached_subjects(Workspace& ws) {
    PermissionCache& c = fresh_cache(ws);
    if (!c.subjects) c.subjects = rbac::all_subjects(ws.snapshot);
    return *c.subjects;
}

const std::vector<rbac::EffectiveRule>& cached_rules_for(Workspace& ws, const rbac::RbacSubject& subject) {
    PermissionCache& c = fresh_cache(ws);
    auto it = c.rules.find(subject);
    // An empty result is stored as well, so a subject without rules is derived only once.
    if (it == c.rules.end()) it = c.rules.emplace(subject, rbac::rules_for_subject(ws.snapshot, subject)).first;
    return it->second;
}

std::optional<PermissionsFocus> cached_permissions_selection(Workspace& ws) {
    // An explicit selection bypasses the cache; only the default is stored, including the outcome
    // that there is none.
    if (ws.kb.permissions_focus) return ws.kb.permissions_focus;
    PermissionCache& c = fresh_cache(ws);
    auto key = std::make_pair(ws.kb.roles_listing, ws.namespace_selection);
    auto it = c.defaults.find(key);
    if (it == c.defaults.end()) it = c.defaults.emplace(std::move(key), default_permissions_selection(ws)).first;
    return it->second;
}

float cached_list_content(Workspace& ws, const std::function<float()>& measure) {
    PermissionCache& c = fresh_cache(ws);
    auto key = std::make_pair(ws.kb.roles_listing, ws.namespace_selection);
    auto it = c.list_content.find(key);
    // measure runs only on a miss, so its result may depend on nothing that the key or the stamp
    // leaves out.
    if (it == c.list_content.end()) it = c.list_content.emplace(std::move(key), measure()).first;
    return it->second;
}

std::shared_ptr<const ui::SiblingNames> cached_list_siblings(Workspace& ws, int group, const ListNames& names) {
    PermissionCache& c = fresh_cache(ws);
    auto key = std::make_tuple(ws.kb.roles_listing, ws.namespace_selection, group);
    auto it = c.siblings.find(key);
    if (it == c.siblings.end())
        it = c.siblings.emplace(std::move(key), std::make_shared<const ui::SiblingNames>(names())).first;
    // Shared ownership lets a caller keep the names even after the cache has been emptied.
    return it->second;
}

}  // namespace kelmo::app
