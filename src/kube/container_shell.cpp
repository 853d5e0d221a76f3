#include "kube/container_shell.h"

#include <fmt/format.h>

#include <algorithm>

#include "kube/client_cache.h"
#include "kube/demo_shell.h"
#include "kube/exec_relay.h"
#include "kube/exec_stream.h"

namespace kelmo::kube {
namespace {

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
    {
        const TerminalSize initial = at_least_two({columns, rows});
        auto sizing = stream.resize(initial.first, initial.second);
        Status ignored = co_await std::move(sizing);
        (void)ignored;
    }
    events.send(ShellConnected{});
    // Standard error is off: a terminal merges it into standard output.
    auto relaying = relay_exec(std::move(stream), ExecRelayMode{}, std::move(stop), std::move(input), std::move(sizes),
                               std::move(events));
    co_await std::move(relaying);
}

}  // namespace kelmo::kube
