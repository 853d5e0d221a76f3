#pragma once
// What the workspace keeps for its inspector: the tab list rules, the
// per-selection switches and the terminal session of the Exec tab.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/workspace/popout_target.h"
#include "core/channel.h"
#include "core/oneshot.h"
#include "core/task.h"
#include "kube/container_shell.h"
#include "kube/resource_row.h"
#include "ui/selectable_text.h"

namespace kelmo::app {

inline constexpr InspectorTab kTabOverview = 0;
inline constexpr InspectorTab kTabYaml = 1;
inline constexpr InspectorTab kTabLogs = 2;
inline constexpr InspectorTab kTabExec = 3;
inline constexpr InspectorTab kTabInstances = 4;
inline constexpr InspectorTab kTabEvents = 5;
inline constexpr InspectorTab kTabRelease = 6;
inline constexpr InspectorTab kTabDescribe = 7;

// One entry of the tab strip built for a frame.
struct InspectorTabSpec {
    std::string id;
    std::string label;
    InspectorTab tab = 0;
    float width = 0;
};

// The strip for a row in display order; `exec` is the exec rule's answer.
std::vector<InspectorTabSpec> inspector_tabs(const kube::ResourceRow& row, bool exec);
// Whether the row's kind has a Logs tab.
bool kind_has_logs(kube::ResourceKind kind);

// The sliding pill's target: left edge and width in px.
struct TabPill {
    float x = 0;
    float w = 0;
};
TabPill tab_pill_target(const std::vector<InspectorTabSpec>& tabs, InspectorTab current);

enum class ExecStatus : std::uint8_t { Idle, Connecting, Connected, Exited, Disconnected };
// "Idle", "Connecting…", "Connected", "Exited", "Disconnected".
std::string_view exec_status_word(ExecStatus status);

// The closing line fed to the terminal when a session ends.
std::string exec_closing_line(const std::optional<std::string>& error);

// A container chip of the Exec tab's bar.
struct ExecChip {
    std::string name;
    float width = 0;
};
inline constexpr float kExecChipMaxWidth = 148;
// 18 + 6.4 px per byte of the name, within 38..kExecChipMaxWidth.
std::vector<ExecChip> exec_container_chips(const std::vector<kube::ContainerInfo>& containers);

// The YAML tab's text of one row, kept while the row's snapshot, the clean
// flag and the theme stay the same.
struct YamlView {
    std::string key;
    std::uint64_t snapshot = 0;
    bool clean = true;
    bool dark = true;
    std::uint8_t tint = 0;
    bool valid = false;
    std::string full;    // what Copy takes
    std::string gutter;  // "   1\n   2..."
    std::string doc;     // the first 1200 lines
    std::vector<ui::SelectableHighlight> highlights;
};

// One object of a custom resource kind, as the Instances tab lists it.
struct CrdInstance {
    std::string name;
    std::string age;
    std::optional<std::string> ns;
    nlohmann::ordered_json object;
};

struct InspectorState {
    bool reveal_secrets = false;
    std::optional<std::string> selected_container;
    // The pod row's id whose session attaches instead of starting a shell.
    std::optional<std::string> attach_target;
    std::optional<std::string> node_shell_target;
    InspectorTab previous_tab = 0;

    ExecStatus exec_status = ExecStatus::Idle;
    std::string exec_message;  // the error of a Disconnected session
    std::uint64_t exec_generation = 0;
    std::uint64_t exec_output_generation = 0;
    // Present exactly while a session is live.
    std::optional<core::Sender<std::string>> exec_input;
    // Keystrokes given while the session waits for its first layout (the
    // start-up input's): sent as it starts.
    std::string exec_input_waiting;
    std::optional<core::Sender<kube::TerminalSize>> exec_sizes;
    core::JoinHandle<> exec_task;
    // The session's stop signal is ActionDialogState::inspector_shell.
    // The terminal takes the focus at the next frame that draws it.
    bool exec_focus_pending = false;
    // A session waits for the terminal's first layout, so that the size it
    // starts with is the view's (the Exec tab starts it then).
    bool exec_start_pending = false;

    YamlView yaml;
    std::vector<CrdInstance> crd_instances;
    bool crd_instances_loading = false;
    std::optional<std::string> crd_instances_error;
    // Numbers the listings: an answer for an older one is dropped.
    std::uint64_t crd_listing = 0;
};

}  // namespace kelmo::app
