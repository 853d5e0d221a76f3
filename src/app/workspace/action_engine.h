#pragma once
// The boundary to the operations that act on a cluster: the confirmed
// dialog, restarts, popouts, forwards, attaching and YAML edits. The
// workspace calls them through this interface; tests hand in a recording fake.
#include <memory>
#include <string>
#include <vector>

#include "app/workspace/action_target.h"
#include "kube/resource_row.h"

namespace kelmo::gui {
class Window;
template <class T>
class Context;
}  // namespace kelmo::gui

namespace kelmo::app {

class Workspace;
using WorkspaceCx = gui::Context<Workspace>;

// Row operations that run at once, without a dialog.
enum class RowOperation : std::uint8_t { Popout, Forward, ForwardNamespace, Attach, EditYaml, Resume, Uncordon, Restart };

class ActionEngine {
public:
    virtual ~ActionEngine() = default;
    // Carries out the open dialog (`Workspace::action_dialogs.action_modal`).
    virtual void submit_action_modal(Workspace& ws, gui::Window& window, WorkspaceCx& cx) = 0;
    virtual void restart_workloads(Workspace& ws, WorkspaceCx& cx, std::vector<ActionTarget> targets) = 0;
    virtual void run_operation(Workspace& ws, gui::Window& window, WorkspaceCx& cx, RowOperation op,
                               const kube::ResourceRow& row) = 0;
};

// The program's engine (app/views/ka/engine/kube_action_engine.cpp).
std::shared_ptr<ActionEngine> dialog_task_engine();

}  // namespace kelmo::app
