#pragma once
// The demo cluster's built-in shell: a small bash look-alike with a prompt,
// line editing, Tab completion, history and a few fixed commands.
#include <optional>
#include <string>
#include <vector>

#include "core/channel.h"
#include "core/oneshot.h"
#include "core/task.h"
#include "kube/resource_row.h"
#include "kube/shell_event.h"

namespace kelmo::kube {

class DemoShell {
public:
    DemoShell(std::string pod, std::string ns);

    // The events one chunk of terminal input gives, in order.
    std::vector<ShellEvent> handle(std::string_view chunk);
    bool ended() const { return ended_; }
    std::string prompt() const;
    const std::string& directory() const { return directory_; }

private:
    void enter(std::vector<ShellEvent>& out);
    void complete(std::vector<ShellEvent>& out);
    void recall(bool up, std::vector<ShellEvent>& out);
    std::string run(const std::vector<std::string>& words);

    std::string pod_;
    std::string ns_;
    std::string directory_ = "/app";
    std::string line_;
    std::vector<std::string> history_;
    std::optional<std::size_t> position_;
    bool ended_ = false;
};

// Why the demo cluster refuses a shell in the pod's container (the one
// named, else its first), as a cluster would: a completed pod, a pod with no
// node, a container that is not running; none when the shell may start.
std::optional<std::string> demo_exec_refusal(const ResourceRow& pod, const std::optional<std::string>& container);

// Runs the shell on the session's channels until exit, Ctrl+D on an empty
// line, the stop signal or the end of input.
core::Task<void> run_demo_shell(std::string pod, std::string ns, core::Receiver<std::string> input,
                                core::Sender<ShellEvent> output, core::OneshotReceiver<std::monostate> stop);

}  // namespace kelmo::kube
