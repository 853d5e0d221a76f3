#pragma once
// Starters: each turns one confirmed action into its job and result task.
// The context and demo flag are the ones the action was opened for; the job
// keeps them whatever the user switches to afterwards.
#include <cstdint>
#include <string>
#include <vector>

#include "app/workspace/action_target.h"
#include "kube/resource_kind.h"

namespace kelmo::gui {
template <class T>
class Context;
}

namespace kelmo::app {

class Workspace;

struct ActingContext {
    std::string name;
    bool demo = false;
};
// The workspace's acting context (that of a dialog or the ticked rows).
ActingContext acting_context(const Workspace& ws);
// The context of the row with this key: its own cluster in a table of several.
ActingContext row_acting_context(const Workspace& ws, const std::string& key);

void spawn_cordon(gui::Context<Workspace>& cx, ActingContext context, std::string node, bool cordon);
void spawn_suspend(gui::Context<Workspace>& cx, ActingContext context, std::string ns, std::string name, bool suspend);
void spawn_trigger_job(gui::Context<Workspace>& cx, ActingContext context, std::string ns, std::string name);

// The inspector's scale and the menus' restart, on `context` (the row's own):
// refused with "Read-only".
void scale_resource(Workspace& ws, gui::Context<Workspace>& cx, ActingContext context, kube::ResourceKind kind,
                    std::string ns, std::string name, std::int32_t replicas);
void restart_resource(Workspace& ws, gui::Context<Workspace>& cx, ActingContext context, kube::ResourceKind kind,
                      std::string ns, std::string name);
// All at once; one toast while they run and one with the counts.
void restart_workloads(Workspace& ws, gui::Context<Workspace>& cx, std::vector<ActionTarget> targets);

}  // namespace kelmo::app
