#pragma once
// The action dialogs' record in the workspace: their eight text inputs, the
// error and busy slots, the window's running port forwards and the script
// runner's task. The read-only switches are not copied here: every window
// reads the one process-wide ReadOnlySwitches global.
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "app/records/read_only_prefs.h"
#include "app/workspace/action_engine.h"
#include "app/workspace/action_modal.h"
#include "app/workspace/drain_progress.h"
#include "app/workspace/forward_benchmark_state.h"
#include "app/workspace/node_shell_ref.h"
#include "app/workspace/node_shell_starts.h"
#include "core/oneshot.h"
#include "core/task.h"
#include "kube/actions/node_shell_timing.h"
#include "kube/forward/pod_forward.h"
#include "gui/entity.h"
#include "gui/subscription.h"
#include "ui/input/kelmo_input.h"

namespace kelmo::gui {
class App;
class Window;
template <class T>
class Context;
}  // namespace kelmo::gui

namespace kelmo::app {

class Workspace;

// The process-wide read-only switches: one record every window reads at each
// guard, so a change shows in every window at once.
struct ReadOnlySwitches {
    ReadOnlyPrefs prefs;
};
// The app's switches, loaded from app-prefs.json the first time they are asked for.
ReadOnlySwitches& read_only_switches(gui::App& app);
// Hands the switches and KELMO_READ_ONLY to the cluster jobs' write guard.
void sync_write_rules(gui::App& app);

// A running pod forward on 127.0.0.1; dropping it stops its listener.
struct PodForward {
    std::uint64_t id = 0;
    std::uint16_t local_port = 0;
    core::JoinHandle<> task;
    std::string context{};
    std::string ns{};
    std::string name{};
    kube::ResourceKind kind = kube::ResourceKind::Pods;
    std::uint16_t remote_port = 0;
    // The engine's handle (kube/forward/pod_forward.h); dropping it stops the forward.
    std::shared_ptr<kube::PodForwardHandle> handle{};
    std::optional<ForwardBenchmarkState> benchmark{};  // the last benchmark run through it
};

struct ActionDialogState {
    using Input = gui::Entity<ui::input::KelmoInput>;
    Input local_port_input;           // "Auto"
    Input remote_port_input;          // "Port"
    Input image_input;                // "registry/image:tag"
    Input bench_requests_input;       // "200"
    Input bench_concurrency_input;    // "10"
    Input bench_path_input;           // "/"
    Input drain_grace_input;          // "Pod default"
    Input drain_timeout_input;        // "300"

    bool all_read_only = false;  // KELMO_READ_ONLY: every context, this window only
    std::optional<ActionModal> action_modal;
    std::optional<ActionModal> closing_action_modal;  // drawn while it fades out
    // Advanced by every open and close: a task's result for an older dialog
    // never closes or writes into a newer one.
    std::uint64_t action_modal_generation = 0;
    bool attempted = false;  // a submit was tried: empty required fields show their message
    std::optional<std::string> dialog_error;
    bool dialog_busy = false;  // while set, typing keeps the error shown
    std::shared_ptr<ActionEngine> engine = dialog_task_engine();
    // Shared with the quit hook, which must not update the workspace: quit
    // may come from inside one of its own updates.
    std::shared_ptr<std::vector<PodForward>> port_forwards = std::make_shared<std::vector<PodForward>>();
    // The drain this window follows (app/views/ka/engine/drain_runner.cpp).
    std::optional<DrainProgress> drain_progress;
    kube::DrainTiming drain_timing;  // the drain's waits (tests shorten them)
    // The node-shell pod the inspector's session runs in; shared with the
    // quit hook like the forwards, for the same reason.
    std::shared_ptr<std::optional<NodeShellPodRef>> exec_node_shell =
        std::make_shared<std::optional<NodeShellPodRef>>();
    // The pods of node-shell starts still waiting for them to run; shared
    // with the starts on the runtime and with the quit hook.
    std::shared_ptr<NodeShellStarts> node_shell_starts = std::make_shared<NodeShellStarts>();
    // The stop signal of the inspector's shell connection while one is live;
    // sending it (or dropping it) closes the stream on the runtime. Shared
    // with the quit hook like the forwards.
    std::shared_ptr<std::optional<core::OneshotSender<std::monostate>>> inspector_shell =
        std::make_shared<std::optional<core::OneshotSender<std::monostate>>>();
    // Set to the exec generation when a node shell starts; advanced by every
    // stop and every session end: a setup's late lines and outcome compare it.
    std::uint64_t exec_epoch = 0;
    kube::NodeShellTiming node_shell_timing;  // the node shell's waits (tests shorten them)
    core::JoinHandle<> script_task;  // the KELMO_KA script runner
    std::vector<gui::Subscription> subscriptions;

    // The eight inputs in creation order.
    std::array<const Input*, 8> inputs() const;
};

// Creates the inputs in order and registers their listeners and the quit
// handler, reads KELMO_READ_ONLY and makes sure the app's switches are loaded.
ActionDialogState new_action_inputs(gui::Window& window, gui::Context<Workspace>& cx);

}  // namespace kelmo::app
