// The workspace's inspector operations: tab switches with their side
// effects, the Exec tab's terminal session and the per-selection reset.
#include <chrono>
#include <utility>
#include <variant>

#include "app/views/inspector/terminal_laid_out.h"
#include "app/views/ka/engine/exec_sessions.h"
#include "app/views/ka/engine/terminal_notices.h"
#include "app/records/env_overrides.h"
#include "app/workspace/workspace.h"
#include "kube/demo_shell.h"
#include "kube/actions/container_session.h"
#include "core/sleep.h"
#include "gui/async_app.h"
#include "gui/clipboard.h"
#include "gui/context.h"

namespace kelmo::app {

using kube::ResourceKind;
using ui::terminal::GhosttyTerminal;
using ui::terminal::TerminalEvent;
using TermCx = gui::Context<GhosttyTerminal>;

namespace {

std::string demo_exec_transcript(const std::string& pod) {
    const std::string prompt = "\x1b[38;2;56;199;147mapp@" + pod + "\x1b[0m:\x1b[38;2;125;155;255m/app\x1b[0m$ ";
    return "ls -la\r\n"
           "\x1b[38;2;125;155;255mbin/\x1b[0m  config.yaml  metrics.json  server.log\r\n" +
           prompt + "ps\r\n" +
           "PID   USER     TIME  COMMAND\r\n"
           "  1   app      0:14  /app/bin/server --port=8443\r\n"
           " 42   app      0:00  /bin/bash -i\r\n" +
           prompt + "cat config.yaml\r\n" +
           "server:\r\n  port: 8443\r\n  http2: true\r\n  metrics: true\r\n" + prompt;
}

}  // namespace

bool Workspace::exec_allowed(gui::App& app, const kube::ResourceRow& row) const {
    if (is_read_only(app, row_context_name(row.id))) return false;
    if (row.kind == ResourceKind::Pods) return true;
    if (row.kind == ResourceKind::Nodes) return inspector.node_shell_target && *inspector.node_shell_target == row.id;
    return false;
}

void Workspace::select_inspector_tab(WorkspaceCx& cx, InspectorTab tab) {
    inspector.previous_tab = inspector_tab;
    inspector_tab = tab;
    if (tab == kTabExec) {
        if (inspector.previous_tab == kTabExec && inspector.exec_input) inspector.exec_focus_pending = true;
        else start_exec_session(cx);
    } else {
        stop_exec_session();
        if (tab == kTabInstances) load_crd_instances(cx);
    }
    if (tab == kTabLogs) open_logs_for_selection(cx);
    else stop_logs();
    cx.notify();
}

void Workspace::stop_exec_session() {
    auto& s = inspector;
    // The stop signal first, then the input and size channels: the stop is
    // all the stream needs, and it closes on the runtime.
    if (auto& shell = *action_dialogs.inspector_shell) {
        shell->send(std::monostate{});
        shell.reset();
    }
    s.exec_start_pending = false;
    ++s.exec_generation;
    s.exec_input.reset();
    s.exec_input_waiting.clear();
    s.exec_sizes.reset();
    s.exec_task = {};
    s.exec_status = ExecStatus::Idle;
    s.exec_message.clear();
    ++s.exec_output_generation;
    end_node_shell_session(*this);
}

void Workspace::start_exec_session(WorkspaceCx& cx) {
    // The start that waited for the first layout keeps what was typed meanwhile.
    std::string waiting = inspector.exec_start_pending ? std::move(inspector.exec_input_waiting) : std::string();
    stop_exec_session();
    inspector.exec_input_waiting = std::move(waiting);
    const kube::ResourceRow* row = selected_resource();
    if (!row || !exec_allowed(cx, *row)) return;
    if (row->kind == ResourceKind::Nodes) {
        const kube::ResourceRow node = *row;
        start_node_shell_session(*this, cx, node);
        return;
    }
    if (row->kind != ResourceKind::Pods) return;
    auto& s = inspector;
    // The shell's first size is the view's: before its first layout the
    // terminal has only its 80x24 default, so the session waits for the frame
    // that finds it laid out (render_exec_tab).
    if (!terminal_laid_out(inspector_terminal.read())) {
        s.exec_focus_pending = true;
        s.exec_status = ExecStatus::Connecting;
        s.exec_start_pending = true;
        cx.notify();
        return;
    }
    std::uint16_t cols = 80, rows = 24;
    inspector_terminal.update([&](GhosttyTerminal& term, TermCx& tcx) {
        term.reset(tcx);
        cols = term.model().cols();
        rows = term.model().rows();
        tcx.notify();
    });
    s.exec_focus_pending = true;
    s.exec_status = ExecStatus::Connecting;
    const std::uint64_t generation = ++s.exec_generation;
    const bool attach = s.attach_target && *s.attach_target == row->id;
    // The demo cluster refuses what a cluster would: no shell in a container
    // that does not run, nor in a completed or unscheduled pod.
    if (row_context_is_demo(row->id))
        if (auto refused = kube::demo_exec_refusal(*row, s.selected_container)) {
            apply_exec_batch(cx, false, {}, true, refused, false);
            return;
        }
    kube::ShellSession session =
        attach ? start_attach_session(*this, *row, cols, rows)
               : kube::start_container_shell(row_context_name(row->id), row_context_is_demo(row->id), row->ns.value_or("default"),
                                             row->name, s.selected_container, cols, rows);
    // What the session has already said (the demo shell's greeting) goes out in one first feed, at the
    // terminal's real grid.
    ui::terminal::CreditedOutput first;
    bool ended_early = false;
    std::optional<std::string> early_error;
    for (auto e = session.events.try_recv(); e.has_value(); e = session.events.try_recv()) {
        if (std::holds_alternative<kube::ShellConnected>(*e)) s.exec_status = ExecStatus::Connected;
        else if (auto* out = std::get_if<kube::ShellOutput>(&*e)) first.append(out->bytes, std::move(out->credit));
        else {
            ended_early = true;
            early_error = std::get<kube::ShellEnded>(*e).message;
            break;
        }
    }
    if (!ended_early && row_context_is_demo(row->id) && env_is("KELMO_EXEC_PRESET", "1")) first.append(demo_exec_transcript(row->name), nullptr);
    if (ended_early) {
        apply_exec_batch(cx, false, std::move(first), true, early_error, false);
        return;
    }
    if (!first.bytes.empty())
        inspector_terminal.update([&](GhosttyTerminal& term, TermCx& tcx) { term.feed(std::move(first), tcx); });
    attach_exec_session(*this, cx, std::move(session), generation);
    cx.notify();
}

void Workspace::apply_exec_batch(WorkspaceCx& cx, bool connected, ui::terminal::CreditedOutput output, bool ended,
                                 const std::optional<std::string>& error, bool closed) {
    auto& s = inspector;
    // Only the session itself says it is connected; output alone does not.
    if (connected && s.exec_status == ExecStatus::Connecting) s.exec_status = ExecStatus::Connected;
    std::string closing;
    if (ended || closed) {
        s.exec_input.reset();
        s.exec_sizes.reset();
        if (ended && error) {
            s.exec_status = ExecStatus::Disconnected;
            s.exec_message = *error;
        } else {
            s.exec_status = ExecStatus::Exited;
        }
        if (ended) closing = exec_closing_line(error);
        ++s.exec_output_generation;
        action_dialogs.inspector_shell->reset();
        end_node_shell_session(*this);
    }
    // The remote output is fed (its queries answered); the closing line is our own text.
    inspector_terminal.update([&](GhosttyTerminal& term, TermCx& tcx) {
        if (!output.bytes.empty()) term.feed(std::move(output), tcx);
        if (!closing.empty()) write_terminal_text(term, tcx, closing);
    });
    cx.notify();
}

void Workspace::on_inspector_terminal_event(WorkspaceCx& cx, const TerminalEvent& e) {
    switch (e.kind) {
        case TerminalEvent::Kind::Copied: show_toast(cx, "Copied selection"); break;
        case TerminalEvent::Kind::Input:
            if (inspector.exec_input) inspector.exec_input->send(e.bytes);
            break;
        case TerminalEvent::Kind::Resize:
            // A shell is never told less than two columns or rows.
            if (inspector.exec_sizes)
                inspector.exec_sizes->send({std::max<std::uint16_t>(e.cols, 2), std::max<std::uint16_t>(e.rows, 2)});
            break;
        case TerminalEvent::Kind::ClipboardWritten: show_toast(cx, "The shell wrote the clipboard"); break;
    }
}

void Workspace::reset_inspector_for_selection(WorkspaceCx& cx) {
    auto& s = inspector;
    s.reveal_secrets = false;
    stop_exec_session();
    const kube::ResourceRow* row = selected_resource();
    s.selected_container.reset();
    if (row && !row->containers.empty()) s.selected_container = row->containers.front().name;
    stop_logs();
    dock.log_previous = false;
    const bool fall_back = !row || (inspector_tab == kTabInstances && !row->crd) ||
                           (inspector_tab == kTabLogs && !kind_has_logs(row->kind)) ||
                           (inspector_tab == kTabExec && !exec_allowed(cx, *row));
    if ((inspector_tab == kTabInstances || inspector_tab == kTabLogs || inspector_tab == kTabExec) && fall_back) {
        inspector_tab = kTabOverview;
        return;
    }
    if (inspector_tab == kTabExec) start_exec_session(cx);
    if (inspector_tab == kTabInstances) load_crd_instances(cx);
    if (inspector_tab == kTabLogs) open_logs_for_selection(cx);
}

void Workspace::close_inspector(gui::Window& window, WorkspaceCx& cx) {
    open_popover = OpenPopover::None;
    if (popout_target) {
        window.remove();
        return;
    }
    selected_key.reset();
    stop_logs();
    stop_exec_session();
    cx.notify();
}

void Workspace::copy_kv_value(WorkspaceCx& cx, const std::string& key, const std::string& value) {
    gui::write_clipboard_text(cx, value);
    show_toast(cx, "Copied value for `" + key + "`");
}

}  // namespace kelmo::app
