#pragma once
// The desktop program's side of the skill installer and the command link:
// where the skill files are, each coding agent's install state, and the jobs
// the agents page runs on a thread of their own.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "agent/command_link.h"
#include "agent/program_lookup.h"
#include "agent/skill_installer.h"
#include "core/result.h"

namespace kelmo::app {

// The skill state the scan gives when the agent was not found or its state could not be read.
inline constexpr std::uint8_t kSkillUnknown = 255;

struct AgentInstall {
    std::optional<std::filesystem::path> program;
    std::string name;
    agent::CodingAgent kind = agent::CodingAgent::Claude;
    std::uint8_t state = kSkillUnknown;  // agent::SkillState, or kSkillUnknown
};

struct InstallRefresh {
    std::vector<AgentInstall> installs;
    agent::CliLinkState cli = agent::CliLinkState::NoCommand;
    std::optional<std::string> cli_note{};  // a link the user's PATH does not reach (yet)
};

struct SkillActionReport {
    bool failed = false;
    std::string message;
};

struct InstalledAgent {
    std::filesystem::path program;
    std::string name;
    agent::CodingAgent kind = agent::CodingAgent::Claude;
    std::uint8_t state = kSkillUnknown;
    agent::SkillOutcome outcome;
};
struct InstallAllReport {
    std::optional<agent::CliLinkOutcome> cli;
    std::vector<InstalledAgent> agents;
};

// None when there is no skill resources folder (KELMO_AGENT_RESOURCES, else "agents" beside the program).
std::optional<agent::SkillSetup> resolve_skill_setup(const std::string& search_path);
// Always three rows, in Claude Code, Codex, Ridu order.
std::vector<AgentInstall> list_agent_installs();
agent::SkillOutcome change_agent_skill(agent::CodingAgent kind, bool install);

// KELMO_CLI_LINK (else "kelmo"), KELMO_CLI_COMMAND (else the console program beside this one), links in
// ~/.local/bin looked up on the PATH of the user's login shell.
agent::CliLink cli_link_settings();
agent::CliLinkOutcome app_install_cli_link();
Status app_remove_cli_link();
agent::CliLinkCheck app_cli_link_state();

// The jobs block; callers run them off the UI thread.
SkillActionReport skill_action_job(std::string_view agent_id, bool install);
InstallAllReport install_all_job(bool link_cli);
InstallRefresh install_refresh_job();

}  // namespace kelmo::app
