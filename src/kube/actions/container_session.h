#pragma once
// Terminal sessions in a container beside the interactive shell: attaching
// to its main process, or running a given command (the node shell's). The
// same handle and events as the shell (kube/container_shell.h); every
// failure arrives as the one ShellEnded event.
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "kube/container_shell.h"

namespace kelmo::kube {

namespace session_mode {
struct Attach {
    bool tty = false;
    bool stdin = false;
};
struct Command {
    std::vector<std::string> argv;
};
}  // namespace session_mode
using SessionMode = std::variant<session_mode::Attach, session_mode::Command>;

inline constexpr std::string_view kAttachedNotice = "[Attached. Output from now on; press Enter if the prompt doesn't show]";
inline constexpr std::string_view kAttachedReadOnlyNotice = "[Attached read-only: the container wasn't started with stdin]";

// (tty, stdin) of the named container, looked up in spec.containers, then
// spec.ephemeralContainers; (false, false) when neither has it.
std::pair<bool, bool> container_stdio_flags(const nlohmann::ordered_json& pod, const std::string& container);

// Standard error for a terminal: invalid UTF-8 as U+FFFD, LF as CR LF.
std::string terminal_stderr_text(std::string_view bytes);

// Starts the session on the runtime (detached) and returns the terminal
// side's ends; on the demo cluster the events hold one refusal and are closed.
ShellSession start_container_session(std::string context, bool demo, std::string ns, std::string pod,
                                     std::optional<std::string> container, SessionMode mode, std::uint16_t columns,
                                     std::uint16_t rows);

}  // namespace kelmo::kube
