// Entry of the console program `kelmo`.
#include <csignal>
#include <string>
#include <vector>

#include "cli/runner.h"

int main(int argc, char** argv) {
    // A reader that goes away must not kill us; writes report EPIPE instead.
    std::signal(SIGPIPE, SIG_IGN);
    std::vector<std::string> args(argv + 1, argv + argc);
    return kelmo::cli::console_main(args);
}
