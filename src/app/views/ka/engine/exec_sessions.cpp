/*
 * Connects the inspector's terminal to a shell in a container, either by attaching to a listed one
 * or through a pod created for a node. A node shell first runs a background setup whose lines are
 * relayed to the terminal; its pod then gets a session that is polled for output. Two counters
 * sort out late arrivals: exec_generation marks the session the inspector shows, exec_epoch the
 * node shell start it is waiting for. A node shell pod that no session takes over is handed to
 * cleanup.
 */
#include "app/views/ka/engine/exec_sessions.h"

#include <chrono>
#include <cstdio>
#include <utility>
#include <variant>

#include <fmt/format.h>

#include "app/views/ka/engine/terminal_notices.h"
#include "app/workspace/workspace.h"
#include "core/log.h"
#include "core/runtime.h"
#include "core/sleep.h"
#include "gui/async_app.h"
#include "gui/context.h"
#include "kube/actions/container_session.h"

namespace kelmo::app {

using ui::terminal::GhosttyTerminal;
using WorkspaceCx = gui::Context<Workspace>;

namespace {

// At most about 62 polls a second for shell output, against 6 or 7 relays a second for setup
// lines.
constexpr std::chrono::milliseconds kExecPoll{16};
constexpr std::chrono::milliseconds kSetupRelay{150};

// What one poll of the session's channel found.
struct ExecBatch {
    bool connected = false;
    // With the stream's credits: its room comes back as the terminal parses.
    ui::terminal::CreditedOutput output;
    bool ended = false;
    std::optional<std::string> error;
    bool closed = false;  // the stream stopped without saying how
};

// Empties the queue until nothing is left, the channel is closed or the end event comes. Output
// chunks are joined in order, so the terminal gets one batch for each poll. A stated end leaves
// `closed` false, which tells it apart from a stream that merely stopped.
ExecBatch take_exec_batch(core::Receiver<kube::ShellEvent>& events) {
    ExecBatch batch;
    for (;;) {
        auto next = events.try_recv();
        if (next.is_empty()) break;
        if (next.is_closed()) {
            batch.closed = true;
            break;
        }
        if (std::holds_alternative<kube::ShellConnected>(*next)) batch.connected = true;
        else if (auto* out = std::get_if<kube::ShellOutput>(&*next)) batch.output.append(out->bytes, std::move(out->credit));
        else {
            batch.ended = true;
            // Whatever is neither a connect nor output is taken to be the end event, so a further
            // kind of ShellEvent would make this std::get throw.
            batch.error = std::get<kube::ShellEnded>(*next).message;
            break;
        }
    }
    return batch;
}

core::Task<> relay_node_shell_setup(gui::WeakEntity<Workspace> self, core::Receiver<std::string> lines,
                                    core::OneshotReceiver<Result<kube::NodeShellPod>> outcome, std::string context,
                                    bool demo, std::uint64_t mark) {
    for (;;) {
        co_await core::sleep_for(kSetupRelay);
        // The outcome is looked at before the lines are taken: every line the
        // setup sent before its outcome is then in the queue, and goes first.
        auto done = outcome.try_recv();
        std::vector<std::string> batch;
        for (auto line = lines.try_recv(); line.has_value(); line = lines.try_recv()) batch.push_back(std::move(*line));
        if (!batch.empty())
            self.update([&](Workspace& w, WorkspaceCx& c) { apply_node_shell_progress(w, c, batch, mark); });
        // Only an outcome still pending keeps the loop going. A sender that went away without one
        // counts as a failed setup and gets the fixed message below.
        if (done.is_empty()) continue;
        Result<kube::NodeShellPod> result =
            done.has_value() ? std::move(*done) : Result<kube::NodeShellPod>(Error("Node shell setup stopped"));
        // A copy kept aside, because the result is moved into the update below and the pod's names
        // are still needed if the window turns out to be gone.
        std::optional<kube::NodeShellPod> pod;
        if (result) pod = *result;
        const bool applied = self.update([&](Workspace& w, WorkspaceCx& c) {
            apply_node_shell_outcome(w, c, std::move(result), context, demo, mark);
        });
        // A running pod that nobody will use goes at once.
        if (!applied && pod) spawn_exec_cleanup(NodeShellPodRef{context, pod->ns, pod->name, demo});
        co_return;
    }
}

}  // namespace

// Takes over the session's input, sizes, stop handle and events. The generation passed in must be
// the inspector's current one: the polling task compares it at each update and stops once the
// inspector has moved on.
void attach_exec_session(Workspace& ws, WorkspaceCx& cx, kube::ShellSession session, std::uint64_t generation) {
    auto& s = ws.inspector;
    s.exec_input = std::move(session.input);
    // Input held back while there was no session goes out first, and the exchange empties the
    // buffer so that it is sent only once.
    if (!s.exec_input_waiting.empty()) s.exec_input->send(std::exchange(s.exec_input_waiting, {}));
    s.exec_sizes = std::move(session.sizes);
    *ws.action_dialogs.inspector_shell = std::move(session.stop);
    s.exec_task = cx.spawn([events = std::move(session.events), generation](gui::WeakEntity<Workspace> self,
                                                                            gui::AsyncApp) mutable -> core::Task<> {
        for (;;) {
            ExecBatch batch = take_exec_batch(events);
            const bool finished = batch.ended || batch.closed;
            // A poll that found nothing skips the update, so an idle shell costs the window no
            // work.
            if (batch.connected || !batch.output.bytes.empty() || finished) {
                // The value_or(false) treats a window that is gone like an outdated generation,
                // and both end the polling.
                const bool current = self.update([&](Workspace& w, WorkspaceCx& c) {
                                             if (w.inspector.exec_generation != generation) return false;
                                             w.apply_exec_batch(c, batch.connected, std::move(batch.output), batch.ended,
                                                                batch.error, batch.closed);
                                             return true;
                                         }).value_or(false);
                if (!current) co_return;
            }
            // The end event is the last word: a Disconnected reason is never overwritten.
            if (finished) co_return;
            co_await core::sleep_for(kExecPoll);
        }
    });
}

kube::ShellSession start_attach_session(const Workspace& ws, const kube::ResourceRow& row, std::uint16_t columns,
                                        std::uint16_t rows) {
    // The selected container wins over the first listed one. If the row lists none, the name stays
    // empty and is passed on below as nullopt rather than as an empty string.
    std::string container = ws.inspector.selected_container.value_or(row.containers.empty() ? "" : row.containers.front().name);
    // The flags are looked up for the same container name, so that the attach asks for a terminal
    // and input as that container declares them.
    const auto [tty, stdin] = kube::container_stdio_flags(row.object, container);
    std::optional<std::string> named;
    if (!container.empty()) named = container;
    return kube::start_container_session(ws.row_context_name(row.id), ws.row_context_is_demo(row.id), row.ns.value_or("default"),
                                         row.name, std::move(named), kube::session_mode::Attach{tty, stdin}, columns, rows);
}

void start_node_shell_session(Workspace& ws, WorkspaceCx& cx, const kube::ResourceRow& row) {
    ws.inspector_terminal.update([&](GhosttyTerminal& term, TerminalCx& tcx) {
        term.reset(tcx);
        write_debug_pod_notice(term, tcx, row.name);
    });
    auto& s = ws.inspector;
    s.exec_focus_pending = true;
    s.exec_status = ExecStatus::Connecting;
    // One number serves as both marks: the generation is raised and then copied to the epoch. A
    // later change of either one shows that this start is out of date.
    const std::uint64_t mark = ++s.exec_generation;
    ws.action_dialogs.exec_epoch = mark;
    const std::string context = ws.row_context_name(row.id);
    const bool demo = ws.row_context_is_demo(row.id);
    auto [line_tx, line_rx] = core::channel<std::string>();
    auto [tx, rx] = core::oneshot<Result<kube::NodeShellPod>>();
    // Holds copies and no reference to the workspace, because the background job may call it after
    // the window has gone. An accepted pod stays registered under the mark until its outcome is
    // applied; a refused one goes straight to cleanup.
    auto created = [starts = ws.action_dialogs.node_shell_starts, context, demo, mark](const kube::NodeShellPod& pod) {
        NodeShellPodRef ref{context, pod.ns, pod.name, demo};
        if (!starts->created(mark, ref)) spawn_exec_cleanup(std::move(ref));  // its window is gone
    };
    core::spawn(core::background_executor(),
                kube::run_node_shell_start(context, row.name, demo, std::move(line_tx), std::move(tx),
                                           ws.action_dialogs.node_shell_timing, std::move(created)))
        .detach();
    cx.spawn([lines = std::move(line_rx), outcome = std::move(rx), context, demo, mark](
                 gui::WeakEntity<Workspace> self, gui::AsyncApp) mutable -> core::Task<> {
          auto relaying = relay_node_shell_setup(std::move(self), std::move(lines), std::move(outcome), context, demo, mark);
          co_await std::move(relaying);
      })
        .detach();
    cx.notify();
}

void apply_node_shell_progress(Workspace& ws, WorkspaceCx&, const std::vector<std::string>& lines, std::uint64_t mark) {
    // Lines from a start that was ended or replaced are dropped, so they do not mix with what the
    // terminal shows now.
    if (ws.action_dialogs.exec_epoch != mark) return;
    ws.inspector_terminal.update([&](GhosttyTerminal& term, TerminalCx& tcx) {
        for (const auto& line : lines) write_terminal_notice(term, tcx, line);
    });
}

void apply_node_shell_outcome(Workspace& ws, WorkspaceCx& cx, Result<kube::NodeShellPod> outcome,
                              const std::string& context, bool demo, std::uint64_t mark) {
    auto& s = ws.inspector;
    // From here the pod is the session's (or deleted below), no longer the start's.
    ws.action_dialogs.node_shell_starts->forget(mark);
    const bool current = ws.action_dialogs.exec_epoch == mark;
    if (!outcome) {
        // The error of an outdated start is not shown, as it would overwrite the status of
        // whatever session came after it.
        if (current) {
            const std::string text = outcome.error().chain();
            s.exec_status = ExecStatus::Disconnected;
            s.exec_message = text;
            ws.inspector_terminal.update([&](GhosttyTerminal& term, TerminalCx& tcx) {
                // The first escape sequence sets a 24-bit text colour and the last one resets it,
                // so later output is not tinted. The line breaks keep the message on a line of its
                // own.
                write_terminal_text(term, tcx, "\r\n\x1b[38;2;242;109;109m[" + text + "]\x1b[0m\r\n");
            });
        }
        cx.notify();
        return;
    }
    NodeShellPodRef ref{context, outcome->ns, outcome->name, demo};
    // Both marks have to match: end_node_shell_session raises only the epoch, while a changed
    // generation means that the inspector has moved to another session. The pod is already running
    // in either case, so it must be cleaned up here.
    if (!current || s.exec_generation != mark) {
        spawn_exec_cleanup(std::move(ref));
        cx.notify();
        return;
    }
    *ws.action_dialogs.exec_node_shell = ref;
    // These values are replaced at once by the terminal model's own size, so the shell starts with
    // the dimensions on screen.
    std::uint16_t cols = 80, rows = 24;
    ws.inspector_terminal.update([&](GhosttyTerminal& term, TerminalCx&) {
        cols = term.model().cols();
        rows = term.model().rows();
    });
    auto session = kube::start_container_session(context, demo, ref.ns, ref.name, std::string(kube::kNodeShellContainer),
                                                 kube::session_mode::Command{kube::node_shell_command()}, cols, rows);
    // The generation still equals the mark here, as tested above, so the new session belongs to
    // the start that asked for it.
    attach_exec_session(ws, cx, std::move(session), s.exec_generation);
    cx.notify();
}

void end_node_shell_session(Workspace& ws) {
    auto& d = ws.action_dialogs;
    // Makes a setup still under way outdated: a start marked 5 then meets epoch 6, and its pod
    // goes to cleanup when the outcome arrives.
    ++d.exec_epoch;
    // Covers the pod already in use. The exchange empties the slot, so a second call finds nothing
    // and does not clean up the same pod twice.
    if (auto held = std::exchange(*d.exec_node_shell, std::nullopt)) spawn_exec_cleanup(std::move(*held));
}

}  // namespace kelmo::app
