// Demo mode's sample terminal tabs and its sample host-key question.
#include <array>
#include <chrono>
#include <string>

#include "app/ssh/demo/demo_transcripts.h"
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

}  // namespace

void SshWorkspace::open_demo_sessions(gui::Window& window, Cx& cx) {
    if (!demo_seed || demo_seed->hosts.empty()) return;
    struct Sample {
        vault::Uuid host;
        std::chrono::milliseconds latency;
        std::string output;
    };
    // The api-1 session is the connection the host list dates.
    const auto connected = prefs.last_connected.find(demo_seed->hosts[0]);
    const auto login = std::chrono::floor<std::chrono::seconds>(
        connected != prefs.last_connected.end() ? connected->second : std::chrono::system_clock::now());
    const std::array<Sample, 3> samples{{{demo_seed->hosts[0], std::chrono::milliseconds(23), demo_transcript_a(login)},
                                         {demo_seed->db_primary, std::chrono::milliseconds(31), demo_transcript_b()},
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
    entry.question.key_type = "ssh-ed25519";
    entry.question.fingerprint = "SHA256:Qe7vB1nM4kL8pO2iU6yT0rE3wQ5aS9dF2gH7jK1lZxC";
    if (changed) {
        // api-1's key against the one its known host holds, asked by its own tab.
        entry.label = "api-1";
        entry.question.host = "10.0.1.12";
        entry.question.previous = "SHA256:Hc4tR1wQx8pL6kN2vJ9cB3fD7sA0eZyU5iGoT1qWmXa";
        entry.owner_tab = terminal_tabs.empty() ? 0 : terminal_tabs.front().id;
    } else {
        // A first connection is one to a host the known hosts do not list: worker-1, which no sample tab
        // shows. Asked for api-1, whose known host holds another key, the question would be a changed key.
        entry.label = "worker-1";
        entry.question.host = "10.0.2.21";
        entry.owner_tab = 0;
    }
    prompt_queue.push_back(std::move(entry));
    show_view(SshView::Terminal, cx);
}

}  // namespace kelmo::app
