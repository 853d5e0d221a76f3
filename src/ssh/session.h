#pragma once
// The interactive shell session of one terminal tab.
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/channel.h"
#include "core/oneshot.h"
#include "core/watch.h"
#include "ssh/connection.h"
#include "ssh/output_credit.h"
#include "ssh/records.h"

namespace kelmo::ssh {

struct SessionHandle {
    core::OneshotSender<bool> close;  // sending on it, or dropping it, stops the session
    core::Sender<std::string> input;
    core::Sender<std::pair<uint16_t, uint16_t>> resize;  // (columns, rows)
    core::Sender<std::vector<std::string>> answers;
    // The live connection from the shell request until the session ends; the
    // watch's owner ends with the session.
    core::WatchReceiver<std::shared_ptr<SshConnection>> connection;
    core::Receiver<SessionEvent> events;
    // Output bytes the owner has not taken; report them taken as they are used.
    std::shared_ptr<OutputCredit> output_credit;
};

// Starts the session task on the runtime and returns at once.
SessionHandle start_terminal_session(HostSpec spec, ConnectLimits limits = {});

// "Shell exited with code {}".
std::string format_exit_text(uint32_t status);

}  // namespace kelmo::ssh
