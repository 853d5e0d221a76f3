#pragma once
// `kelmo agent install|remove|status [names…]`: the skill installer run in
// the console process, without the desktop program.
#include <variant>

#include "cli/args.h"
#include "cli/output.h"

namespace kelmo::cli {

std::variant<int, CliError> run_agent_command(const Invocation& inv, const AgentCommand& cmd);

}  // namespace kelmo::cli
