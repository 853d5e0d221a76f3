#include "app/workspace/action_target.h"

#include "core/shell_word.h"
#include <fmt/format.h>

#include "kube/actions/api_kinds.h"

namespace kelmo::app {

using kube::ResourceKind;

namespace {

// The inspector's actions are these, as the inspector's own description lists them. The forward
// operation's description also names an inspector entry "Forward as .kelmo"; the inspector's list,
// the more specific of the two, holds: the row menu offers it (forward_resource).
constexpr std::array<ActionInfo, 11> kActions{{
    {"pf", "ka-act-pf", "arrows-exchange", "Port Forward"},
    {"attach", "ka-act-attach", "plug-connected", "Attach"},
    {"edit", "ka-act-edit", "pencil", "Edit YAML"},
    {"image", "ka-act-image", "package", "Set Image"},
    {"trigger", "ka-act-trigger", "player-play", "Run Now"},
    {"suspend", "ka-act-suspend", "player-pause", "Suspend"},
    {"resume", "ka-act-resume", "player-play", "Resume"},
    {"cordon", "ka-act-cordon", "lock", "Cordon"},
    {"uncordon", "ka-act-uncordon", "lock-open", "Uncordon"},
    {"drain", "ka-act-drain", "logout", "Drain"},
    {"node-shell", "ka-act-node-shell", "terminal", "Node Shell"},
}};

// A boolean true at the pointer; anything else counts as false.
bool flag_at(const nlohmann::ordered_json& object, const char* pointer) {
    const nlohmann::ordered_json::json_pointer p(pointer);
    if (!object.is_object() || !object.contains(p)) return false;
    const auto& v = object.at(p);
    return v.is_boolean() && v.get<bool>();
}

// Kinds that name an API resource a YAML edit can write back to: the same
// table the edit itself uses, so the menu never offers an edit it cannot save.
bool has_api_coordinates(ResourceKind kind) { return kube::api_resource_for_kind(kind).has_value(); }

std::vector<ActionTarget> targets(std::span<const kube::ResourceRow> rows, const char* missing_ns) {
    std::vector<ActionTarget> out;
    out.reserve(rows.size());
    for (const auto& row : rows) {
        ActionTarget t{row.kind, row.name, row.ns};
        if (!t.ns && missing_ns) t.ns = missing_ns;
        out.push_back(std::move(t));
    }
    return out;
}

}  // namespace

const ActionInfo& action_info(ActionKind kind) { return kActions[static_cast<std::size_t>(kind) % kActions.size()]; }

std::optional<ActionKind> action_kind_from_name(std::string_view name) {
    for (std::size_t i = 0; i < kActions.size(); ++i)
        if (kActions[i].script_name == name) return static_cast<ActionKind>(i);
    return std::nullopt;
}

std::vector<ActionTarget> action_targets_from_rows(std::span<const kube::ResourceRow> rows) { return targets(rows, nullptr); }

std::vector<ActionTarget> namespaced_targets_from_rows(std::span<const kube::ResourceRow> rows) {
    return targets(rows, "default");
}

std::vector<ActionKind> actions_for_row(const kube::ResourceRow& row, bool read_only) {
    std::vector<ActionKind> out;
    switch (row.kind) {
        case ResourceKind::Nodes:
            out = {ActionKind::NodeShell, flag_at(row.object, "/spec/unschedulable") ? ActionKind::Uncordon : ActionKind::Cordon,
                   ActionKind::Drain};
            break;
        case ResourceKind::Pods: out = {ActionKind::PortForward, ActionKind::Attach}; break;
        case ResourceKind::Deployments:
        case ResourceKind::DaemonSets:
        case ResourceKind::StatefulSets:
        case ResourceKind::ReplicaSets:
        case ResourceKind::Services: out = {ActionKind::PortForward}; break;
        case ResourceKind::CronJobs:
            out = {ActionKind::TriggerJob, flag_at(row.object, "/spec/suspend") ? ActionKind::Resume : ActionKind::Suspend};
            break;
        default: break;
    }
    switch (row.kind) {
        case ResourceKind::Pods:
        case ResourceKind::Deployments:
        case ResourceKind::DaemonSets:
        case ResourceKind::StatefulSets:
        case ResourceKind::CronJobs:
            if (!row.containers.empty()) out.push_back(ActionKind::SetImage);
            break;
        default: break;
    }
    if (has_api_coordinates(row.kind) && row.kind != ResourceKind::Events && !row.crd) out.push_back(ActionKind::EditYaml);
    if (read_only) std::erase_if(out, [](ActionKind a) { return a != ActionKind::PortForward; });
    return out;
}

bool is_deletable_kind(ResourceKind kind) {
    const auto b = kube::kind_byte(kind);
    return b <= 31 && ((0x80059FF0u >> b) & 1u) != 0;
}

bool is_restartable_kind(ResourceKind kind) {
    return kind == ResourceKind::Deployments || kind == ResourceKind::DaemonSets || kind == ResourceKind::StatefulSets;
}

// Names, namespaces and contexts go in as shell words (quoted when they hold
// anything but plain characters), not as they are: a name with shell
// metacharacters in a pasted line must not run as a command of its own.
std::string kubectl_get_command(std::string_view view_id, const kube::ResourceRow& row,
                                std::optional<std::string_view> context) {
    std::string line = fmt::format("kubectl get {} {}", view_id, core::shell_word(row.name));
    if (row.ns) line += " -n " + core::shell_word(*row.ns);
    if (context) line += " --context " + core::shell_word(*context);
    return line + " -o yaml";
}

}  // namespace kelmo::app
