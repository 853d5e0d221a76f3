// Demo mode's sample terminal tabs and its sample host-key question.
#include <array>
#include <string>

#include "app/ssh/ssh_workspace.h"
#include "app/ssh/terminal/connection_plan.h"
#include "gui/context.h"

namespace kelmo::app {

using ui::terminal::GhosttyTerminal;
using Cx = gui::Context<SshWorkspace>;

namespace {

std::string crlf(std::string_view text) {
    std::string out;
    for (char c : text) {
        if (c == '\n') out += '\r';
        out += c;
    }
    return out;
}

std::string transcript_a() {
    const std::string p = "\x1b[1;32mdeploy@api-1\x1b[0m:\x1b[1;34m~\x1b[0m$ ";
    return "Welcome to Ubuntu 24.04.1 LTS (GNU/Linux 6.8.0-49-generic x86_64)\n"
           "\n"
           "  System load:  0.21              Processes:             184\n"
           "  Usage of /:   38.4% of 77.35GB   Users logged in:       1\n"
           "  Memory usage: 41%               IPv4 address for ens5: 10.0.1.12\n"
           "\n"
           "Last login: Thu Dec  3 21:14:08 2026 from 10.0.0.4\n" +
           p + "systemctl status api --no-pager\n" +
           "\x1b[1;32m\u25cf\x1b[0m api.service - Northwind API\n"
           "     Loaded: loaded (/etc/systemd/system/api.service; enabled)\n"
           "     Active: \x1b[1;32mactive (running)\x1b[0m since Thu 2026-12-03 18:02:11 UTC; 3h 12min ago\n"
           "   Main PID: 48211 (api)\n"
           "      Tasks: 23 (limit: 9387)\n"
           "     Memory: 412.6M\n"
           "        CPU: 18min 4.112s\n"
           "\n"
           "Dec 03 21:13:58 api-1 api[48211]: GET /v1/robots 200 4.1ms\n"
           "Dec 03 21:14:02 api-1 api[48211]: POST /v1/jobs 201 11.8ms\n"
           "Dec 03 21:14:05 api-1 api[48211]: GET /healthz 200 0.3ms\n" +
           p + "df -h /\n" +
           "Filesystem      Size  Used Avail Use% Mounted on\n"
           "/dev/nvme0n1p1   78G   30G   48G  39% /\n" +
           p;
}

constexpr std::string_view kTranscriptB =
    "postgres@db-primary:~$ psql -c 'select count(*) from jobs'\n count\n--------\n 184302\n(1 row)\n\n"
    "postgres@db-primary:~$ ";

}  // namespace

void SshWorkspace::open_demo_sessions(gui::Window& window, Cx& cx) {
    if (!demo_seed || demo_seed->hosts.empty()) return;
    struct Sample {
        vault::Uuid host;
        std::chrono::milliseconds latency;
        std::string output;
    };
    const std::array<Sample, 3> samples{{{demo_seed->hosts[0], std::chrono::milliseconds(23), transcript_a()},
                                         {demo_seed->db_primary, std::chrono::milliseconds(31), std::string(kTranscriptB)},
                                         {demo_seed->bastion, std::chrono::milliseconds(18), "ops@bastion:~$ "}}};
    std::optional<std::uint64_t> first;
    for (const auto& s : samples) {
        const vault::Host* host = nullptr;
        for (const auto& [id, item] : items)
            if (id == s.host) host = std::get_if<vault::Host>(&item.item);
        if (!host) continue;
        const std::uint64_t id = new_terminal(s.host, host_label_or_address(*host), parse_hex_color(host->color),
                                              std::nullopt, window, cx);
        if (!first) first = id;
        TerminalTab* tab = find_tab(id);
        tab->status = TabStatus{TabStatus::Kind::Connected, {}};
        tab->latency = s.latency;
        const std::string bytes = crlf(s.output);
        tab->terminal.update([&](GhosttyTerminal& term, gui::Context<GhosttyTerminal>& tcx) { term.feed(bytes, tcx); });
    }
    if (first) active_tab = first;
}

void SshWorkspace::queue_demo_host_key(bool changed, Cx& cx) {
    PromptQueueEntry entry;
    entry.label = "api-1";
    entry.question.host = "10.0.1.12";
    entry.question.key_type = "ssh-ed25519";
    entry.question.fingerprint = "SHA256:Qe7vB1nM4kL8pO2iU6yT0rE3wQ5aS9dF2gH7jK1lZxC";
    if (changed) entry.question.previous = "SHA256:Hc4tR1wQx8pL6kN2vJ9cB3fD7sA0eZyU5iGoT1qWmXa";
    entry.owner_tab = terminal_tabs.empty() ? 0 : terminal_tabs.front().id;
    prompt_queue.push_back(std::move(entry));
    show_view(SshView::Terminal, cx);
}

}  // namespace kelmo::app
