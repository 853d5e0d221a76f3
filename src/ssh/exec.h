#pragma once
// Running one remote command without any user interaction.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/result.h"
#include "core/channel.h"
#include "core/oneshot.h"
#include "ssh/output_credit.h"
#include "ssh/records.h"

namespace kelmo::ssh {

struct ExecRequest {
    std::string command;                   // sent unchanged
    std::optional<std::string> stdin_data;  // the whole standard input, if any
    // An exit signal is told as a "killed by signal" line on standard error and
    // counts as status 128. Off, it is ignored, and a command ended by one has
    // no status (for callers that judge by the status and the command's own
    // last error line).
    bool report_signals = true;
    // A refused exec request fails the run; otherwise it waits for whatever
    // the server sends until it closes the channel.
    bool refusal_fails = false;
    // When set, the channel stops reading while the credit's limit of output
    // waits untaken (the owner calls `taken` as it passes output on): a
    // reader that falls behind holds the command, not our memory.
    std::shared_ptr<OutputCredit> output_credit = nullptr;
};

// The exit status, absent when the server sent neither status nor signal.
using ExecResult = Result<std::optional<uint32_t>>;

// Starts the command as a task on the runtime; chunks arrive on `output`, and
// every chunk is sent before the result.
core::OneshotReceiver<ExecResult> spawn_exec(HostSpec spec, ExecRequest request, core::Sender<ExecOutput> output,
                                       ConnectLimits limits = {});

// A command started with a way to stop it: cancel() ends its connection (the
// result then reads "cancelled"); calling it after the end does nothing.
struct ExecRun {
    core::OneshotReceiver<ExecResult> result;
    std::function<void()> cancel;
};
ExecRun start_exec(HostSpec spec, ExecRequest request, core::Sender<ExecOutput> output, ConnectLimits limits = {});

class SshConnection;

// The same over a connection that is already open (a terminal session's, say);
// the connection stays open afterwards.
core::OneshotReceiver<ExecResult> spawn_exec_on(std::shared_ptr<SshConnection> connection, ExecRequest request,
                                          core::Sender<ExecOutput> output);

// "Custom(\"NAME\")" for names other than the twelve usual ones.
std::string signal_text(const std::string& name);

}  // namespace kelmo::ssh
