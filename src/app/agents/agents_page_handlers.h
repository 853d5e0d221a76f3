#pragma once
// What the agents page's controls do: opening and reloading the page, the
// coding-agent scan (or the fixed sample of captures), and the install and
// remove actions, one at a time, each on a thread of its own.
#include <cstdint>
#include <string>
#include <vector>

#include "app/agents/agent_installs.h"
#include "kube/context_list.h"

namespace kelmo::gui {
template <class T>
class Context;
}

namespace kelmo::app {

class Workspace;

enum class AgentsTab : std::uint8_t { Access = 0, Activity = 1 };

// The last finished scan of the coding agents and of the command link.
struct AgentScanResult {
    std::vector<AgentInstall> agents;
    agent::CliLinkState cli_link = agent::CliLinkState::NoCommand;
    std::optional<std::string> cli_note{};  // an installed link the user's PATH does not reach (yet)
};
// The agents page's own per-window state (the rest lives in AgentsState).
struct AgentsPageExtras {
    std::optional<AgentScanResult> agent_scan;
};

// The kubeconfig's contexts for the Access tab: never the demo one, the current first, then by name.
std::vector<std::string> agent_page_context_names(const std::vector<kube::ContextInfo>& contexts);
// The fixed set captures show with KELMO_AGENT_SAMPLE=1.
AgentScanResult sample_agent_scan();

// Opens the page on `tab` and reloads the activity, the contexts and the scan.
void refresh_agents_state(Workspace& w, AgentsTab tab, gui::Context<Workspace>& cx);
void refresh_coding_agents(Workspace& w, gui::Context<Workspace>& cx);
void close_agents_page(Workspace& w, gui::Context<Workspace>& cx);
// Does nothing while another action runs; installs are refused in read-only mode.
void run_agent_action(Workspace& w, const std::string& key, bool install, gui::Context<Workspace>& cx);
void finish_agent_action(Workspace& w, const SkillActionReport& report, gui::Context<Workspace>& cx);

}  // namespace kelmo::app
