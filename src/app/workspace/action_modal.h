#pragma once
// The one action dialog a window shows: which dialog, what it acts on and the
// context it addresses, fixed when it opens.
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "app/workspace/action_target.h"
#include "kube/resource_kind.h"

namespace kelmo::app {

// A port the object declares; `container` names the container that declares it.
struct DeclaredPort {
    std::optional<std::string> name;
    std::optional<std::string> detail;
    std::optional<std::string> container;
    std::uint16_t port = 0;
    friend bool operator==(const DeclaredPort&, const DeclaredPort&) = default;
};

struct ContainerChoice {
    std::string name;
    std::string image;
    bool init = false;
    friend bool operator==(const ContainerChoice&, const ContainerChoice&) = default;
};

struct DrainOptions {
    std::optional<std::int64_t> grace_period_seconds;
    std::uint64_t timeout_seconds = 300;
    bool ignore_daemonsets = true;
    bool delete_emptydir_data = false;
    bool force = false;
    friend bool operator==(const DrainOptions&, const DrainOptions&) = default;
};

namespace dialog {
struct PortForward {
    kube::ResourceKind kind = kube::ResourceKind::Pods;
    std::uint64_t port_index = 0;
    std::string ns, name;
    std::vector<DeclaredPort> ports;
};
struct Benchmark {
    std::uint64_t forward_id = 0;
};
struct SetImage {
    kube::ResourceKind kind = kube::ResourceKind::Deployments;
    std::uint64_t container_index = 0;
    std::string ns, name;
    std::vector<ContainerChoice> containers;
};
enum class Cascade : std::uint8_t { Background = 0, Foreground = 1, Orphan = 2 };
struct Delete {
    bool force = false;
    Cascade cascade = Cascade::Background;
    std::vector<ActionTarget> targets;
};
struct TriggerJob {
    std::string ns, name;
};
struct Suspend {
    std::string ns, name;
};
struct Cordon {
    std::string node;
};
// Opens with no field focused, although it has two: its defaults are meant to
// be confirmed as they are (Workspace::open_action_modal).
struct Drain {
    DrainOptions options;
    std::string node;
};
struct Draining {};
struct DebugNode {
    std::string key, node;
};
}  // namespace dialog

using ActionDialog = std::variant<dialog::PortForward, dialog::Benchmark, dialog::SetImage, dialog::Delete,
                                  dialog::TriggerJob, dialog::Suspend, dialog::Cordon, dialog::Drain, dialog::Draining,
                                  dialog::DebugNode>;

struct ActionModal {
    ActionDialog dialog;
    // The context the dialog acts on, resolved when it opened (a row's own
    // cluster in a table of several clusters).
    std::string context;
    bool demo = false;
};

}  // namespace kelmo::app
