/*
 * Finds the coding agents, works out where the skill files and the command link belong, and turns
 * the outcome of each install or removal into a report for the page. Skill work starts with
 * scan_with_setup, whose search path goes into the setup; program and setup then give the skill
 * items that are read or changed. No result is kept between calls, so each job sees the machine as
 * it is at that moment. Environment variables can override the resources folder, link name and
 * link command, and an empty one counts as unset.
 */
#include "app/agents/agent_installs.h"

#include <cstdlib>

#include "platform/data_dir.h"

namespace kelmo::app {

namespace fs = std::filesystem;
using agent::CodingAgent;
using agent::SkillOutcome;

namespace {

// Copies the text, since the pointer from getenv may go stale when the environment changes. An
// unset variable gives none and an empty one gives an empty string; callers that treat both alike
// test for that themselves.
std::optional<std::string> env_text(const char* name) {
    const char* v = std::getenv(name);
    if (!v) return std::nullopt;
    return std::string(v);
}

// The link in /proc names the real executable, so starting the program through a symlink elsewhere
// still gives the folder its files lie in.
std::optional<fs::path> own_folder() {
    std::error_code ec;
    auto self = fs::read_symlink("/proc/self/exe", ec);
    if (ec || !self.has_parent_path()) return std::nullopt;
    return self.parent_path();
}

// The scan, the search path it used and the setup built from it.
struct ScanWithSetup {
    agent::AgentScan scan;
    std::optional<agent::SkillSetup> setup;
};
// The scan must come first: the setup is built from the search path it reports.
ScanWithSetup scan_with_setup() {
    ScanWithSetup s;
    s.scan = agent::scan_coding_agents(agent::environment_map());
    s.setup = resolve_skill_setup(s.scan.path);
    return s;
}

// The number is the SkillState's own, for example 1 for Current and 3 for Foreign. A state that
// can't be read becomes kSkillUnknown, so one unreadable agent doesn't spoil the whole list.
std::uint8_t state_of(CodingAgent kind, const fs::path& program, const agent::SkillSetup& setup) {
    auto state = agent::agent_skill_state(agent::agent_skill_items(kind, program, setup));
    return state ? static_cast<std::uint8_t>(*state) : kSkillUnknown;
}

AgentInstall refresh_agent_install(CodingAgent kind, const std::optional<fs::path>& program,
                                   const std::optional<agent::SkillSetup>& setup) {
    AgentInstall row;
    row.program = program;
    row.name = std::string(agent::shown_name(kind));
    row.kind = kind;
    // Without a program or a setup the row is still returned, with its state left at
    // kSkillUnknown.
    if (program && setup) row.state = state_of(kind, *program, *setup);
    return row;
}

constexpr const char* kNoSkill = "this copy of Kelmo has no skill to install";

}  // namespace

std::optional<agent::SkillSetup> resolve_skill_setup(const std::string& search_path) {
    agent::SkillSetup setup;
    setup.env = agent::environment_map();
    if (auto it = setup.env.find("HOME"); it != setup.env.end()) setup.home = it->second;
    // Replaces the PATH this process was started with, so the agents' programs run with the search
    // path the scan used.
    setup.env["PATH"] = search_path;
    if (auto given = env_text("KELMO_AGENT_RESOURCES"); given && !given->empty()) {
        setup.resources = *given;  // taken as given, existing or not
    } else {
        auto folder = own_folder();
        std::error_code ec;
        // The error_code overload doesn't throw; a missing or unreadable folder simply means no
        // setup, which callers report as kNoSkill.
        if (!folder || !fs::is_directory(*folder / "agents", ec)) return std::nullopt;
        setup.resources = *folder / "agents";
    }
    setup.manifest = platform::data_dir() / "agent-skills.json";
    return setup;
}

std::vector<AgentInstall> list_agent_installs() {
    const auto s = scan_with_setup();
    std::vector<AgentInstall> rows;
    for (const auto& [kind, program] : s.scan.agents) rows.push_back(refresh_agent_install(kind, program, s.setup));
    return rows;
}

// Scans again and doesn't rely on an earlier list, so an agent removed since then gives Failed
// with its name.
SkillOutcome change_agent_skill(CodingAgent kind, bool install) {
    const auto s = scan_with_setup();
    std::optional<fs::path> program;
    for (const auto& [k, p] : s.scan.agents)
        if (k == kind) program = p;
    if (!program) return SkillOutcome{SkillOutcome::Kind::Failed, std::string(agent::shown_name(kind)) + " isn't installed"};
    if (!s.setup) return SkillOutcome{SkillOutcome::Kind::Failed, kNoSkill};
    return agent::apply_skill_action(agent::agent_skill_items(kind, *program, *s.setup), install);
}

agent::CliLink cli_link_settings() {
    agent::CliLink link;
    if (auto name = env_text("KELMO_CLI_LINK"); name && !name->empty()) link.name = *name;
    // A command given by the environment is taken without a check, while the one beside this
    // program is used only if it is a regular file. If neither applies, link.command keeps its
    // default.
    if (auto command = env_text("KELMO_CLI_COMMAND"); command && !command->empty()) {
        link.command = fs::path(*command);
    } else if (auto folder = own_folder()) {
        std::error_code ec;
        const auto beside = agent::default_cli_command(*folder);
        if (fs::is_regular_file(beside, ec)) link.command = beside;
    }
    // With no HOME, an empty path would make the link folder a relative ".local/bin" below the
    // current directory; the /nonexistent prefix prevents that.
    const auto home = env_text("HOME").value_or("");
    // The state comes from the user's login shell, not from this program's PATH, which may be older than a
    // change the user made or lack the folder a fresh shell would have.
    link.system = std::make_shared<agent::UserLinkFolder>(agent::UserLinkFolder::Options{
        fs::path(home.empty() ? "/nonexistent" : home) / ".local" / "bin", agent::user_login_shell()});
    return link;
}

agent::CliLinkOutcome app_install_cli_link() { return agent::install_cli_link(cli_link_settings()); }

Status app_remove_cli_link() { return agent::remove_cli_link(cli_link_settings()); }

agent::CliLinkCheck app_cli_link_state() { return agent::check_cli_link(cli_link_settings()); }

// The first value of each report says whether it failed, the second is the text to show. "cli" is
// handled before parse_agent_id because it names the command link, not a coding agent.
SkillActionReport skill_action_job(std::string_view agent_id, bool install) {
    if (agent_id == "cli") {
        if (install) {
            auto outcome = app_install_cli_link();
            if (auto* msg = std::get_if<agent::link_outcome::Message>(&outcome)) return {true, msg->text};
            // A declined elevation prompt: the user knows, nothing is said.
            if (std::holds_alternative<agent::link_outcome::Cancelled>(outcome)) return {false, ""};
            // The note says the link folder is not on PATH yet: the owner needs to know.
            const auto& note = std::get<agent::link_outcome::Done>(outcome).note;
            return {false, note ? "Command line tool installed. " + *note : "Command line tool installed"};
        }
        auto removed = app_remove_cli_link();
        if (!removed) return {true, removed.error().chain()};
        return {false, "Command line tool removed"};
    }
    const auto kind = agent::parse_agent_id(agent_id);
    if (!kind) return {true, "unknown agent " + std::string(agent_id)};
    const std::string name(agent::shown_name(*kind));
    const auto outcome = change_agent_skill(*kind, install);
    switch (outcome.kind) {
    // Counts as a failure because the change that was asked for was not made.
    case SkillOutcome::Kind::KeptYourCopy: return {true, name + "'s copy has been edited, so Kelmo leaves it alone"};
    case SkillOutcome::Kind::Failed: return {true, outcome.message};
    default: return {false, name + ": " + agent::outcome_text(outcome)};
    }
}

InstallAllReport install_all_job(bool link_cli) {
    InstallAllReport report;
    // When no link is wanted, report.cli stays empty, which sets "not asked for" apart from an
    // outcome.
    if (link_cli) report.cli = app_install_cli_link();
    const auto s = scan_with_setup();
    for (const auto& [kind, program] : s.scan.agents) {
        if (!program) continue;
        InstalledAgent row;
        row.program = *program;
        row.name = std::string(agent::shown_name(kind));
        row.kind = kind;
        // A missing setup doesn't end the job: each agent found still gets a row that says why
        // nothing was installed.
        if (!s.setup) {
            row.outcome = SkillOutcome{SkillOutcome::Kind::Failed, kNoSkill};
        } else {
            row.outcome = agent::apply_skill_action(agent::agent_skill_items(kind, *program, *s.setup), true);
            // Read again after the action and not derived from the outcome, so the row also shows
            // the state after a failed or declined install.
            row.state = state_of(kind, *program, *s.setup);
        }
        report.agents.push_back(std::move(row));
    }
    return report;
}

InstallRefresh install_refresh_job() {
    InstallRefresh r;
    auto cli = app_cli_link_state();
    r.cli = cli.state;
    r.cli_note = std::move(cli.note);
    r.installs = list_agent_installs();
    return r;
}

}  // namespace kelmo::app
