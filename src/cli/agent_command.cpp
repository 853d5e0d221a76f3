/*
 * Runs the agent command in this process: it checks the agent names, finds the folder with the
 * skill files, scans for coding agents, then shows or changes the skill of each one selected. Each
 * agent handled adds a JSON row and a text line in the same pass, and one of the two forms is
 * printed at the end. A wrong name or a missing folder returns a CliError before any skill is
 * touched; later failures are reported per agent and in the exit code.
 */
#include "cli/agent_command.h"

#include <cstdlib>
#include <filesystem>
#include <set>

#include "agent/program_lookup.h"
#include "agent/skill_installer.h"
#include "cli/caller.h"
#include "platform/data_dir.h"

namespace kelmo::cli {
namespace {

using namespace kelmo::agent;

std::optional<std::filesystem::path> resources_folder() {
    const char* env = std::getenv("KELMO_AGENT_RESOURCES");
    // A non-empty KELMO_AGENT_RESOURCES is taken as given, without a check that it exists; it
    // stands for the `agents` folder itself, not its parent.
    if (env && *env) return std::filesystem::path(env);
    // With ec the filesystem calls report failure instead of throwing, so a path that can't be
    // read just counts as not found.
    std::error_code ec;
    auto self = std::filesystem::canonical("/proc/self/exe", ec);
    if (ec || !self.has_parent_path()) return std::nullopt;
    // Beside the program first: here the console program ships in the
    // desktop program's own folder, not in a "bin" folder below it.
    for (const auto& p : {self.parent_path(), self.parent_path().parent_path()})
        if (std::filesystem::is_directory(p / "agents" / "skills", ec)) return p / "agents";
    return std::nullopt;
}

std::string state_word(SkillState s) {
    switch (s) {
    case SkillState::Absent: return "Absent";
    case SkillState::Current: return "Current";
    case SkillState::Stale: return "Outdated";
    case SkillState::Foreign: return "Kept";
    }
    return "";
}

}  // namespace

std::variant<int, CliError> run_agent_command(const Invocation& inv, const AgentCommand& cmd) {
    // An empty selection means every scanned agent, and the set makes a repeated name count once.
    std::set<CodingAgent> selection;
    for (const auto& word : cmd.agents) {
        auto kind = parse_agent_id(word);
        if (!kind) return usage_error("unknown agent `" + word + "`: use claude, codex or muse");
        selection.insert(static_cast<CodingAgent>(*kind));
    }
    auto resources = resources_folder();
    if (!resources)
        return unavailable_error(
            "This kelmo isn't the one inside Kelmo.app, so it has no skill to install. Use /usr/local/bin/kelmo or "
            "the app's Agents settings.");
    auto env = environment_map();
    auto scan = scan_coding_agents(env);
    EnvMap setup_env = env;
    // The setup carries the search path the scan returned in place of the inherited PATH.
    setup_env["PATH"] = scan.path;
    SkillSetup setup;
    setup.resources = *resources;
    if (auto it = env.find("HOME"); it != env.end()) setup.home = it->second;
    setup.manifest = platform::data_dir() / "agent-skills.json";
    setup.env = setup_env;

    int code = 0;
    nlohmann::ordered_json rows = nlohmann::ordered_json::array();
    std::string text;
    for (const auto& [agent, program] : scan.agents) {
        if (!selection.empty() && !selection.count(agent)) continue;
        nlohmann::ordered_json row = nlohmann::ordered_json::object();
        row["agent"] = std::string(program_name(agent));
        row["name"] = std::string(shown_name(agent));
        row["installed"] = program.has_value();
        std::string state;
        if (!program) {
            state = "not installed";
        } else {
            row["path"] = lossy_utf8(program->string());
            auto items = agent_skill_items(agent, *program, setup);
            if (cmd.action == AgentAction::Status) {
                auto s = agent_skill_state(items);
                if (s) {
                    state = state_word(*s);
                } else {
                    state = "failed: " + s.error().chain();
                    // A failure sets the exit code but the loop goes on, so the remaining agents
                    // are still handled and reported.
                    code = 1;
                }
            } else {
                auto outcome = apply_skill_action(items, cmd.action == AgentAction::Install);
                if (outcome.kind == SkillOutcome::Kind::Failed) code = 1;
                state = outcome_text(outcome);
            }
        }
        row["state"] = state;
        std::string name(shown_name(agent));
        // Pads to 12 characters so the states line up; max keeps a longer name from being cut.
        name.resize(std::max<std::size_t>(name.size(), 12), ' ');
        text += name + " " + state + "\n";
        rows.push_back(std::move(row));
    }
    if (inv.json) std::fputs(json_text(rows).c_str(), stdout);
    else std::fputs(text.c_str(), stdout);
    return code;
}

}  // namespace kelmo::cli
