#pragma once
// The workspace side of a node drain: its start, the relay that brings its
// messages to the UI thread in batches, and their application to the
// window's drain progress, with the final text as a toast unless the
// Draining dialog is open.
#include <string>
#include <vector>

#include "app/views/ka/engine/action_starters.h"
#include "kube/actions/node_drain.h"

namespace kelmo::gui {
template <class T>
class Context;
}

namespace kelmo::app {

class Workspace;

// Follows a new drain instead of the one followed so far, which runs on unheard.
void start_drain(Workspace& ws, gui::Context<Workspace>& cx, ActingContext context, std::string node,
                 kube::DrainOptions options);
void apply_drain_events(Workspace& ws, gui::Context<Workspace>& cx, std::vector<kube::DrainEvent> batch);

}  // namespace kelmo::app
