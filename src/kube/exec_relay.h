#pragma once
// The relay between a terminal's channels and an opened exec or attach
// stream: keystrokes and sizes in, output and the end out, until the
// terminal side stops it, the input closes, the output ends or something
// fails. The shell and the actions' sessions share it.
#include <memory>
#include <string_view>
#include <variant>

#include "core/channel.h"
#include "core/oneshot.h"
#include "core/task.h"
#include "kube/container_shell.h"
#include "kube/exec_stream.h"
#include "kube/shell_event.h"

namespace kelmo::kube {

// Hands output bytes on to the terminal; false when the terminal side is gone.
using OutputForward = bool (*)(core::Sender<ShellEvent>& events, std::string_view bytes,
                               const std::shared_ptr<const void>& credit);

// What tells one session's relay from another's.
struct ExecRelayMode {
    bool stdin = true;  // without it keystrokes are taken and dropped
    bool sizes = true;  // the stream has a terminal to size; without one sizes are dropped
    OutputForward stderr_out = &send_shell_output;
};

// Relays until the end, then drops the stream's ends and waits at most 500 ms
// for its completion, whose outcome is not reported. A stop, or the input
// channel closing, closes the remote input (when there is one) and sends no
// event; everything else that ends it sends one ShellEnded, unless the
// terminal side is gone.
core::Task<void> relay_exec(ExecStream stream, ExecRelayMode mode, core::OneshotReceiver<std::monostate> stop,
                            core::Receiver<std::string> input, core::Receiver<TerminalSize> sizes,
                            core::Sender<ShellEvent> events);

}  // namespace kelmo::kube
