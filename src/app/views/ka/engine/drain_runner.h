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
struct DrainRun;

// Replaces the drain followed so far; a drain still running is stopped and says what it did.
void start_drain(Workspace& ws, gui::Context<Workspace>& cx, ActingContext context, std::string node,
                 kube::DrainOptions options);
void apply_drain_events(Workspace& ws, gui::Context<Workspace>& cx, std::vector<kube::DrainEvent> batch);
// Stops a running drain at quit: its line goes to standard error.
void stop_drain_at_quit(DrainRun& run);

}  // namespace kelmo::app
