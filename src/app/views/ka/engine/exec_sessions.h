#pragma once
// The inspector terminal's sessions beside the pod shell: attaching to a
// container, and the node shell (its privileged pod set up, its progress
// written into the terminal, the shell run in it, the pod deleted when the
// session stops or ends, or when it arrives for a session no longer current).
#include <cstdint>
#include <string>
#include <vector>

#include "app/workspace/node_shell_ref.h"
#include "core/result.h"
#include "kube/actions/node_shell.h"
#include "kube/container_shell.h"
#include "kube/resource_row.h"

namespace kelmo::gui {
template <class T>
class Context;
}

namespace kelmo::app {

class Workspace;

// Keeps the session's handles and pumps its events every 16 ms while the
// exec generation is `generation`.
void attach_exec_session(Workspace& ws, gui::Context<Workspace>& cx, kube::ShellSession session, std::uint64_t generation);
// The attach start of a pod row: (tty, stdin) from the chosen container's spec.
kube::ShellSession start_attach_session(const Workspace& ws, const kube::ResourceRow& row, std::uint16_t columns,
                                        std::uint16_t rows);
// The node branch of Workspace::start_exec_session.
void start_node_shell_session(Workspace& ws, gui::Context<Workspace>& cx, const kube::ResourceRow& row);
void apply_node_shell_progress(Workspace& ws, gui::Context<Workspace>& cx, const std::vector<std::string>& lines,
                               std::uint64_t mark);
void apply_node_shell_outcome(Workspace& ws, gui::Context<Workspace>& cx, Result<kube::NodeShellPod> outcome,
                              const std::string& context, bool demo, std::uint64_t mark);
// Every stop and every end: the epoch moves on and a held pod is deleted.
void end_node_shell_session(Workspace& ws);

}  // namespace kelmo::app
