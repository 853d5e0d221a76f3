#include "kube/container_shell.h"

#include <fmt/format.h>

#include <algorithm>

#include "core/sleep.h"
#include "kube/client_cache.h"
#include "kube/demo_shell.h"
#include "kube/exec_stream.h"

namespace kelmo::kube {
namespace {

constexpr std::chrono::milliseconds kPoll{5};
constexpr std::chrono::milliseconds kCompletionWait{500};

TerminalSize at_least_two(TerminalSize s) {
    return {std::max<std::uint16_t>(s.first, 2), std::max<std::uint16_t>(s.second, 2)};
}

}  // namespace

std::string demo_shell_greeting(const std::string& ns, const std::string& pod) {
    return fmt::format(
        "\x1b[38;2;142;142;148mConnected to demo container {}/{} (Ghostty VT)\r\n"
        "Type 'help', 'ls', 'cd /tmp', or press Tab to autocomplete.\x1b[0m\r\n"
        "\x1b[38;2;56;199;147mapp@{}\x1b[0m:\x1b[38;2;125;155;255m/app\x1b[0m$ ",
        ns, pod, pod);
}

ShellSession start_container_shell(std::string context, bool demo, std::string ns, std::string pod,
                                   std::optional<std::string> container, std::uint16_t columns, std::uint16_t rows) {
    auto [stop_tx, stop_rx] = core::oneshot<std::monostate>();
    auto [in_tx, in_rx] = core::channel<std::string>();
    auto [size_tx, size_rx] = core::channel<TerminalSize>();
    auto [ev_tx, ev_rx] = core::channel<ShellEvent>();
    if (demo) {
        ev_tx.send(ShellConnected{});
        ev_tx.send(ShellOutput{demo_shell_greeting(ns, pod)});
    }
    auto task = run_container_shell(std::move(pod), std::move(ns), std::move(context), std::move(container), columns, rows, demo,
                                    std::move(stop_rx), std::move(in_rx), std::move(size_rx), std::move(ev_tx));
    core::spawn(core::background_executor(), std::move(task)).detach();
    return ShellSession{std::move(stop_tx), std::move(in_tx), std::move(size_tx), std::move(ev_rx)};
}

core::Task<void> run_container_shell(std::string pod, std::string ns, std::string context, std::optional<std::string> container,
                                     std::uint16_t columns, std::uint16_t rows, bool demo,
                                     core::OneshotReceiver<std::monostate> stop, core::Receiver<std::string> input,
                                     core::Receiver<TerminalSize> sizes, core::Sender<ShellEvent> events) {
    if (demo) {
        auto shell = run_demo_shell(std::move(pod), std::move(ns), std::move(input), std::move(events), std::move(stop));
        co_await std::move(shell);
        co_return;
    }
    auto connecting = stream_client_for_context(context);
    auto clients = co_await std::move(connecting);
    if (!clients) {
        events.send(ShellEnded{clients.error().chain()});
        co_return;
    }
    ExecRequest request;
    request.ns = ns;
    request.pod = pod;
    request.container = container;
    request.command = {"/bin/sh", "-c", kShellCommand};
    request.stderr = false;
    request.tty = true;
    auto opening = ExecStream::open(clients->client, std::move(request));
    auto opened = co_await std::move(opening);
    if (!opened) {
        events.send(ShellEnded{fmt::format("exec failed in {}/{}: {}", ns, pod, opened.error().chain())});
        co_return;
    }
    // The WebSocket stream always carries stdin and stdout channels, so there
    // is no stream without them to report.
    ExecStream stream = std::move(*opened);
    auto output = stream.events();
    {
        auto sizing = stream.resize(at_least_two({columns, rows}).first, at_least_two({columns, rows}).second);
        Status ignored = co_await std::move(sizing);
        (void)ignored;
    }
    events.send(ShellConnected{});

    // Every pass looks at each source once, stop first, so none starves the others.
    for (bool done = false; !done;) {
        bool idle = true;
        if (auto s = stop.try_recv(); s.has_value() || s.is_closed()) {
            auto closing = stream.close_stdin();
            Status ignored = co_await std::move(closing);
            (void)ignored;
            break;
        }
        if (auto ev = output.try_recv(); ev.has_value()) {
            idle = false;
            if (ev->kind == ExecEvent::Kind::Stdout || ev->kind == ExecEvent::Kind::Stderr) {
                // The credit goes with the bytes, so a terminal that reads
                // slowly holds the shell back once 4 MiB wait: a command that
                // prints without end would otherwise grow the window's queue,
                // and its memory, without bound.
                if (!send_shell_output(events, ev->data, ev->credit)) break;
            } else if (ev->kind == ExecEvent::Kind::Error) {
                events.send(ShellEnded{"stream read error: " + ev->data});
                break;
            } else {
                events.send(ShellEnded{});
                break;
            }
        } else if (ev.is_closed()) {
            events.send(ShellEnded{});
            break;
        }
        if (auto chunk = input.try_recv(); chunk.has_value()) {
            idle = false;
            auto writing = stream.write(std::move(*chunk));
            Status written = co_await std::move(writing);
            if (!written) {
                events.send(ShellEnded{"stream write error: " + written.error().chain()});
                done = true;
            }
        } else if (chunk.is_closed()) {
            auto closing = stream.close_stdin();
            Status ignored = co_await std::move(closing);
            (void)ignored;
            break;
        }
        if (auto size = sizes.try_recv(); size.has_value()) {
            idle = false;
            auto sizing = stream.resize(size->first, size->second);
            Status ignored = co_await std::move(sizing);
            (void)ignored;
        }
        if (idle && !done) co_await core::sleep_for(kPoll);
    }
    // Let the remote side finish for a moment; its outcome is not reported.
    const auto deadline = std::chrono::steady_clock::now() + kCompletionWait;
    while (std::chrono::steady_clock::now() < deadline) {
        auto ev = output.try_recv();
        if (ev.is_closed() || (ev.has_value() && ev->kind != ExecEvent::Kind::Stdout && ev->kind != ExecEvent::Kind::Stderr)) break;
        if (!ev.has_value()) co_await core::sleep_for(kPoll);
    }
}

}  // namespace kelmo::kube
