#pragma once
// Who runs the console program: a known coding agent, another named agent or
// a person at a terminal.
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "agent/program_lookup.h"
#include "agent/proto.h"

namespace kelmo::cli {

using agent::EnvMap;
using agent::environment_map;
using agent::parse_agent_id;

std::string sanitize_agent_label(std::string_view text, std::size_t limit);
// id and name
std::pair<std::string, std::string> detect_coding_agent(const std::optional<std::string>& agent, const EnvMap& env);
agent::Caller detect_caller(const std::optional<std::string>& agent);

}  // namespace kelmo::cli
