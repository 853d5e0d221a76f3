#pragma once
// A container's usage under its header on the Overview tab: marks for
// throttling, a memory limit about to be hit and a recent OOM kill, then
// CPU, memory and disk meters against the container's requests and limits.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "gui/div.h"
#include "kube/metrics/usage_records.h"
#include "kube/resource_row.h"
#include "ui/theme.h"

namespace kelmo::app {

struct ContainerLimits {
    std::optional<double> cpu_request, cpu_limit;        // cores
    std::optional<double> memory_request, memory_limit;  // bytes
    std::optional<double> disk_request, disk_limit;      // bytes
};

ContainerLimits container_limits(const kube::ContainerInfo& entry, const nlohmann::ordered_json& pod);
// Seconds since the container's last termination when it was an OOM kill.
std::optional<std::int64_t> last_oom_kill_age(const nlohmann::ordered_json& pod, const std::string& container,
                                              std::chrono::system_clock::time_point now);
// "5m ago", "1h ago", "3d ago".
std::string kill_age_text(std::int64_t seconds);

gui::Div usage_mark_chip(const std::string& text, gui::Hsla color);
// The CPU, memory and disk meters of a container's live usage, against its
// requests and limits where they are known.
gui::Div render_container_usage(const kube::ContainerUsage& usage, const ContainerLimits& limits,
                                const ui::KelmoTheme& theme);
// The marks of a container's usage (throttling, a memory limit about to be hit,
// a recent OOM kill), and its requests and limits when no meters show them;
// nothing when there is none of these.
std::optional<gui::Div> render_container_resources(const kube::ContainerInfo& entry, const kube::ContainerUsage& usage,
                                                   const kube::ResourceRow& pod, bool meters_shown,
                                                   const ui::KelmoTheme& theme,
                                                   std::chrono::system_clock::time_point now =
                                                       std::chrono::system_clock::now());
// The placeholder of the meters while the pod's usage is loading.
gui::Div render_container_usage_loading(const ui::KelmoTheme& theme);

}  // namespace kelmo::app
