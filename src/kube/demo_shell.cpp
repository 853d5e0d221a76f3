/*
 * Emulates terminal line editing and a shell over plain chunks of text. run_demo_shell takes
 * chunks from the input channel, passes each to DemoShell::handle and sends the resulting events
 * on in order. handle edits line_ byte by byte and produces the echo itself; Enter, Tab and the
 * arrow keys go to enter, complete and recall, which share line_, while history_ and position_
 * carry the recall state. Once ended_ is set, handle returns no more events and the coroutine
 * finishes. demo_exec_refusal stands apart: it decides from a pod's row alone and keeps no state.
 */
#include "kube/demo_shell.h"

#include <fmt/format.h>

#include <random>

#include "core/doorbell.h"

namespace kelmo::kube {
namespace {

// Tab completion offers these in this order. A name added here also needs a branch in run, except
// "exit", which enter handles before run is called.
constexpr const char* kCommands[] = {"ls", "cd", "pwd", "cat", "env", "ps", "uname", "whoami", "clear", "help", "exit"};
constexpr const char* kFiles[] = {"config.yaml", "server.log", "metrics.json", "bin/"};
// Erases the whole screen, then moves the cursor to the top left, so whatever is sent next starts
// on the first row.
constexpr const char* kClear = "\x1b[2J\x1b[H";

std::vector<std::string> words_of(std::string_view s) {
    std::vector<std::string> out;
    size_t i = 0;
    while (i < s.size()) {
        while (i < s.size() && std::isspace(static_cast<unsigned char>(s[i]))) ++i;
        size_t j = i;
        while (j < s.size() && !std::isspace(static_cast<unsigned char>(s[j]))) ++j;
        if (j > i) out.emplace_back(s.substr(i, j - i));
        i = j;
    }
    return out;
}

std::string trim(std::string_view s) {
    auto w = words_of(s);
    if (w.empty()) return {};
    // The blank check above guarantees that both searches find something; on blank input they
    // would give npos and substr would throw.
    size_t b = s.find_first_not_of(" \t\r\n\v\f"), e = s.find_last_not_of(" \t\r\n\v\f");
    return std::string(s.substr(b, e - b + 1));
}

std::string backspaces(size_t n) {
    std::string out;
    // Each "\b \b" steps left, overwrites the cell with a blank and steps left again. One per byte
    // is enough because line_ holds only printable ASCII, one cell per byte.
    for (size_t i = 0; i < n; ++i) out += "\b \b";
    return out;
}

}  // namespace

DemoShell::DemoShell(std::string pod, std::string ns) : pod_(std::move(pod)), ns_(std::move(ns)) {}

std::string DemoShell::prompt() const {
    return fmt::format("\x1b[38;2;56;199;147mapp@{}\x1b[0m:\x1b[38;2;125;155;255m{}\x1b[0m$ ", pod_, directory_);
}

// Needs at least one word, since words[0] is read unchecked; enter returns early on a blank line
// to ensure that. The result is the text to print, with "\r\n" line ends, or empty when the
// command prints nothing.
std::string DemoShell::run(const std::vector<std::string>& words) {
    const std::string& cmd = words[0];
    const std::string arg = words.size() > 1 ? words[1] : std::string();
    if (cmd == "ls") {
        return directory_ == "/app" ? "\x1b[38;2;125;155;255mbin/\x1b[0m  config.yaml  metrics.json  server.log\r\n"
                                    : "hosts  resolv.conf  tmp.sock\r\n";
    }
    if (cmd == "cd") {
        // A bare "cd" goes back to /app. The "/" case below avoids a double slash: "cd bin" gives
        // /app/bin from /app, but /bin from /.
        const std::string target = words.size() > 1 ? arg : "/app";
        if (!target.empty() && target[0] == '/') directory_ = target;
        else if (target == "..") directory_ = "/";
        else if (directory_ == "/") directory_ = "/" + target;
        else directory_ = directory_ + "/" + target;
        return {};
    }
    if (cmd == "pwd") return directory_ + "\r\n";
    if (cmd == "cat") {
        if (arg == "config.yaml") return "server:\r\n  port: 8080\r\n  metrics: true\r\n";
        if (arg == "metrics.json") return "{\"status\":\"ok\",\"rps\":1420,\"p99_ms\":14.2}\r\n";
        return "demo: sample container file contents\r\n";
    }
    if (cmd == "env")
        return fmt::format("POD_NAME={}\r\nPOD_NAMESPACE={}\r\nTERM=xterm-256color\r\nPWD={}\r\n", pod_, ns_, directory_);
    if (cmd == "ps")
        return "PID   USER     TIME  COMMAND\r\n  1   app      0:14  /app/bin/server --port=8080\r\n 42   app      0:00  /bin/bash -i\r\n";
    if (cmd == "uname") return fmt::format("Linux {} 6.6.48-eks arm64 GNU/Linux\r\n", pod_);
    if (cmd == "whoami") return "app\r\n";
    if (cmd == "clear") return kClear;
    if (cmd == "help")
        return "Built-in demo commands: ls, cd, pwd, cat, env, ps, uname, whoami, clear, exit\r\n"
               "Try Tab completion, Up/Down history, Ctrl+C, Ctrl+L.\r\n";
    return fmt::format("bash: {}: command not found (demo shell)\r\n", cmd);
}

void DemoShell::enter(std::vector<ShellEvent>& out) {
    // The line is copied before it is cleared, and position_ is reset so that the next Up starts
    // again from the newest entry. Trimming only affects the ends; spacing between words stays as
    // typed in the history.
    const std::string command = trim(line_);
    line_.clear();
    position_.reset();
    out.push_back(ShellOutput{"\r\n"});
    if (!command.empty()) history_.push_back(command);
    auto words = words_of(command);
    if (words.empty()) {
        out.push_back(ShellOutput{prompt()});
        return;
    }
    if (words[0] == "exit") {
        // No prompt follows: ShellEnded is the last event, and ended_ makes handle drop the rest
        // of the chunk.
        out.push_back(ShellEnded{});
        ended_ = true;
        return;
    }
    std::string output = run(words);
    if (!output.empty()) out.push_back(ShellOutput{std::move(output)});
    out.push_back(ShellOutput{prompt()});
}

// Completes the last word of line_. With "ca" only "cat" matches, so "t " is added and echoed;
// with "c" the matches cd, cat and clear are listed and line_ stays as it was.
void DemoShell::complete(std::vector<ShellEvent>& out) {
    auto words = words_of(line_);
    const bool trailing_space = !line_.empty() && line_.back() == ' ';
    // After a trailing space a new word begins, so its prefix is empty and every candidate
    // matches.
    const std::string prefix = trailing_space || words.empty() ? std::string() : words.back();
    const bool commands = words.empty() || (words.size() == 1 && !trailing_space);
    std::vector<std::string> matches;
    auto consider = [&](const char* candidate) {
        if (std::string_view(candidate).rfind(prefix, 0) == 0) matches.emplace_back(candidate);
    };
    if (commands)
        for (const char* c : kCommands) consider(c);
    else
        for (const char* f : kFiles) consider(f);
    if (matches.empty()) return;
    if (matches.size() == 1) {
        const std::string rest = matches[0].substr(prefix.size());
        line_ += rest;
        // A directory gets no space after it, so that the path can be continued. If the word was
        // already complete, rest is empty and a space is added even after "/".
        if (!rest.empty() && matches[0].back() == '/') {
            out.push_back(ShellOutput{rest});
        } else {
            line_ += ' ';
            out.push_back(ShellOutput{rest + " "});
        }
        return;
    }
    std::string list;
    for (size_t i = 0; i < matches.size(); ++i) list += (i ? "  " : "") + matches[i];
    out.push_back(ShellOutput{"\r\n" + list + "\r\n" + prompt() + line_});
}

// An empty position_ means no history entry is being shown. With history ls, pwd: Up shows pwd, Up
// again shows ls and stays there; Down returns to pwd, and one more Down empties the line and
// resets position_.
void DemoShell::recall(bool up, std::vector<ShellEvent>& out) {
    std::string next;
    if (up) {
        if (history_.empty()) return;
        position_ = position_ ? (*position_ > 0 ? *position_ - 1 : 0) : history_.size() - 1;
        next = history_[*position_];
    } else {
        if (!position_) return;
        if (*position_ + 1 < history_.size()) {
            position_ = *position_ + 1;
            next = history_[*position_];
        } else {
            position_.reset();
        }
    }
    // The erase count comes from the old line, so this must run before line_ is replaced.
    out.push_back(ShellOutput{backspaces(line_.size()) + next});
    line_ = next;
}

std::vector<ShellEvent> DemoShell::handle(std::string_view chunk) {
    std::vector<ShellEvent> out;
    if (ended_) return out;
    // The arrow sequences are matched against the whole chunk, which also guarantees that chunk[2]
    // exists.
    if (chunk == "\x1b[A" || chunk == "\x1b[B") {
        recall(chunk[2] == 'A', out);
        return out;
    }
    // Collects a run of printable bytes into one output event. It is flushed before each control
    // byte is handled, so events keep typing order: "ls\r" gives "ls", a line break, the listing,
    // then the prompt.
    std::string echo;
    auto flush_echo = [&] {
        if (!echo.empty()) out.push_back(ShellOutput{std::exchange(echo, {})});
    };
    for (unsigned char b : chunk) {
        if (b >= 32 && b <= 126) {
            line_ += char(b);
            echo += char(b);
            continue;
        }
        flush_echo();
        switch (b) {
            case 3:
                line_.clear();
                position_.reset();
                out.push_back(ShellOutput{"^C\r\n" + prompt()});
                break;
            case 4:
                // Ctrl+D ends the shell only on an empty line; with text on it the key does
                // nothing.
                if (line_.empty()) {
                    out.push_back(ShellOutput{"exit\r\n"});
                    out.push_back(ShellEnded{});
                    ended_ = true;
                    return out;
                }
                break;
            case 8:
            case 127:
                if (!line_.empty()) {
                    line_.pop_back();
                    out.push_back(ShellOutput{"\b \b"});
                }
                break;
            case 9: complete(out); break;
            case 10:
            case 13:
                enter(out);
                if (ended_) return out;
                break;
            // Ctrl+L redraws the prompt and the unfinished line after clearing; line_ itself is
            // unchanged, so editing goes on.
            case 12: out.push_back(ShellOutput{kClear + prompt() + line_}); break;
            default: break;
        }
    }
    flush_echo();
    return out;
}

// The strings and channel ends are taken by value so that they live in the coroutine frame across
// each suspension.
core::Task<void> run_demo_shell(std::string pod, std::string ns, core::Receiver<std::string> input,
                                core::Sender<ShellEvent> output, core::OneshotReceiver<std::monostate> stop) {
    DemoShell shell(std::move(pod), std::move(ns));
    // Waits for whichever comes first: a chunk, the end of input, or the stop
    // signal; when both are ready, a coin decides, so neither goes first always.
    core::Doorbell bell;
    stop.attach(bell);
    input.attach(bell);
    std::minstd_rand random(std::random_device{}());
    for (;;) {
        const bool stop_first = random() & 1;
        // Any result other than empty counts as the stop signal.
        if (stop_first && !stop.try_recv().is_empty()) co_return;
        auto chunk = input.try_recv();
        if (chunk.is_closed()) co_return;
        if (!chunk.has_value()) {
            if (!stop_first && !stop.try_recv().is_empty()) co_return;
            // Reached only after both channels were polled without result in this pass, whichever
            // order the coin chose.
            co_await bell.wait();
            continue;
        }
        for (auto& event : shell.handle(*chunk)) output.send(std::move(event));
        if (shell.ended()) co_return;
    }
}

std::optional<std::string> demo_exec_refusal(const ResourceRow& pod, const std::optional<std::string>& container) {
    const std::string ns = pod.ns.value_or("default");
    auto refused = [&](const std::string& why) { return fmt::format("exec failed in {}/{}: {}", ns, pod.name, why); };
    if (pod.status == "Completed" || pod.status == "Succeeded")
        return refused("cannot exec into a container in a completed pod; current phase is Succeeded (400)");
    // The first container is the default, and a matching name replaces it. It stays null for a pod
    // without containers, so both uses below test it first.
    const ContainerInfo* chosen = pod.containers.empty() ? nullptr : &pod.containers.front();
    for (const auto& c : pod.containers)
        if (container && c.name == *container) chosen = &c;
    if (pod.status == "Pending") {
        // A pending pod on its node is still making its containers: none to join yet.
        if (json_string(*pod.object, {"spec", "nodeName"}) && chosen)
            return refused(fmt::format("unable to upgrade connection: container not found (\"{}\")", chosen->name));
        return refused(fmt::format("pod {} does not have a host assigned (400)", pod.name));
    }
    // A container that waits to restart has no process to join: the kubelet
    // does not find it among the running ones.
    if (chosen && chosen->state != "Running")
        return refused(fmt::format("unable to upgrade connection: container not found (\"{}\")", chosen->name));
    return std::nullopt;
}

}  // namespace kelmo::kube
