/*
 * Works out what the inspector's tab strip and Exec tab show: the tabs a row gets, the pill's
 * place under the current one, the words and closing line of a session and the chip widths. Each
 * function depends on its arguments alone, so the pill must be given the same tab list that is
 * drawn.
 */
#include "app/workspace/inspector_state.h"

#include <algorithm>

namespace kelmo::app {

using kube::ResourceKind;

bool kind_has_logs(ResourceKind kind) {
    switch (kind) {
        case ResourceKind::Pods:
        case ResourceKind::Deployments:
        case ResourceKind::DaemonSets:
        case ResourceKind::StatefulSets:
        case ResourceKind::ReplicaSets:
        case ResourceKind::Jobs:
        case ResourceKind::Services: return true;
        default: return false;
    }
}

std::vector<InspectorTabSpec> inspector_tabs(const kube::ResourceRow& row, bool exec) {
    std::vector<InspectorTabSpec> tabs;
    // The push order is the display order, not that of the tab constants: Describe is 7 but stands
    // third.
    tabs.push_back({"tab-overview", "Overview", kTabOverview, 78});
    tabs.push_back({"tab-yaml", "YAML", kTabYaml, 56});
    tabs.push_back({"tab-describe", "Describe", kTabDescribe, 74});
    if (row.kind == ResourceKind::HelmReleases) tabs.push_back({"tab-release", "Release", kTabRelease, 70});
    if (kind_has_logs(row.kind)) tabs.push_back({"tab-logs", "Logs", kTabLogs, 54});
    if (exec) tabs.push_back({"tab-exec", row.kind == ResourceKind::Nodes ? "Shell" : "Exec", kTabExec, 54});
    if (row.crd) tabs.push_back({"tab-crd", "Instances", kTabInstances, 82});
    tabs.push_back({"tab-events", "Events", kTabEvents, 64});
    return tabs;
}

TabPill tab_pill_target(const std::vector<InspectorTabSpec>& tabs, InspectorTab current) {
    float x = 0;
    for (const auto& t : tabs) {
        if (t.tab == current) return {x, t.width};
        // The 4 is the gap between tabs. For Logs on a pod, x is 78+4+56+4+74+4 = 220 and the
        // width 54.
        x += t.width + 4;
    }
    // A current tab that this row's strip lacks puts the pill on the first tab.
    return {0, tabs.empty() ? 78.f : tabs.front().width};
}

std::string_view exec_status_word(ExecStatus status) {
    switch (status) {
        case ExecStatus::Idle: return "Idle";
        case ExecStatus::Connecting: return "Connecting\u2026";
        case ExecStatus::Connected: return "Connected";
        case ExecStatus::Exited: return "Exited";
        case ExecStatus::Disconnected: return "Disconnected";
    }
    return "Idle";
}

std::string exec_closing_line(const std::optional<std::string>& error) {
    // The text goes to the terminal as output: CR LF sets it on its own row, and the closing reset
    // keeps the colour from running into what follows.
    if (!error) return "\r\n\x1b[38;2;142;142;148m[Session ended \u2014 click Reconnect to start a new shell]\x1b[0m\r\n";
    return "\r\n\x1b[38;2;242;109;109m[" + *error + "]\x1b[0m\r\n";
}

// "web" gives 37.2 and is raised to 38; a name of 21 bytes gives 152.4 and is cut to 148.
std::vector<ExecChip> exec_container_chips(const std::vector<kube::ContainerInfo>& containers) {
    std::vector<ExecChip> chips;
    chips.reserve(containers.size());
    for (const auto& c : containers)
        chips.push_back({c.name, std::clamp(18.f + 6.4f * static_cast<float>(c.name.size()), 38.f, kExecChipMaxWidth)});
    return chips;
}

}  // namespace kelmo::app
