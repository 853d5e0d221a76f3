#pragma once
// An interactive shell in a container joined to a terminal through channels:
// keystrokes and sizes in, output and the end out. The demo cluster answers
// with its built-in shell on the same channels.
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <variant>

#include "core/channel.h"
#include "core/oneshot.h"
#include "core/task.h"
#include "kube/shell_event.h"

namespace kelmo::kube {

using TerminalSize = std::pair<std::uint16_t, std::uint16_t>;  // columns, rows

// The terminal side's handle; dropping it stops the session.
struct ShellSession {
    core::OneshotSender<std::monostate> stop;
    core::Sender<std::string> input;
    core::Sender<TerminalSize> sizes;
    core::Receiver<ShellEvent> events;
};

inline constexpr const char* kShellCommand =
    "export TERM=xterm-256color; if command -v bash >/dev/null 2>&1; then exec bash -i; elif command -v ash >/dev/null "
    "2>&1; then exec ash -i; else exec sh -i; fi";

std::string demo_shell_greeting(const std::string& ns, const std::string& pod);

// Creates the channels, queues the demo greeting when demo is set, starts the
// session on the runtime (detached) and returns the terminal side's ends.
ShellSession start_container_shell(std::string context, bool demo, std::string ns, std::string pod,
                                   std::optional<std::string> container, std::uint16_t columns, std::uint16_t rows);

core::Task<void> run_container_shell(std::string pod, std::string ns, std::string context, std::optional<std::string> container,
                                     std::uint16_t columns, std::uint16_t rows, bool demo,
                                     core::OneshotReceiver<std::monostate> stop, core::Receiver<std::string> input,
                                     core::Receiver<TerminalSize> sizes, core::Sender<ShellEvent> events);

}  // namespace kelmo::kube
