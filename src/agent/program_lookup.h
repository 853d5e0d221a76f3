#pragma once
// Finding the coding agents' programs on the PATH and running them with an
// exact environment and a time limit.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/result.h"

namespace kelmo::agent {

using EnvMap = std::map<std::string, std::string>;

enum class CodingAgent : std::uint8_t { Claude, Codex, Ridu };
inline constexpr CodingAgent kCodingAgents[] = {CodingAgent::Claude, CodingAgent::Codex, CodingAgent::Ridu};
std::string_view program_name(CodingAgent a);  // "claude", "codex", "muse"
std::string_view shown_name(CodingAgent a);    // "Claude Code", "Codex", "Ridu"

// The agent an id text names ("claude", "claude-code", "codex", "muse", "ridu", …), any case.
std::optional<CodingAgent> parse_agent_id(std::string_view text);

// This process's environment.
EnvMap environment_map();

struct AgentScan {
    std::string path;
    std::vector<std::pair<CodingAgent, std::optional<std::filesystem::path>>> agents;
};

// PATH, else Path, else empty.
std::string path_from_env(const EnvMap& env);
// The first executable regular file of that name in the ':'-separated list
// (empty entries skipped, surrounding double quotes stripped).
std::optional<std::filesystem::path> find_on_path(std::string_view name, std::string_view path);
AgentScan scan_coding_agents(const EnvMap& env);

struct RunOutput {
    std::string out, err;  // invalid UTF-8 replaced
    std::uint32_t exit_code = 0;
};

// Runs with exactly the given environment, no input, both outputs captured.
// Over the limit the program is killed and the run fails with
// "<program> <args> took longer than <n>s".
Result<RunOutput> run_with_limit(const std::filesystem::path& program, const std::vector<std::string>& args,
                                 const EnvMap& env, std::chrono::seconds limit);

class CommandRunner {
public:
    CommandRunner(std::filesystem::path program, EnvMap env) : program_(std::move(program)), env_(std::move(env)) {}
    // The exit code is returned, not judged.
    Result<RunOutput> output(const std::vector<std::string>& args) const;
    // Success only with exit code 0; otherwise the program's own output (or
    // "<args> failed") is the error.
    Result<RunOutput> run(const std::vector<std::string>& args) const;
    const std::filesystem::path& program() const { return program_; }

private:
    std::filesystem::path program_;
    EnvMap env_;
};

inline constexpr std::chrono::seconds kAgentProgramLimit{60};

}  // namespace kelmo::agent
