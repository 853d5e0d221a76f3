/*
 * Decides whether a window serves agents, and starts the server on the workspace's backend,
 * keeping either the running server or the error's text in the agents state.
 */
#include "app/agents/agent_server_start.h"

#include "agent/server.h"
#include "app/agents/agent_request.h"
#include "app/agents/agent_transfer.h"
#include "app/records/agents_state.h"

namespace kelmo::app {

bool agent_server_wanted(bool main_window, bool snapshot_mode, const std::optional<std::string>& server_switch) {
    if (!main_window) return false;
    // Only the exact text "1" counts; an unset switch or "true" gives false.
    if (snapshot_mode) return server_switch && *server_switch == "1";
    return true;
}

void start_workspace_agent_server(AgentsState& agents) {
    // Done before the server exists, so no request can arrive ahead of it.
    prepare_agent_transfer_folder(agents.backend->data_directory);
    auto handler = std::make_shared<BackendRequestHandler>(agents.backend);
    auto server = agent::start_agent_server(agent::agent_pipe_name(agents.backend->data_directory), std::move(handler));
    if (!server) {
        agents.server_error = server.error().chain();
        return;
    }
    agents.server = std::make_shared<agent::AgentServer>(std::move(*server));
}

}  // namespace kelmo::app
