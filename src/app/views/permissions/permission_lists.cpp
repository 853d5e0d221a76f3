/*
 * Decides which subjects and roles the permissions page lists and which entry is selected when the
 * user has chosen none. The filters return pointers into the caller's vectors, in the same order,
 * so those vectors must outlive the result and stay unmodified. Subjects and roles convert to a
 * PermissionsFocus, and focus_subject turns a subject's focus back again. The default selection
 * walks the snapshot directly and ignores the text filter.
 */
#include "app/views/permissions/permission_lists.h"

#include "app/workspace/workspace.h"

namespace kelmo::app {

namespace rbac = kube::rbac;
using kube::ResourceKind;
using rbac::RbacSubject;
using rbac::SubjectKind;

namespace {

// Only the text is lowered here. A filter still holding capitals, such as "Admin", matches
// nothing, so callers pass it through permission_filter_text first.
bool contains_lowered(std::string_view text, std::string_view filter) {
    return filter.empty() || permission_filter_text(text).find(filter) != std::string::npos;
}

bool starts_with_system(std::string_view name) { return name.starts_with("system:"); }

}  // namespace

std::string permission_filter_text(std::string_view filter) {
    std::string out(filter);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

std::vector<const RbacSubject*> subjects_of_kind(const std::vector<const RbacSubject*>& subjects, SubjectKind kind) {
    std::vector<const RbacSubject*> out;
    for (const RbacSubject* s : subjects)
        if (s->kind == kind) out.push_back(s);
    return out;
}

std::vector<const RbacSubject*> filter_subjects(const std::vector<RbacSubject>& subjects,
                                                const std::optional<std::string>& ns, std::string_view filter) {
    std::vector<const RbacSubject*> out;
    for (const RbacSubject& s : subjects) {
        const bool account = s.kind == SubjectKind::ServiceAccount;
        // An account without a namespace differs from any set one, so it is dropped too.
        if (ns && account && s.ns != ns) continue;
        // Accounts are matched on "namespace/name", so with the account builder in shop both
        // "shop/" and "p/bu" find it. Users and groups match on the name alone.
        const std::string label = account && s.ns ? *s.ns + "/" + s.name : s.name;
        if (contains_lowered(label, filter)) out.push_back(&s);
    }
    return out;
}

bool role_name_matches(std::string_view filter, const kube::ResourceRow& row) { return contains_lowered(row.name, filter); }

std::vector<const kube::ResourceRow*> filter_role_rows(const std::vector<kube::ResourceRow>& rows, ResourceKind kind,
                                                      const std::optional<std::string>& ns, std::string_view filter) {
    std::vector<const kube::ResourceRow*> out;
    for (const auto& row : rows) {
        // Cluster roles have no namespace, so the namespace test is skipped for them; otherwise
        // choosing one would empty their list.
        if (kind != ResourceKind::ClusterRoles && ns && row.ns != ns) continue;
        if (role_name_matches(filter, row)) out.push_back(&row);
    }
    return out;
}

// Users and groups lose any namespace here, so the focus depends on their name alone.
PermissionsFocus subject_focus(const RbacSubject& subject) {
    using K = PermissionsFocus::Kind;
    switch (subject.kind) {
        case SubjectKind::ServiceAccount: return {K::ServiceAccount, subject.ns, subject.name};
        case SubjectKind::User: return {K::User, std::nullopt, subject.name};
        case SubjectKind::Group: break;
    }
    return {K::Group, std::nullopt, subject.name};
}

PermissionsFocus role_focus(std::string_view kind_text, std::string name, std::optional<std::string> ns) {
    using K = PermissionsFocus::Kind;
    return {kind_text == "ClusterRole" ? K::ClusterRole : K::Role, std::move(ns), std::move(name)};
}

// Yields nothing for the current user and for both role kinds, so callers must handle an unset
// result.
std::optional<RbacSubject> focus_subject(const PermissionsFocus& focus) {
    using K = PermissionsFocus::Kind;
    switch (focus.kind) {
        case K::ServiceAccount: return RbacSubject{SubjectKind::ServiceAccount, focus.name, focus.ns};
        case K::User: return RbacSubject{SubjectKind::User, focus.name, std::nullopt};
        case K::Group: return RbacSubject{SubjectKind::Group, focus.name, std::nullopt};
        case K::You:
        case K::Role:
        case K::ClusterRole: break;
    }
    return std::nullopt;
}

bool focus_is_role(const PermissionsFocus& focus) {
    return focus.kind == PermissionsFocus::Kind::Role || focus.kind == PermissionsFocus::Kind::ClusterRole;
}

// Takes the first match in the order the snapshot gives, with no sorting of its own. The namespace
// matters only when subjects are listed.
std::optional<PermissionsFocus> default_permissions_selection(const kube::ClusterSnapshot& snapshot, bool roles_listing,
                                                              const std::optional<std::string>& ns) {
    if (roles_listing) {
        for (const auto& row : snapshot.rows(ResourceKind::ClusterRoles))
            if (!starts_with_system(row.name)) return role_focus("ClusterRole", row.name, std::nullopt);
        return std::nullopt;
    }
    for (const RbacSubject& s : rbac::all_subjects(snapshot)) {
        // Stricter than filter_subjects: with a namespace set, users and groups without one are
        // passed over as well, though the list still shows them.
        if (ns && s.ns != ns) continue;
        // With "kube-system" itself selected, every subject fails either this test or the one
        // above, so there is no default.
        if (starts_with_system(s.name) || s.ns == "kube-system") continue;
        // Comes last because it derives the candidate's rules, which the plain string tests above
        // often spare.
        if (rbac::rules_for_subject(snapshot, s).empty()) continue;
        return subject_focus(s);
    }
    return std::nullopt;
}

std::optional<PermissionsFocus> default_permissions_selection(const Workspace& ws) {
    return default_permissions_selection(ws.snapshot, ws.kb.roles_listing, ws.namespace_selection);
}

// Derives the default anew on each call; cached_permissions_selection follows the same precedence
// but remembers it.
std::optional<PermissionsFocus> effective_permissions_selection(const Workspace& ws) {
    if (ws.kb.permissions_focus) return ws.kb.permissions_focus;
    return default_permissions_selection(ws);
}

}  // namespace kelmo::app
