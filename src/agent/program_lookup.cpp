#include "agent/program_lookup.h"

#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>

#include "agent/lossy_utf8.h"
#include "core/ascii.h"
#include "core/whitespace.h"
#include "platform/os_error.h"
#include "platform/process.h"
#include "platform/start_failure.h"

extern char** environ;

namespace kelmo::agent {
namespace {

std::string trimmed(std::string s) {
    const auto ws = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
    while (!s.empty() && ws(s.back())) s.pop_back();
    std::size_t i = 0;
    while (i < s.size() && ws(s[i])) ++i;
    return s.substr(i);
}

std::string join_args(const std::vector<std::string>& args) {
    std::string out;
    for (const auto& a : args) {
        if (!out.empty()) out += ' ';
        out += a;
    }
    return out;
}

}  // namespace

std::string_view program_name(CodingAgent a) {
    static constexpr std::array<std::string_view, 3> n = {"claude", "codex", "muse"};
    return n[static_cast<std::size_t>(a)];
}
std::string_view shown_name(CodingAgent a) {
    static constexpr std::array<std::string_view, 3> n = {"Claude Code", "Codex", "Ridu"};
    return n[static_cast<std::size_t>(a)];
}

std::string path_from_env(const EnvMap& env) {
    if (auto it = env.find("PATH"); it != env.end()) return it->second;
    if (auto it = env.find("Path"); it != env.end()) return it->second;
    return {};
}

// PATHEXT and ';' are Windows': here PATH is ':'-separated and a program is an
// executable file under its bare name.
std::optional<std::filesystem::path> find_on_path(std::string_view name, std::string_view path) {
    while (!path.empty()) {
        auto sep = path.find(':');
        auto piece = path.substr(0, sep);
        path = sep == std::string_view::npos ? std::string_view() : path.substr(sep + 1);
        while (!piece.empty() && piece.front() == '"') piece.remove_prefix(1);
        while (!piece.empty() && piece.back() == '"') piece.remove_suffix(1);
        if (piece.empty()) continue;
        auto candidate = std::filesystem::path(piece) / name;
        struct stat st {};
        if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(candidate.c_str(), X_OK) == 0)
            return candidate;
    }
    return std::nullopt;
}

AgentScan scan_coding_agents(const EnvMap& env) {
    AgentScan scan;
    scan.path = path_from_env(env);
    for (auto a : kCodingAgents) scan.agents.emplace_back(a, find_on_path(program_name(a), scan.path));
    return scan;
}

Result<RunOutput> run_with_limit(const std::filesystem::path& program, const std::vector<std::string>& args,
                                 const EnvMap& env, std::chrono::seconds limit) {
    const auto program_text = program.string();
    if (::access(program.c_str(), X_OK) != 0) return Error(program_text + ": " + platform::os_error_text(errno));
    // Started itself, not through a launcher: a program that passes the check
    // above but cannot start (a #! line naming no interpreter, a file that is
    // no program) is an error here, not a launcher's exit code.
    platform::ProcessSpec spec;
    spec.argv = {program_text.find('/') == std::string::npos ? "./" + program_text : program_text};
    spec.argv.insert(spec.argv.end(), args.begin(), args.end());
    spec.env.assign(env.begin(), env.end());
    spec.inherit_env = false;
    spec.pipe_stdin = false;
    auto done = platform::run_process(spec, {}, limit);
    if (!done) return Error(program_text + ": " + platform::system_text_of_start_failure(done.error(), spec.argv[0]));
    if (done->timed_out)
        return Error(program_text + " " + join_args(args) + " took longer than " + std::to_string(limit.count()) + "s");
    RunOutput out;
    out.out = lossy_utf8(done->out);
    out.err = lossy_utf8(done->err);
    const auto& st = done->status;
    out.exit_code = st.code ? static_cast<std::uint32_t>(*st.code) : static_cast<std::uint32_t>(128 + st.signal.value_or(0));
    return out;
}

Result<RunOutput> CommandRunner::output(const std::vector<std::string>& args) const {
    return run_with_limit(program_, args, env_, kAgentProgramLimit);
}

Result<RunOutput> CommandRunner::run(const std::vector<std::string>& args) const {
    KELMO_TRY(out, output(args));
    if (out.exit_code == 0) return out;
    auto text = trimmed(out.out + out.err);
    if (text.empty()) text = join_args(args) + " failed";
    return Error(text);
}

EnvMap environment_map() {
    EnvMap env;
    for (char** e = environ; e && *e; ++e) {
        std::string_view kv(*e);
        auto eq = kv.find('=');
        if (eq == std::string_view::npos) continue;
        env.emplace(std::string(kv.substr(0, eq)), std::string(kv.substr(eq + 1)));
    }
    return env;
}

std::optional<CodingAgent> parse_agent_id(std::string_view text) {
    std::string s = core::ascii_lower(core::trim_whitespace(text));
    for (auto& c : s)
        if (c == ' ' || c == '_') c = '-';
    if (s == "claude" || s == "claude-code" || s == "claudecode") return CodingAgent::Claude;
    if (s == "codex" || s == "openai-codex") return CodingAgent::Codex;
    // The agent is shown as Ridu; its program and id stay muse.
    if (s == "muse" || s == "meta-muse" || s == "ridu" || s == "meta-ridu") return CodingAgent::Ridu;
    return std::nullopt;
}

}  // namespace kelmo::agent
