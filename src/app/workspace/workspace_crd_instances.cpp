// The Instances tab's listing of a custom resource definition's objects.
#include "app/workspace/workspace.h"
#include "gui/context.h"

namespace kelmo::app {

void Workspace::load_crd_instances(WorkspaceCx& cx) { cx.notify(); }

}  // namespace kelmo::app
