#pragma once
// The KELMO_ start-up switches that shape a new workspace: what each accepts
// and what it chooses. The workspace reads them at fixed points of its
// construction (workspace.cpp).
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/records/app_settings.h"
#include "kube/catalog/column_sets.h"
#include "kube/context_list.h"
#include "kube/resource_kind.h"

namespace kelmo::app {

// The built-in views KELMO_VIEW names ("pods", "helm", "forwards", ...).
std::optional<kube::ResourceKind> builtin_view_name(std::string_view name);
// The cluster tool pages KELMO_VIEW names ("api", "xray", "checks", "rbac", ...).
std::optional<kube::ResourceKind> page_view_name(std::string_view name);
kube::ResourceKind start_view_kind(StartView view);

// KELMO_CONTEXT: "demo" is the first demo context, another value the context
// of that name (index 0 when none); without it the first current context, else 0.
std::size_t choose_context_index(const std::optional<std::string>& kelmo_context,
                                 const std::vector<kube::ContextInfo>& contexts);

// "demo" is the first demo context; unknown names are skipped; each context once.
std::vector<std::size_t> mesh_indexes(const std::vector<std::string>& names,
                                      const std::vector<kube::ContextInfo>& contexts);
// A list-valued start-up variable ("," for KELMO_MESH, ";" for KELMO_KA):
// the pieces between separators, trimmed of white space, empty ones dropped.
// A separator cannot be escaped.
std::vector<std::string> split_list_setting(std::string_view text, char separator);

// The first choice whose label equals `text` ignoring ASCII case.
std::optional<kube::GroupBy> parse_group_by(const std::vector<kube::GroupBy>& choices, std::string_view text);
// KELMO_GROUP_BY: "status", "namespace", "deployment", else a label among the
// view's choices; None when nothing matches.
kube::GroupBy group_by_override(std::string_view value, kube::ResourceKind view);

struct ModeAtStart {
    bool ssh = false;
    bool kube_only = false;
    bool kube_only_fixed = false;
};
// From KELMO_KUBE_ONLY, KELMO_APP_MODE, KELMO_SSH_DEMO, KELMO_SSH_VIEW and the
// settings; a popout window never starts in SSH mode.
ModeAtStart mode_at_start(const AppSettings& settings, bool popout);

// 100 → 0, 1000 → 2, 5000 → 3, 0 → 4, else 1.
std::uint8_t log_tail_choice(std::uint32_t log_tail);
float clamp_zoom(float zoom);

}  // namespace kelmo::app
