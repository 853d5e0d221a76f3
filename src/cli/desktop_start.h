#pragma once
// Reaching the desktop program: connect to its socket, or start it once and
// wait for the socket to appear.
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "cli/output.h"
#include "cli/pipe_client.h"

namespace kelmo::cli {

// The environment handed to a started desktop program: ours without the
// KELMO_ start-up overrides (only KELMO_DATA_DIR and KELMO_LOG pass), so
// that an agent's environment cannot script the owner's window.
std::vector<std::string> desktop_environment(const std::map<std::string, std::string>& env);

// KELMO_APP when set and not empty, else `kelmo` beside this program.
std::variant<std::filesystem::path, CliError> desktop_program_path();

// Starts the program detached (own session, standard streams on /dev/null).
std::optional<CliError> start_desktop_program();

// The open connection, or an error with code unavailable.
std::variant<PipeConnection, CliError> connect_or_start();

}  // namespace kelmo::cli
