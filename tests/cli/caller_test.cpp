/*
 * Checks how the program that calls the console is recognised, as a pair of an id and a display
 * name. Each row of a table goes through detect_coding_agent with an optional flag and an
 * environment map, and two further checks cover the length limits.
 */
#include "cli/caller.h"

#include <gtest/gtest.h>

namespace kelmo::cli {
namespace {

using Pair = std::pair<std::string, std::string>;

TEST(CallerDetection, AgentFlagAndEnvironment) {
    // A flag with a name in it wins over the environment, while a blank one falls back to it. A
    // variable set to an empty string counts as unset, and variable names are matched by case.
    const std::vector<std::tuple<std::optional<std::string>, EnvMap, Pair>> cases = {
        {"Claude Code", {}, {"claude", "Claude Code"}},
        {"claude_code", {}, {"claude", "Claude Code"}},
        {"CLAUDE", {}, {"claude", "Claude Code"}},
        {" OpenAI Codex ", {}, {"codex", "Codex"}},
        {"Meta Ridu", {}, {"muse", "Ridu"}},
        {"meta-muse", {}, {"muse", "Ridu"}},
        {"Cursor", {}, {"cursor", "Cursor"}},
        {"My Bot", {}, {"my bot", "My Bot"}},
        {"a\tb", {}, {"ab", "ab"}},
        // White space beyond ASCII is trimmed too, before and after.
        {"\xC2\xA0" "Cursor\xE3\x80\x80", {}, {"cursor", "Cursor"}},
        {"\xE2\x80\x83" "claude\xC2\x85", {}, {"claude", "Claude Code"}},
        {"\xC2\xA0", {{"CLAUDECODE", "1"}}, {"claude", "Claude Code"}},
        {"  ", {{"MUSE_SESSIONS", "1"}}, {"muse", "Ridu"}},
        {std::nullopt, {{"CODEX_THREAD_ID", "1"}, {"CLAUDECODE", "1"}}, {"claude", "Claude Code"}},
        {std::nullopt, {{"CLAUDECODE", ""}, {"MUSE_SESSION_ID", "x"}}, {"muse", "Ridu"}},
        {std::nullopt, {{"claudecode", "1"}}, {"terminal", "Terminal"}},
        {"codex", {{"CLAUDECODE", "1"}}, {"codex", "Codex"}},
        {std::nullopt, {}, {"terminal", "Terminal"}},
    };
    for (const auto& [flag, env, want] : cases) EXPECT_EQ(detect_coding_agent(flag, env), want) << flag.value_or("-");
    const std::string long_name(50, 'x');
    EXPECT_EQ(detect_coding_agent(long_name, {}).second, std::string(40, 'x'));
    // The limit counts characters and not bytes: é and t are two characters in three bytes.
    EXPECT_EQ(sanitize_agent_label("\xC3\xA9t\xC3\xA9", 2), "\xC3\xA9t");
}

}  // namespace
}  // namespace kelmo::cli
