#pragma once
// A command of the test API server's exec, run as a real process the way a
// kubelet runs it in a container: the argument vector itself (no shell put
// in front), in a private folder of its own that goes with it, its standard
// streams relayed over the remote-command channels (0 stdin, 1 stdout,
// 2 stderr, 255 the v5 stdin close), and the whole process group killed when
// the client goes away.
#include <optional>
#include <string>
#include <vector>

namespace kelmo::test {

class ServerWebSocket;

struct ExecProcessRun {
    // The exit code; a signal's end reads 128 plus its number, as container
    // runtimes report it.
    int exit_code = 0;
    // Set when the program could not be started (not on the container's PATH):
    // the runtime's message, which the server sends as an InternalError.
    std::optional<std::string> start_failure;
    bool client_gone = false;  // the client left before the command ended
    std::string stdin_head;    // the first MiB of what came on stdin
    bool stdin_closed = false; // the v5 close signal came
};

// Runs argv with stdin from channel 0 (or /dev/null without stdin) until it
// ends or the client leaves; the caller sends the exit Status.
ExecProcessRun run_exec_process(ServerWebSocket& ws, const std::vector<std::string>& argv, bool with_stdin,
                                const std::string& protocol);

}  // namespace kelmo::test
