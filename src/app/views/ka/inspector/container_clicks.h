#pragma once
// What the buttons of the inspector's container list do to the workspace:
// they pick the container, choose between a shell and an attachment for the
// pod, and switch the inspector's tab.
#include <string>

namespace kelmo::gui {
template <class T>
class Context;
}

namespace kelmo::app {

class Workspace;

// "Logs": the container's logs in the Logs tab.
void show_container_logs(Workspace& ws, gui::Context<Workspace>& cx, const std::string& container);
// The attachment is known by the pod's row key rather than its name: pods of
// one name in two namespaces are not the same attachment.
// "Shell": a shell in the container; an attachment to this pod (its row key) ends first.
void open_container_shell(Workspace& ws, gui::Context<Workspace>& cx, const std::string& container,
                          const std::string& pod_key);
// "Attach": an attachment to the pod; one already running for it stays.
void attach_container(Workspace& ws, gui::Context<Workspace>& cx, const std::string& container,
                      const std::string& pod_key);

}  // namespace kelmo::app
