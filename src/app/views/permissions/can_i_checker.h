#pragma once
// The "Can I" pane of the permissions page: whose access is asked about, the
// question with its answer, and a subject's effective rules.
#include <optional>
#include <string>

#include "app/views/permissions/permission_room.h"
#include "app/workspace/access_check.h"
#include "app/workspace/workspace.h"
#include "gui/div.h"

namespace kelmo::app {

enum class AccessBadge : std::uint8_t { Checking, Allowed, Denied };

// What the answer block shows of a check, every frame.
struct AccessAnswerShown {
    AccessBadge badge = AccessBadge::Denied;
    std::string reason;               // empty: no reason line
    std::string echo;                 // "get deployments/scale.apps -n shop"
    std::optional<std::string> error;  // "Server check failed: …"
    friend bool operator==(const AccessAnswerShown&, const AccessAnswerShown&) = default;
};

std::string access_query_echo(const kube::rbac::AccessQuery& query);
AccessAnswerShown shown_access_answer(const AccessCheck& check);

gui::Div subject_kind_badge(kube::rbac::SubjectKind kind, const ui::KelmoTheme& theme);
// What a subject's detail asks of the page's width (its rules and title row).
PermissionNeed subject_rules_need(Workspace& ws, const kube::rbac::RbacSubject& subject, gui::App& app);
// No subject: the current user. `room`: the page's width; the detail sets what its rules take of the list.
gui::AnyElement render_subject_detail(Workspace& ws, const std::optional<kube::rbac::RbacSubject>& subject,
                                      gui::Window& window, WorkspaceCx& cx, DetailRoom& room);

}  // namespace kelmo::app
