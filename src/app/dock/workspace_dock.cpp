// Dock tabs and the processes in them (dock_tabs.h for the record).
#include "app/dock/workspace_dock.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <optional>
#include <system_error>
#include <fcntl.h>
#include <thread>
#include <unistd.h>

#include "app/plugins/plugin_process.h"
#include "app/plugins/plugin_vars.h"
#include "app/records/local_shells.h"
#include "app/ssh/ssh_workspace.h"
#include "app/workspace/workspace.h"
#include "core/sleep.h"
#include "gui/async_app.h"
#include "gui/context.h"
#include "kube/kubeconfig.h"

namespace kelmo::app {
namespace {

using std::chrono::milliseconds;
using ui::terminal::GhosttyTerminal;
using TermCx = gui::Context<GhosttyTerminal>;

// HOME is this platform's user profile folder; empty counts as unset.
std::optional<std::filesystem::path> start_folder() {
    const char* home = std::getenv("HOME");
    if (!home || !*home) return std::nullopt;
    return std::filesystem::path(home);
}

std::string exit_line(const std::optional<platform::ExitStatus>& s) {
    if (!s || !s->code) return "\r\n[process killed]";  // ended by a signal: there is no code to show
    if (*s->code == 0) return "\r\n[process exited]";
    return "\r\n[process exited with " + std::to_string(*s->code) + "]";
}

std::optional<std::uint32_t> exit_code(const std::optional<platform::ExitStatus>& s) {
    if (!s || !s->code) return std::nullopt;
    return static_cast<std::uint32_t>(*s->code);
}

DockTerminalBody* terminal_of(DockTab* t) { return t ? std::get_if<DockTerminalBody>(&t->body) : nullptr; }

// Every 16 ms: the queued chunks (a little over 512 KiB at most) into the
// view, the input queue flushed, the exit polled. After the exit the output
// is drained before the closing line: to its end (the reader's channel
// closes once every holder of the terminal let go), or for a process left
// in the background that keeps it open, until a second passed quietly.
constexpr int kQuietTicksAfterExit = 60;

void spawn_pty_output_task(WorkspaceCx& cx, core::Receiver<std::string> rx, std::uint64_t id) {
    cx.spawn([rx = std::move(rx), id](gui::WeakEntity<Workspace> self, gui::AsyncApp) mutable -> core::Task<> {
          std::optional<platform::ExitStatus> exit;
          bool exited = false;
          bool output_ended = false;
          int idle = 0;
          for (;;) {
              co_await core::sleep_for(milliseconds(16));
              std::string tick;
              while (tick.size() <= kDockTickBytes) {
                  auto r = rx.try_recv();
                  if (r.is_closed()) output_ended = true;
                  if (!r.has_value()) break;
                  tick += *r;
              }
              bool drained = false;
              if (exited) {
                  idle = tick.empty() ? idle + 1 : 0;
                  drained = (output_ended && tick.empty()) || idle >= kQuietTicksAfterExit;
              }
              const bool go_on = self.update([&](Workspace& w, WorkspaceCx& c) {
                                       auto* body = terminal_of(dock_tabs(w).find(id));
                                       if (!body) return false;
                                       if (!tick.empty()) {
                                           body->view.update([&](GhosttyTerminal& t, TermCx& tc) { t.feed(tick, tc); });
                                           c.notify();
                                       }
                                       if (body->pty) body->pty->flush();
                                       if (!exited && body->pty)
                                           if (auto s = body->pty->poll_exit()) {
                                               exit = s;
                                               exited = true;
                                           }
                                       if (!drained) return body->pty.has_value();
                                       dock_tabs(w).find(id)->status = DockTabStatus::exited(exit_code(exit));
                                       const std::string line = exit_line(exit);
                                       body->view.update([&](GhosttyTerminal& t, TermCx& tc) { t.write_direct(line, tc); });
                                       c.notify();
                                       return false;
                                   }).value_or(false);
              if (!go_on) co_return;
          }
      }).detach();
}

// Every 50 ms: the queued lines into the tab (about 2 MiB kept); once both
// pipes ended, the exit status without waiting; a closed tab (or a gone
// workspace) kills the process.
void spawn_pipe_output_task(WorkspaceCx& cx, core::Receiver<std::string> rx, platform::Child child, std::uint64_t id) {
    cx.spawn([rx = std::move(rx), child = std::move(child), id](gui::WeakEntity<Workspace> self,
                                                                gui::AsyncApp) mutable -> core::Task<> {
          bool pipes_done = false;
          for (;;) {
              co_await core::sleep_for(milliseconds(50));
              std::vector<std::string> lines;
              for (;;) {
                  auto r = rx.try_recv();
                  if (r.is_closed()) pipes_done = true;
                  if (!r.has_value()) break;
                  lines.push_back(std::move(*r));
              }
              std::optional<platform::ExitStatus> status;
              if (pipes_done) status = child.wait_for(milliseconds(0));
              const auto alive = self.update([&](Workspace& w, WorkspaceCx& c) {
                                       DockTab* tab = dock_tabs(w).find(id);
                                       if (!tab) return false;
                                       if (auto* out = std::get_if<DockOutputBody>(&tab->body))
                                           for (const auto& l : lines) {
                                               if (out->output.size() >= kDockOutputLimit) break;
                                               out->output += l;
                                               out->output += '\n';
                                           }
                                       if (status) {
                                           tab->status = DockTabStatus::exited(exit_code(status));
                                           if (!status->success()) {
                                               // A process ended by a signal has no exit code to name.
                                               w.show_error_toast(c, status->code ? tab->title + " exited with " +
                                                                                  std::to_string(*status->code)
                                                                            : tab->title + " was killed");
                                           }
                                       }
                                       c.notify();
                                       return true;
                                   });
              if (!alive.value_or(false)) {
                  child.kill();
                  co_return;
              }
              if (status) co_return;
          }
      }).detach();
}

// One reader thread per output pipe, feeding one channel. A thread the system
// refuses closes what it would have read and fails the start.
Result<core::Receiver<std::string>> start_line_readers(const platform::Child& child) {
    auto [tx, rx] = core::channel<std::string>();
    const int out = ::fcntl(child.stdout_fd(), F_DUPFD_CLOEXEC, 0);
    const int err = ::fcntl(child.stderr_fd(), F_DUPFD_CLOEXEC, 0);
    for (const int fd : {out, err}) {
        if (fd < 0) continue;
        try {
            std::thread(pipe_line_reader, fd, tx).detach();
        } catch (const std::system_error& e) {
            ::close(fd);
            if (fd == out && err >= 0) ::close(err);
            return Error(std::string(e.what()));
        }
    }
    return std::move(rx);
}

}  // namespace

DockTabs& dock_tabs(Workspace& ws) {
    if (!ws.dock.tabs) ws.dock.tabs = std::make_shared<DockTabs>();
    return *ws.dock.tabs;
}

void open_plugin_tab(Workspace& ws, WorkspaceCx& cx, DockCommand command) {
    DockTabs& d = dock_tabs(ws);
    if (command.replace_existing) {
        const auto it = std::find_if(d.tabs.begin(), d.tabs.end(), [&](const DockTab& t) { return t.key == command.key; });
        if (it != d.tabs.end()) {
            DockTab dropped = std::move(*it);
            d.tabs.erase(it);
        }
    }
    const std::uint64_t id = ++d.last_id;
    d.collapsed = false;
    const auto cwd = start_folder();
    DockTab tab;
    tab.key = command.key;
    tab.title = command.title;
    tab.command_line = command.command_line;
    tab.id = id;
    if (command.background) {
        auto child = spawn_plugin_process(command.program, command.args, command.env, cwd);
        std::optional<Result<core::Receiver<std::string>>> output;
        if (child) output = start_line_readers(*child);
        const bool running = child && *output;
        tab.status = running ? DockTabStatus::running()
                             : DockTabStatus::failed(child ? (*output).error().message() : child.error().message());
        tab.body = DockOutputBody{};
        d.tabs.push_back(std::move(tab));
        d.active = d.tabs.size() - 1;
        cx.notify();
        if (child && !running) {
            // No reader would see its output end, so no task would ever end it.
            child->kill();
            ws.show_error_toast(cx, "Could not start " + command.program + ": " + (*output).error().message());
        }
        if (running) spawn_pipe_output_task(cx, std::move(**output), std::move(*child), id);
        return;
    }
    DockTerminalBody body;
    body.view = cx.new_entity<GhosttyTerminal>(GhosttyTerminal{});
    const float font = ws.ssh_workspace.read().prefs.terminal_font_px;
    std::uint16_t cols = 80, rows = 24;
    body.view.update([&](GhosttyTerminal& t, TermCx& tc) {
        t.set_font_px(std::clamp(font, 9.0f, 24.0f), tc);
        cols = t.model().cols();
        rows = t.model().rows();
    });
    body.events = cx.subscribe<ui::terminal::TerminalEvent>(
        body.view, [id](Workspace& w, const gui::Entity<GhosttyTerminal>&, const ui::terminal::TerminalEvent& e,
                        WorkspaceCx& c) { on_dock_terminal_event(w, c, id, e); });
    auto [tx, rx] = core::channel<std::string>();
    platform::PtySpec spec;
    spec.program = command.program;
    spec.args = command.args;
    spec.env = command.env;
    spec.cwd = cwd;
    spec.cols = std::max<std::uint16_t>(cols, 40);
    spec.rows = std::max<std::uint16_t>(rows, 8);
    auto pty = platform::PluginPty::spawn(spec, std::move(tx));
    if (pty) {
        tab.status = DockTabStatus::running();
        body.pty = std::move(*pty);
    } else {
        tab.status = DockTabStatus::failed(pty.error().message());
        const std::string text = "Could not start " + command.program + ": " + pty.error().message();
        body.view.update([&](GhosttyTerminal& t, TermCx& tc) { t.write_direct(text, tc); });
    }
    d.focus_pending = body.view.read().focus_handle();
    tab.body = std::move(body);
    d.tabs.push_back(std::move(tab));
    d.active = d.tabs.size() - 1;
    cx.notify();
    spawn_pty_output_task(cx, std::move(rx), id);
}

void open_shell_tab(Workspace& ws, WorkspaceCx& cx) {
    const std::string context = ws.current_context_name();
    std::string kubeconfig;
    if (auto dir = plugin_kubeconfig_dir())
        if (auto k = plugin_kubeconfig(context, *dir)) kubeconfig = std::move(*k);
    if (kubeconfig.empty()) kubeconfig = kube::primary_kubeconfig_path();
    std::string shell;
    std::error_code ec;
    if (ws.settings.shell && !ws.settings.shell->empty() && std::filesystem::exists(*ws.settings.shell, ec))
        shell = *ws.settings.shell;
    else
        shell = default_shell();
    DockCommand c;
    c.key = std::string(kShellTabKey);
    c.title = context.empty() ? "Terminal" : context;
    c.command_line = context.empty() ? shell : shell + "  \u00b7  kubectl context " + context;
    c.program = shell;
    c.args = shell_login_args(shell);
    c.env.emplace_back("PATH", plugin_path_value());
    if (!kubeconfig.empty()) c.env.emplace_back("KUBECONFIG", kubeconfig);
    open_plugin_tab(ws, cx, std::move(c));
}

void on_dock_terminal_event(Workspace& ws, WorkspaceCx& cx, std::uint64_t id, const ui::terminal::TerminalEvent& e) {
    auto* body = terminal_of(dock_tabs(ws).find(id));
    if (!body || !body->pty) return;
    using Kind = ui::terminal::TerminalEvent::Kind;
    switch (e.kind) {
        case Kind::Input: body->pty->write(e.bytes); break;
        case Kind::Resize:
            (void)body->pty->resize(std::max<std::uint16_t>(e.cols, 1), std::max<std::uint16_t>(e.rows, 1));
            break;
        case Kind::Copied: ws.show_toast(cx, "Copied selection"); break;
        case Kind::ClipboardWritten: ws.show_toast(cx, "The shell wrote the clipboard"); break;
    }
}

void close_dock_tab(Workspace& ws, WorkspaceCx& cx, std::uint64_t id) {
    auto removed = take_dock_tab(dock_tabs(ws), id);
    removed.reset();
    cx.notify();
}

void activate_dock_tab(Workspace& ws, WorkspaceCx& cx, std::uint64_t id) {
    DockTabs& d = dock_tabs(ws);
    for (std::size_t i = 0; i < d.tabs.size(); ++i)
        if (d.tabs[i].id == id) {
            d.active = i;
            d.collapsed = false;
        }
    cx.notify();
}

void begin_dock_tab_drag(Workspace& ws, WorkspaceCx& cx, std::uint64_t id, float grab) {
    if (begin_dock_drag(dock_tabs(ws), id, grab)) cx.notify();
}

void drag_dock_tab_to(Workspace& ws, WorkspaceCx& cx, float x) {
    if (drag_dock_tab(dock_tabs(ws), x)) cx.notify();
}

void end_dock_tab_drag(Workspace& ws, WorkspaceCx& cx) {
    DockTabs& d = dock_tabs(ws);
    if (!d.drag) return;
    d.drag.reset();
    cx.notify();
}

}  // namespace kelmo::app
