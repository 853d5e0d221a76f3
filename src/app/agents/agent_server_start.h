#pragma once
// Starting the agent socket for the main window's workspace.
#include <optional>
#include <string>

namespace kelmo::app {

struct AgentsState;

// Whether this window serves agents: the main window, and in capture mode
// only with KELMO_AGENT_SERVER=1.
bool agent_server_wanted(bool main_window, bool snapshot_mode, const std::optional<std::string>& server_switch);

// Binds the socket of the data folder; a failure goes to server_error.
void start_workspace_agent_server(AgentsState& agents);

}  // namespace kelmo::app
