#pragma once
// The port-forward and benchmark dialogs' work: the forward start whose
// failure writes into the dialog it came from, the forward record, and a
// benchmark run through a forward with its result kept on the record.
#include "app/workspace/action_modal.h"
#include "kube/forward/pod_forward.h"

namespace kelmo::gui {
template <class T>
class Context;
}

namespace kelmo::app {

class Workspace;

// Appends the running forward's record, closes an open port-forward dialog
// and says where it listens.
void add_pod_forward(Workspace& ws, gui::Context<Workspace>& cx, const kube::PodForwardRequest& request,
                     kube::PodForwardHandle handle);
// The dialog's submission: nothing starts while a field is wrong (the
// fields say why); the dialog stays busy until the outcome.
void submit_port_forward_dialog(Workspace& ws, gui::Context<Workspace>& cx, const ActionModal& modal,
                                const dialog::PortForward& forward);
// The one forward starter: the dialog stays busy ("Working…") until the
// outcome; a failure becomes the open dialog's error line.
void start_pod_forward(Workspace& ws, gui::Context<Workspace>& cx, kube::PodForwardRequest request);
void submit_benchmark_dialog(Workspace& ws, gui::Context<Workspace>& cx, const dialog::Benchmark& benchmark);

}  // namespace kelmo::app
