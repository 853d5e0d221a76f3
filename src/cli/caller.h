#pragma once
// Who runs the console program: a known coding agent, another named agent or
// a person at a terminal.
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "agent/proto.h"

namespace kelmo::cli {

enum class AgentKind : std::uint8_t { Claude, Codex, Muse };
std::string_view agent_kind_id(AgentKind k);    // "claude"
std::string_view agent_kind_name(AgentKind k);  // "Claude Code"

using EnvMap = std::map<std::string, std::string>;
EnvMap environment_map();

std::optional<AgentKind> parse_agent_id(std::string_view text);
std::string sanitize_agent_label(std::string_view text, std::size_t limit);
// id and name
std::pair<std::string, std::string> detect_coding_agent(const std::optional<std::string>& agent, const EnvMap& env);
agent::Caller detect_caller(const std::optional<std::string>& agent);

}  // namespace kelmo::cli
