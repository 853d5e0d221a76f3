#pragma once
// A root shell on a node through a privileged pod pinned to it: the pod,
// its start (create, then read every 700 ms until it runs, with a line per
// new waiting reason), its deletion and the command the terminal runs in it.
//
//   auto [tx, rx] = core::oneshot<Result<NodeShellPod>>();
//   core::spawn(core::background_executor(),
//               run_node_shell_start(context, node, false, progress_tx, std::move(tx))).detach();
#include <functional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/channel.h"
#include "core/oneshot.h"
#include "core/result.h"
#include "core/task.h"
#include "kube/actions/node_shell_timing.h"

namespace kelmo::kube {

inline constexpr const char* kNodeShellImage = "busybox:1.37";
inline constexpr const char* kNodeShellNamespace = "default";
inline constexpr const char* kNodeShellContainer = "shell";
inline constexpr const char* kNodeShellLabel = "kelmo.dev/node-shell";
inline constexpr const char* kNodeShellNodeAnnotation = "kelmo.dev/node";

struct NodeShellPod {
    std::string ns;
    std::string name;
    friend bool operator==(const NodeShellPod&, const NodeShellPod&) = default;
};

nlohmann::ordered_json node_shell_pod(const std::string& node, const std::string& pod_name, const std::string& ns,
                                      const std::string& image);
// nsenter into the node's first process and a login shell there.
std::vector<std::string> node_shell_command();

// Told, on the runtime, of the pod as soon as its create is answered: a
// program that quits after that and before the pod runs deletes it too.
using NodeShellCreated = std::function<void(const NodeShellPod&)>;

// Creates the pod and waits until it runs. Every failure after the create
// deletes the pod (awaited) before it is returned.
core::Task<Result<NodeShellPod>> start_node_shell(std::string context, std::string node, bool demo,
                                                  core::Sender<std::string> progress, NodeShellTiming timing = {},
                                                  NodeShellCreated created = {});
// start_node_shell with its outcome sent on reply; an outcome that finds no
// receiver deletes the running pod, so no privileged pod is left unseen.
core::Task<> run_node_shell_start(std::string context, std::string node, bool demo, core::Sender<std::string> progress,
                                  core::OneshotSender<Result<NodeShellPod>> reply, NodeShellTiming timing = {},
                                  NodeShellCreated created = {});

// Deletes with a grace period of 0; a pod already gone counts as done.
core::Task<Status> delete_node_shell_pod(std::string context, std::string ns, std::string name, bool demo);
// The same within limit (3 s at quit), connection included; a late deletion is abandoned.
core::Task<Status> delete_node_shell_pod_with_timeout(std::string context, std::string ns, std::string name, bool demo,
                                                      std::chrono::milliseconds limit = std::chrono::seconds(3));

}  // namespace kelmo::kube
