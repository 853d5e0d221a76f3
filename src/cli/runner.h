#pragma once
// Carries one request to the desktop program and back, and the console
// program's entry.
#include <string>
#include <variant>
#include <vector>

#include "cli/args.h"
#include "cli/output.h"

namespace kelmo::cli {

// The temporary name a download is written under: report.txt gives
// report.kelmo-part, README README.kelmo-part, .bashrc .bashrc.kelmo-part.
std::string download_temp_path(const std::string& target);

std::variant<int, CliError> run_request(const Invocation& inv, RemoteCommand remote);

// Parses, acts and returns the process's exit code.
int console_main(const std::vector<std::string>& args);

}  // namespace kelmo::cli
