#pragma once
// The state of the cluster-browser pages (API resources, permissions with
// the "Can I" checker, X-ray, checks) that the workspace keeps for them.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/records/checks_page_state.h"
#include "app/workspace/access_check.h"
#include "app/records/xray_page_state.h"
#include "kube/catalog/discovery_state.h"
#include "kube/catalog/api_resource.h"
#include "kube/catalog/column_sets.h"
#include "kube/resource_row.h"
#include "kube/catalog/resource_names.h"
#include "kube/resource_kind.h"

namespace kelmo::app {

// What the permissions page looks at (KELMO_RBAC).
struct PermissionsFocus {
    enum class Kind : std::uint8_t { ServiceAccount, You, User, Group, Role, ClusterRole };
    Kind kind = Kind::You;
    std::optional<std::string> ns;
    std::string name;
    friend bool operator==(const PermissionsFocus&, const PermissionsFocus&) = default;
};

struct PermissionsFocusChoice {
    std::optional<PermissionsFocus> focus;  // none clears the focus
    bool roles_listing = false;
};
// "sa:ns/name", "sa:name", "you", "user:x", "group:x", "role:ns/name", "clusterrole:name".
PermissionsFocusChoice parse_permissions_focus(std::string_view value);

struct KbState {
    std::string can_i_text;
    std::optional<AccessCheck> access_check;
    std::uint64_t access_review_generation = 0;
    std::vector<kube::ApiResourceEntry> api_resources;
    std::optional<std::string> api_context;  // the context the list belongs to
    kube::ResourceAliases aliases;
    std::optional<PermissionsFocus> permissions_focus;
    bool roles_listing = false;
    std::uint8_t checks_severity = 0;  // 0 all, 1 warnings, 2 errors
    ChecksPageState checks;
    XrayPageState xray;
    kube::ApiDiscoveryState discovery;
    kube::ResourceKind xray_root = kube::ResourceKind::Deployments;
    kube::ResourceKind tool_row_kind = kube::ResourceKind::Other;  // none
    // The listed API type of the dynamic view (kind 31), and its list: the
    // server's columns, the rows, a generation raised by every load (only the
    // newest is applied) and whether that load runs.
    std::optional<kube::ApiResourceEntry> dynamic_resource;
    std::vector<kube::TableColumn> dynamic_columns;
    std::vector<kube::ResourceRow> dynamic_rows;
    std::uint64_t dynamic_generation = 0;
    bool dynamic_loading = false;
    // A typed view name held until API discovery answers.
    std::optional<std::string> pending_view_query;
};

}  // namespace kelmo::app
