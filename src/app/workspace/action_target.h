#pragma once
// What a row offers and what an action works on: the action kinds with their
// ids, icons and labels, the targets built from rows, and the kubectl
// command copied for a row.
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "kube/resource_kind.h"
#include "kube/resource_row.h"

namespace kelmo::app {

enum class ActionKind : std::uint8_t {
    PortForward = 0,
    Attach = 1,
    EditYaml = 2,
    SetImage = 3,
    TriggerJob = 4,
    Suspend = 5,
    Resume = 6,
    Cordon = 7,
    Uncordon = 8,
    Drain = 9,
    NodeShell = 10,
};

struct ActionInfo {
    std::string_view script_name;  // the script step's name ("pf", "image", ...)
    std::string_view id;
    std::string_view icon;
    std::string_view label;
};
const ActionInfo& action_info(ActionKind kind);
// The script step's name to its action; exact, case-sensitive.
std::optional<ActionKind> action_kind_from_name(std::string_view name);

struct ActionTarget {
    kube::ResourceKind kind = kube::ResourceKind::Pods;
    std::string name;
    std::optional<std::string> ns;
    friend bool operator==(const ActionTarget&, const ActionTarget&) = default;
};

// One target per row; a row without namespace keeps none.
std::vector<ActionTarget> action_targets_from_rows(std::span<const kube::ResourceRow> rows);
// One target per row; a row without namespace gets "default".
std::vector<ActionTarget> namespaced_targets_from_rows(std::span<const kube::ResourceRow> rows);

// The actions a row offers, in menu order; only Port Forward in a read-only context.
std::vector<ActionKind> actions_for_row(const kube::ResourceRow& row, bool read_only);

// Kinds the bulk bar and the row menu delete, and those they restart.
bool is_deletable_kind(kube::ResourceKind kind);
bool is_restartable_kind(kube::ResourceKind kind);

// "kubectl get <view id> <name> [-n <ns>] [--context <context>] -o yaml"; a
// context is named for a row of another cluster than the current one, as
// the line would otherwise read the same name from the wrong cluster.
std::string kubectl_get_command(std::string_view view_id, const kube::ResourceRow& row,
                                std::optional<std::string_view> context = std::nullopt);

}  // namespace kelmo::app
