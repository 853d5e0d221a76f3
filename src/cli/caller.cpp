/*
 * Settles the id and name under which a request is made. An explicitly given agent comes first,
 * then the marks that known agents leave in the environment, and a plain terminal is the fallback.
 * The result is joined with the process id and the working directory into the Caller.
 */
#include "cli/caller.h"

#include <unistd.h>

#include <array>
#include <filesystem>

#include "cli/output.h"
#include "core/ascii.h"
#include "core/whitespace.h"

namespace kelmo::cli {
std::string sanitize_agent_label(std::string_view text, std::size_t limit) {
    // Work on the valid UTF-8 form so that characters, not bytes, are counted.
    const std::string s = lossy_utf8(text);
    std::string out;
    std::size_t count = 0, i = 0;
    // The limit counts kept characters, so dropped control characters use none of it. Continuation
    // bytes are read without a bounds check, which relies on s being valid UTF-8.
    while (i < s.size() && count < limit) {
        const auto b = static_cast<unsigned char>(s[i]);
        // The lead byte gives the length: 0xE2 >> 4 is 14, so three bytes, and E2 80 A6 decodes to
        // U+2026.
        const std::size_t n = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : 4;
        char32_t c = n == 1 ? b : b & (0x7f >> n);
        for (std::size_t k = 1; k < n; ++k) c = (c << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3f);
        const bool control = c <= 31 || (c >= 127 && c <= 159);
        if (!control) {
            out.append(s, i, n);
            ++count;
        }
        i += n;
    }
    return out;
}

std::pair<std::string, std::string> detect_coding_agent(const std::optional<std::string>& agent, const EnvMap& env) {
    if (agent) {
        // Any white space, as a name pasted from elsewhere may bring (a no-break space).
        const auto value = core::trim_whitespace(*agent);
        // A blank name counts as none given and falls through to the environment.
        if (!value.empty()) {
            if (auto kind = parse_agent_id(value))
                return {std::string(agent::program_name(*kind)), std::string(agent::shown_name(*kind))};
            auto label = sanitize_agent_label(value, 40);
            return {core::ascii_lower(label), label};
        }
    }
    // Order matters, as the first variable with a value wins: with both CLAUDECODE and
    // CODEX_THREAD_ID set, the answer is Claude.
    static constexpr std::array<std::pair<std::string_view, agent::CodingAgent>, 9> vars = {{
        {"CLAUDECODE", agent::CodingAgent::Claude},
        {"CLAUDE_CODE_ENTRYPOINT", agent::CodingAgent::Claude},
        {"CODEX_THREAD_ID", agent::CodingAgent::Codex},
        {"CODEX_SANDBOX", agent::CodingAgent::Codex},
        {"CODEX_SANDBOX_NETWORK_DISABLED", agent::CodingAgent::Codex},
        {"CODEX_SESSION_ID", agent::CodingAgent::Codex},
        {"MUSE_CURRENT_SESSION_LOG", agent::CodingAgent::Ridu},
        {"MUSE_SESSION_ID", agent::CodingAgent::Ridu},
        {"MUSE_SESSIONS", agent::CodingAgent::Ridu},
    }};
    for (const auto& [name, kind] : vars) {
        auto it = env.find(std::string(name));
        if (it != env.end() && !it->second.empty())
            return {std::string(agent::program_name(kind)), std::string(agent::shown_name(kind))};
    }
    return {"terminal", "Terminal"};
}

agent::Caller detect_caller(const std::optional<std::string>& agent) {
    agent::Caller c;
    std::tie(c.id, c.name) = detect_coding_agent(agent, environment_map());
    c.pid = static_cast<std::uint32_t>(::getpid());
    std::error_code ec;
    // The error_code form doesn't throw when the working directory is gone; c.cwd then stays as
    // constructed.
    auto cwd = std::filesystem::current_path(ec);
    if (!ec) c.cwd = lossy_utf8(cwd.string());
    return c;
}

}  // namespace kelmo::cli
