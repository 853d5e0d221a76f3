// The terminal tabs' operations: opening, connecting through the connection
// plan, the session's events on the UI thread, ending, answering and closing.
#include <algorithm>
#include <chrono>

#include "app/kit/host_icon_name.h"
#include "app/ssh/modal/sheet_item_rows.h"
#include "app/ssh/sftp/sftp_operations.h"
#include "app/ssh/ssh_workspace.h"
#include "app/ssh/snippets/snippets_page.h"
#include "app/ssh/terminal/connect_trail.h"
#include "app/ssh/terminal/connection_plan.h"
#include "app/ssh/terminal/signing_org.h"
#include "app/ssh/terminal/tab_chip_width.h"
#include "app/ssh/vault_task.h"
#include "core/ascii.h"
#include "core/sleep.h"
#include "core/whitespace.h"
#include "gui/async_app.h"
#include "gui/context.h"
#include "gui/window.h"

namespace kelmo::app {

namespace {

// The chips as the strip last drew them: fitted into its room.
std::vector<float> strip_widths(const SshWorkspace& ws) {
    // No room is recorded until something puts a TabStripRoom into extras. Until then the widths
    // are computed for a room of 0.
    const TabStripRoom* room = ws.extras.find<TabStripRoom>();
    return terminal_tab_widths(ws.terminal_tabs, ws.active_tab, room ? room->width : 0);
}

}  // namespace

using namespace std::chrono_literals;
using ui::terminal::GhosttyTerminal;
using ui::terminal::TerminalEvent;
using TermCx = gui::Context<GhosttyTerminal>;
using Cx = gui::Context<SshWorkspace>;

namespace {

// A cap on the events taken in one go, so a session that keeps sending cannot hold the pump in its
// draining loop and the UI thread in a single update.
constexpr std::size_t kMaxBatch = 8192;
// Counted in bytes of output, not in events: one batch above 64 KiB earns the pause below.
constexpr std::size_t kHeavyOutput = 65536;
constexpr auto kHeavyPause = 8ms;
// 4 MiB of output the terminal holds but has not parsed. Above this the pump stops receiving.
constexpr std::size_t kTerminalBacklog = 4u << 20;
// Both colours are written as "red;green;blue" because they are spliced unchanged into the
// terminal's 24-bit colour sequence, ESC[38;2;...m.
constexpr std::string_view kGrey = "142;142;148";
constexpr std::string_view kRed = "242;109;109";

// Scans the items one by one and returns a pointer into the given list, or null when no item has
// the id. The pointer holds only as long as that list is left unchanged, so callers use it at once
// and keep the id instead.
const vault::LocalItem* find_item(const VaultItems& items, const vault::Uuid& id) {
    for (const auto& [item_id, item] : items)
        if (item_id == id) return &item;
    return nullptr;
}

// The leading line break puts the notice on a line of its own even when the remote output stopped
// in the middle of one. The closing reset keeps the colour from running into text written after
// it.
std::string ended_line(std::string_view rgb, const std::string& text) {
    return "\r\n\x1b[38;2;" + std::string(rgb) + "m[" + text + "]\x1b[0m\r\n";
}

std::size_t output_bytes(const std::vector<ssh::SessionEvent>& batch) {
    std::size_t n = 0;
    for (const auto& e : batch)
        if (const auto* o = std::get_if<ssh::OutputEvent>(&e)) n += o->bytes.size();
    return n;
}

// Receives the session's events in batches until the workspace says to stop; the end of the stream is one
// last batch holding only the exit event without a status.
core::Task<> session_event_pump(core::Receiver<ssh::SessionEvent> events, gui::WeakEntity<SshWorkspace> self,
                                std::uint64_t id, std::uint64_t generation) {
    // The loop ends in two ways: the workspace is gone, or apply_session_events returns false
    // because the tab was closed, has a newer session, or has just been given its exit event.
    for (;;) {
        // Waits without blocking the UI thread. An empty result means the stream has ended, and
        // the made-up ClosedEvent then takes the same path as a real one.
        std::optional<ssh::SessionEvent> first = co_await events.recv();
        std::vector<ssh::SessionEvent> batch;
        if (!first) batch.emplace_back(ssh::ClosedEvent{std::nullopt});
        else batch.push_back(std::move(*first));
        // Takes what is already queued without waiting for more, so a lone keystroke echo is shown
        // at once while a burst is applied in one update. After the end of the stream there is
        // nothing to drain, hence the test of first.
        while (first && batch.size() < kMaxBatch) {
            auto next = events.try_recv();
            if (!next.has_value()) break;
            batch.push_back(std::move(*next));
        }
        // Measured before the batch is moved into the update; afterwards its size could no longer
        // be read.
        const bool heavy = output_bytes(batch) > kHeavyOutput;
        const std::optional<bool> go_on = self.update([&](SshWorkspace& ws, Cx& c) {
            return ws.apply_session_events(id, generation, std::move(batch), c);
        });
        if (!go_on || !*go_on) co_return;
        // For speed, not for the events' order: after a large batch the window gets a frame before the next.
        if (heavy) co_await core::sleep_for(kHeavyPause);
        // Output the terminal has not parsed yet stays bounded: while it is
        // large the pump takes nothing, and the session stops reading.
        for (;;) {
            // Looks the tab up anew after each pause, as it may have been closed during the wait.
            // A missing tab counts as not behind, so the loop ends and the next batch is refused.
            const std::optional<bool> behind = self.update([&](SshWorkspace& ws, Cx&) {
                const TerminalTab* t = ws.find_tab(id);
                return t && t->terminal.read().pending_bytes() > kTerminalBacklog;
            });
            if (!behind || !*behind) break;
            co_await core::sleep_for(kHeavyPause);
        }
    }
}

}  // namespace

// The pointer leads into the terminal_tabs vector, so adding, erasing or moving a tab makes it
// invalid. Code that runs later, such as callbacks and the pump, therefore keeps the id and looks
// the tab up again. Null means the tab is closed.
TerminalTab* SshWorkspace::find_tab(std::uint64_t id) {
    auto it = std::find_if(terminal_tabs.begin(), terminal_tabs.end(), [&](const TerminalTab& t) { return t.id == id; });
    return it == terminal_tabs.end() ? nullptr : &*it;
}

// The plain form selects the host too, and goes to a tab already live on it rather than dialling a
// second time.
void SshWorkspace::connect_host(const vault::Uuid& id, gui::Window& window, Cx& cx) {
    select_host(id, cx);
    (void)connect_host(id, false, std::nullopt, window, cx);
}

// Returns whether the host was found, with the id of the tab that now serves it. True does not
// mean connected: planning can fail and dialling goes on afterwards, and both report through the
// tab itself.
std::pair<bool, std::optional<std::uint64_t>> SshWorkspace::connect_host(const vault::Uuid& id, bool force_new,
                                                                         std::optional<std::string> startup,
                                                                         gui::Window& window, Cx& cx) {
    const vault::LocalItem* item = find_item(items, id);
    const auto* host = item ? std::get_if<vault::Host>(&item->item) : nullptr;
    if (!host) {
        cx.emit(SshNotice::failure("Connect failed: host not found"));
        return {false, std::nullopt};
    }
    // A startup command needs a session of its own, so giving one rules out reuse just as
    // force_new does. Otherwise the first live tab for the host, in strip order, is brought
    // forward; an ended tab is passed over and stays as it is.
    if (!force_new && !startup) {
        for (const auto& t : terminal_tabs) {
            if (t.host_id == id && t.status.live()) {
                activate_tab(t.id, window, cx);
                return {true, t.id};
            }
        }
    }
    std::string label = host_label_or_address(*host);
    // The tab is made before the connection is planned, so that a planning error has a terminal to
    // be written to.
    const std::uint64_t tab = new_terminal(id, std::move(label), parse_hex_color(host->color), std::move(startup), window, cx);
    connect_tab(tab, cx);
    return {true, tab};
}

// Builds the tab, puts it last in the strip and makes it active, but dials nothing; connect_tab
// does that. Without a host_id the tab is one that connect_tab leaves alone.
std::uint64_t SshWorkspace::new_terminal(std::optional<vault::Uuid> host_id, std::string label,
                                         std::optional<gui::Hsla> color, std::optional<std::string> startup,
                                         gui::Window& window, Cx& cx) {
    // Ids count upwards and are not handed out again, so late work for a closed tab finds no tab
    // instead of a newer one.
    const std::uint64_t id = next_tab_id++;
    TerminalTab tab;
    tab.id = id;
    tab.host_id = host_id;
    tab.label = std::move(label);
    tab.color = color;
    tab.startup_command = std::move(startup);
    tab.terminal = cx.new_entity<GhosttyTerminal>(GhosttyTerminal{});
    // The stored preference may lie outside the range the terminals use: 30 gives 24 here, and 5
    // gives 9.
    const float font = std::clamp(prefs.terminal_font_px, 9.0f, 24.0f);
    tab.terminal.update([&](GhosttyTerminal& term, TermCx& tcx) {
        // Between 9 and 24 neighbouring floats lie further apart than this margin, so any real
        // change passes. An equal size skips the work and the redraw.
        if (std::abs(term.model().font_px() - font) > 1.1920929e-7f) {
            term.set_font_px(font, tcx);
            tcx.notify();
        }
    });
    // The handler captures the id and not the tab, which moves about in memory as the vector grows
    // or is reordered. The subscription is stored in the tab and so goes with it.
    tab.terminal_subscription = cx.subscribe<TerminalEvent>(
        tab.terminal, [id](SshWorkspace& ws, const gui::Entity<GhosttyTerminal>&, const TerminalEvent& e, Cx& c) {
            TerminalTab* t = ws.find_tab(id);
            switch (e.kind) {
                case TerminalEvent::Kind::Input:
                    // Keys typed while there is no session, before dialling or after the end, are
                    // dropped and not saved up for the next one.
                    if (t && t->session && !e.bytes.empty()) t->session->send_input(e.bytes);
                    break;
                case TerminalEvent::Kind::Resize:
                    // The remote side is told of at least 2 columns and 2 rows, however far the
                    // window is squeezed. A resize without a session needs no sending: connect_tab
                    // reads the current size when it plans.
                    if (t && t->session)
                        t->session->send_size(std::max<std::uint16_t>(e.cols, 2), std::max<std::uint16_t>(e.rows, 2));
                    break;
                case TerminalEvent::Kind::Copied: c.emit(SshNotice::done("Copied selection")); break;
                // A remote program put text on the user's clipboard: never silently.
                case TerminalEvent::Kind::ClipboardWritten: c.emit(SshNotice::done("The session wrote the clipboard")); break;
            }
        });
    // The tab has to be in the list and active before the next calls, because
    // focus_active_terminal finds its terminal through active_tab.
    terminal_tabs.push_back(std::move(tab));
    active_tab = id;
    show_view(SshView::Terminal, cx);
    focus_active_terminal(window, cx);
    cx.notify();
    return id;
}

void SshWorkspace::apply_terminal_font_size(float px, Cx& cx) {
    dropdown.reset();
    // The size is saved as given, and the limits are applied where a terminal receives it, here
    // and in new_terminal.
    prefs.terminal_font_px = px;
    const float font = std::clamp(px, 9.0f, 24.0f);
    for (TerminalTab& tab : terminal_tabs) {
        tab.terminal.update([&](GhosttyTerminal& term, TermCx& tcx) {
            if (std::abs(term.model().font_px() - font) > 1.1920929e-7f) {
                term.set_font_px(font, tcx);
                tcx.notify();
            }
        });
    }
    // A failed save is only reported: the terminals already have the new size and keep it.
    if (auto saved = serialize_ssh_prefs(prefs, prefs_path); !saved)
        cx.emit(SshNotice::failure("Saving preferences failed: " + saved.error().chain()));
    cx.notify();
}

// Turns the tab's host into a connection plan and starts the session, by way of a certificate step
// if the plan asks for one. Both new tabs and reconnects come through here. The plan is made
// afresh from the current items, so a reconnect picks up edits to the host.
void SshWorkspace::connect_tab(std::uint64_t id, Cx& cx) {
    TerminalTab* tab = find_tab(id);
    if (!tab || !tab->host_id) return;
    ResolveOptions options;
    // The session is opened at the size the terminal has now, since a resize that came without a
    // session was not sent.
    options.pty_cols = tab->terminal.read().model().cols();
    options.pty_rows = tab->terminal.read().model().rows();
    options.default_org = signing_org(*this);
    // Without an open vault the list is empty and planning still goes ahead; only a plan that
    // needs certificates fails for lack of it.
    const std::vector<vault::VaultInfo> vaults = vault ? vault->vaults() : std::vector<vault::VaultInfo>{};
    const HostSpecs specs = collect_host_specs(items, vaults);
    auto plan = resolve_host_chain(specs, *tab->host_id, options);
    // The error goes to two places: end_session writes it into the terminal, where it stays
    // readable, and the notice reaches a user who is looking elsewhere.
    if (!plan) {
        const std::string text = plan.error().chain();
        end_session(id, text, cx);
        cx.emit(SshNotice::failure("Connect failed: " + text));
        return;
    }
    // The tab's own command takes the place of the host's startup snippet. It is copied, not
    // moved, so a reconnect of this tab runs it again.
    if (tab->startup_command) plan->target.startup_snippet = *tab->startup_command;
    // A reference into the plan, so the line below must be built before plan->target is moved
    // away.
    const ssh::HostSpec& target = plan->target;
    // For user admin on host web, port 22, through gate, the terminal shows "Connecting to
    // admin@web:22 via gate…" in grey.
    std::string line = "\x1b[38;2;" + std::string(kGrey) + "mConnecting to " + target.username + "@" + target.address +
                       ":" + std::to_string(target.port);
    if (target.jump) line += " via " + target.jump->address;
    line += "\u2026\x1b[0m\r\n";
    tab->terminal.update([&](GhosttyTerminal& term, TermCx& tcx) { term.write_direct(line, tcx); });
    if (plan->cert_requests.empty()) {
        spawn_session_task(id, std::move(plan->target), cx);
        return;
    }
    // The certificate step can take a while, so the tab shows a state for it before any session
    // exists.
    tab->status = TabStatus{TabStatus::Kind::Authenticating, {}};
    extras.get<ConnectTrail>().note(id, tab->status.kind);
    cx.notify();
    // Goes through the same completion as a refused request, so the tab ends with a message
    // instead of waiting in Authenticating.
    if (!vault) {
        finish_certificate_step(id, std::move(plan->target), make_error("the vault isn't open"), cx);
        return;
    }
    // The organisation's authority signs the hops' keys first; the session starts with the certificates on them.
    spawn_vault_task(
        *this,
        [requests = plan->cert_requests](vault::Vault& v) { return issue_plan_certificates_blocking(v, requests); },
        [id, target = std::move(plan->target)](SshWorkspace& w, Result<PlanCertificates> issued, Cx& c) mutable {
            w.finish_certificate_step(id, std::move(target), std::move(issued), c);
        },
        cx);
}

void SshWorkspace::finish_certificate_step(std::uint64_t id, ssh::HostSpec target,
                                           Result<std::vector<std::pair<std::uint64_t, std::string>>> certificates,
                                           Cx& cx) {
    // A tab closed meanwhile has nobody left to tell of its late failure.
    if (!find_tab(id)) return;
    // The session is not started without the certificates the plan asked for; the tab ends with
    // the reason. The prefix tells this apart from a connection error in the terminal.
    if (!certificates) {
        const std::string text = certificates.error().chain();
        end_session(id, "certificate: " + text, cx);
        cx.emit(SshNotice::failure("Certificate request failed: " + text));
        return;
    }
    // The depth says which hop of the chain a certificate belongs to. All are attached before the
    // target is handed over, as the session takes it away from here.
    for (const auto& [depth, cert] : *certificates) attach_org_certificate(target, depth, cert);
    spawn_session_task(id, std::move(target), cx);
}

// Both routes of connect_tab meet here, with and without certificates. It replaces whatever
// session the tab had and marks the new one with a new generation.
void SshWorkspace::spawn_session_task(std::uint64_t id, ssh::HostSpec target, Cx& cx) {
    // A tab closed meanwhile (during its certificate step, say) dials nobody.
    TerminalTab* tab = find_tab(id);
    if (!tab) return;
    ssh::SessionHandle handle = ssh::start_terminal_session(std::move(target));
    // The receiver is taken out first because the handle itself is moved on the next line. The
    // pump owns the events from here, and the tab keeps the controls for input, size and answers.
    core::Receiver<ssh::SessionEvent> events = std::move(handle.events);
    auto control = std::make_shared<SessionControl>(std::move(handle));
    // Tells this session's batches from those of an earlier one. If the tab was at 1 and
    // reconnects, it is now at 2, and a batch still marked 1 is refused and stops its pump.
    const std::uint64_t g = ++tab->generation;
    tab->session = std::move(control);
    tab->status = TabStatus{TabStatus::Kind::Connecting, {}};
    // A round-trip time measured on the previous connection says nothing about this one.
    tab->latency.reset();
    tab->event_pump = cx.spawn([events = std::move(events), id, g](gui::WeakEntity<SshWorkspace> self,
                                                                   gui::AsyncApp) mutable {
        return session_event_pump(std::move(events), std::move(self), id, g);
    });
    cx.notify();
}

// Folds a batch into the tab and returns whether the pump should go on. The loop sets states and
// gathers output, questions and the exit; the effects follow in a fixed order: output, ending,
// questions, then what a new connection sets off. This keeps the closing line below the last
// output.
bool SshWorkspace::apply_session_events(std::uint64_t id, std::uint64_t generation,
                                        std::vector<ssh::SessionEvent> events, Cx& cx) {
    TerminalTab* tab = find_tab(id);
    if (!tab || tab->generation != generation) return false;
    std::string output;
    std::vector<ssh::HostKeyPrompt> questions;
    // Two layers: the outer one is set once a ClosedEvent has come, the inner one once that event
    // carries an exit status. A stream that just broke off is set outside and empty inside.
    std::optional<std::optional<std::uint32_t>> exit;
    bool redraw = false, just_connected = false;
    for (auto& event : events) {
        if (auto* s = std::get_if<ssh::StatusEvent>(&event)) {
            TabStatus next = tab_status_from(s->progress);
            if (next.kind == TabStatus::Kind::Connected) {
                // True for a change into Connected, not for a repeated report. The old value is
                // carried along because the first report already updates the tab's status, so a
                // second Connected in the same batch would otherwise erase it.
                just_connected = tab->status.kind != TabStatus::Kind::Connected || just_connected;
                redraw = redraw || tab->status.kind != TabStatus::Kind::Connected;
            } else if (next.kind != tab->status.kind || next.text != tab->status.text) {
                redraw = true;
            }
            extras.get<ConnectTrail>().note(id, next.kind);
            tab->status = std::move(next);
        } else if (auto* h = std::get_if<ssh::HostKeyPromptEvent>(&event)) {
            // The question itself waits in a list until the batch is done; the tab's state changes
            // right away, and a later status event in the batch may replace it.
            tab->status = TabStatus{TabStatus::Kind::VerifyingHostKey, {}};
            extras.get<ConnectTrail>().note(id, tab->status.kind);
            questions.push_back(std::move(h->prompt));
            redraw = true;
        } else if (auto* a = std::get_if<ssh::AuthPromptEvent>(&event)) {
            // There is one place for a prompt, so a newer one replaces one still unanswered.
            tab->auth_prompt = std::move(a->prompt);
            redraw = true;
        } else if (auto* o = std::get_if<ssh::OutputEvent>(&event)) {
            output += o->bytes;
        } else if (auto* l = std::get_if<ssh::LatencyEvent>(&event)) {
            // Compared in whole milliseconds, to spare redraws nobody would see: 12.3 to 12.9 ms
            // leaves the strip alone, 12.9 to 13.1 ms redraws it. The exact value is stored either
            // way.
            const auto ms = [](std::chrono::nanoseconds d) { return std::chrono::floor<std::chrono::milliseconds>(d); };
            if (!tab->latency || ms(*tab->latency) != ms(l->rtt)) redraw = true;
            tab->latency = l->rtt;
        } else if (auto* c = std::get_if<ssh::ClosedEvent>(&event)) {
            exit = c->exit_status;
        }
    }
    if (!output.empty()) {
        // All the batch's output goes to the terminal in one call, joined in the order it arrived.
        tab->terminal.update([&](GhosttyTerminal& term, TermCx& tcx) { term.feed(output, tcx); });
        // Reports the bytes as taken while the session is still held; a batch that also ends it
        // drops the session just below.
        if (tab->session && tab->session->handle.output_credit) tab->session->handle.output_credit->taken(output.size());
    }
    // From here the tab has no session, so input and resizes are ignored until a reconnect. The
    // tab and its terminal stay, for the output to be read.
    if (exit) {
        tab->session.reset();
        tab->auth_prompt.reset();
        std::string text, line;
        // Status 0 leaves text empty, which gives the grey line and a state without a reason.
        // Status 3 gives "exit 3" as the state and a red line with the code.
        if (*exit && **exit == 0) {
            line = "Session ended";
        } else if (*exit) {
            text = "exit " + std::to_string(**exit);
            line = "Session ended with exit code " + std::to_string(**exit);
        } else if (tab->status.kind == TabStatus::Kind::Disconnected && !tab->status.text.empty()) {
            // An earlier status event may already have said why the connection fell; that reason
            // is worth more than the general wording and is kept.
            text = line = tab->status.text;
        } else {
            text = line = "Connection closed";
        }
        const std::string bytes = ended_line(text.empty() ? kGrey : kRed, line);
        tab->terminal.update([&](GhosttyTerminal& term, TermCx& tcx) { term.write_direct(bytes, tcx); });
        // Comes after the line above has been built, since this moves text away.
        tab->status = TabStatus::disconnected(std::move(text));
        // The browser asked for this connection goes with it: a later Reconnect would otherwise open it
        // unasked, over the browser then in use.
        if (pending_sftp_tab == id) pending_sftp_tab.reset();
        redraw = true;
    }
    // Each question carries the tab's id as its owner, so that close_tab can find it in the shared
    // queue and refuse it.
    for (auto& q : questions) {
        PromptQueueEntry entry;
        entry.label = tab->label;
        entry.question = std::move(q);
        entry.owner = PromptQueueEntry::Owner::Tab;
        entry.owner_tab = id;
        prompt_queue.push_back(std::move(entry));
    }
    // Runs after the ending has been dealt with: if one batch both connects and closes, the
    // waiting browser has already been dropped and is not opened on a dead connection.
    if (just_connected) {
        if (tab->host_id) {
            // filtered_hosts reads these times to put recently used hosts first, so they are saved
            // at once and not on exit.
            prefs.last_connected[*tab->host_id] = std::chrono::time_point_cast<std::chrono::nanoseconds>(
                std::chrono::system_clock::now());
            if (auto saved = serialize_ssh_prefs(prefs, prefs_path); !saved)
                cx.emit(SshNotice::failure("Saving preferences failed: " + saved.error().chain()));
        }
        if (pending_sftp_tab == id) {
            // Cleared before opening, so one request opens the browser once and a later reconnect
            // does not repeat it.
            pending_sftp_tab.reset();
            open_sftp(*this, id, cx);
        }
    }
    // Output alone does not redraw the workspace; it went to the terminal, an entity of its own.
    if (redraw) cx.notify();
    // An ended session has nothing more to say.
    return !exit;
}

// The ending for failures found before a session starts, in planning or certificates. The text
// becomes both the tab's state and a red line in its terminal. If the tab is already closed, only
// the waiting browser is cleared.
void SshWorkspace::end_session(std::uint64_t id, const std::string& text, Cx& cx) {
    // As when a session ends: a browser waiting for this connection is not opened by a later Reconnect.
    if (pending_sftp_tab == id) pending_sftp_tab.reset();
    if (TerminalTab* tab = find_tab(id)) {
        tab->status = TabStatus::disconnected(text);
        tab->session.reset();
        const std::string bytes = "\x1b[38;2;" + std::string(kRed) + "m" + text + "\x1b[0m\r\n";
        tab->terminal.update([&](GhosttyTerminal& term, TermCx& tcx) { term.write_direct(bytes, tcx); });
    }
    cx.notify();
}

// Keeps the tab, its place in the strip and the output already in its terminal. The old session is
// dropped first, and the status returns to its default before planning starts, so an old reason
// does not linger.
void SshWorkspace::reconnect_tab(std::uint64_t id, gui::Window& window, Cx& cx) {
    if (TerminalTab* tab = find_tab(id)) {
        tab->session.reset();
        tab->status = TabStatus{};
        tab->terminal.update([&](GhosttyTerminal& term, TermCx& tcx) { term.write_direct("\r\n", tcx); });
    }
    connect_tab(id, cx);
    focus_active_terminal(window, cx);
    cx.notify();
}

// Works on the active tab's prompt. Cancelling closes the tab, as the session cannot go on without
// answers.
void SshWorkspace::answer_auth_prompt(bool confirm, gui::Window& window, Cx& cx) {
    TerminalTab* tab = active_tab ? find_tab(*active_tab) : nullptr;
    if (!tab || !tab->auth_prompt) return;
    std::vector<std::string> answers;
    // One answer is sent per prompt, in order. With five prompts the first four come from the
    // fields and the fifth is an empty string, so the counts still match.
    constexpr std::array<SshField, 4> fields{SshField::Answer1, SshField::Answer2, SshField::Answer3, SshField::Answer4};
    for (std::size_t i = 0; i < tab->auth_prompt->prompts.size(); ++i)
        answers.push_back(i < fields.size() ? field_text(fields[i]) : std::string());
    // The fields are shared by all tabs, so they are emptied on both confirm and cancel; a typed
    // password must not stand in the next prompt.
    for (SshField f : fields)
        input(f).update([&](ui::input::KelmoInput& in, ui::input::KelmoInput::Cx& icx) { in.set_text("", icx); });
    tab->auth_prompt.reset();
    if (confirm) {
        if (tab->session) tab->session->send_answers(std::move(answers));
    } else {
        // The tab is destroyed inside this call, so the pointer must not be used after it.
        close_tab(tab->id, window, cx);
    }
    focus_active_terminal(window, cx);
    cx.notify();
}

// Reads the host as it is now, so a changed colour or icon shows on open tabs. The colour kept in
// the tab steps in when the host has none that parses or is no longer there; the icon then falls
// back to the default one.
std::pair<std::optional<gui::Hsla>, std::string> SshWorkspace::tab_host_mark(const TerminalTab& tab) const {
    if (tab.host_id) {
        if (const vault::LocalItem* item = find_item(items, *tab.host_id)) {
            if (const auto* host = std::get_if<vault::Host>(&item->item)) {
                auto color = parse_hex_color(host->color);
                return {color ? color : tab.color, std::string(host_icon_name(host->icon, host->os))};
            }
        }
    }
    return {tab.color, std::string(host_icon_name(std::nullopt, std::nullopt))};
}

// Takes the tab out of everything that refers to it: the drag, the trail, the browser, the
// question queue and the selection. An unknown id does nothing, so closing twice is harmless.
void SshWorkspace::close_tab(std::uint64_t id, gui::Window& window, Cx& cx) {
    auto it = std::find_if(terminal_tabs.begin(), terminal_tabs.end(), [&](const TerminalTab& t) { return t.id == id; });
    if (it == terminal_tabs.end()) return;
    const std::size_t i = static_cast<std::size_t>(it - terminal_tabs.begin());
    // The chip's place and width are measured while the tab is still in the strip; the closing
    // chip is drawn from these after the others have moved up.
    const std::vector<float> widths = strip_widths(*this);
    const float left = tab_lefts(widths)[i];
    const float width = widths[i];
    if (tab_drag.dragging && tab_drag.id == id) tab_drag.dragging = false;
    auto [color, icon] = tab_host_mark(*it);
    // Held aside so its label can still be read for the closing chip, and so the session ends at a
    // chosen point below, after its questions have been refused.
    TerminalTab removed = std::move(*it);
    terminal_tabs.erase(it);
    if (auto* trail = extras.find<ConnectTrail>()) trail->forget(id);
    closing_tabs.push_back(ClosingTab{id, removed.label, std::move(icon), width, left, color});
    if (sftp && sftp->tab_id == id) sftp.reset();
    for (auto q = prompt_queue.begin(); q != prompt_queue.end();) {
        if (q->owner == PromptQueueEntry::Owner::Tab && q->owner_tab == id) {
            // Refused before it is erased, so the waiting connection gets an answer and no dialog
            // is left for a tab that is gone.
            q->answer(false);
            q = prompt_queue.erase(q);
        } else {
            ++q;
        }
    }
    removed = TerminalTab{};  // ends the session and cancels its pump
    // The tab that slid into the gap becomes active, or the last one if the end was closed. With
    // A, B, C, closing B (index 1) activates C; closing C (index 2) gives min(2, 1) and activates
    // B. Closing a tab in the background leaves the selection alone.
    if (active_tab == id) {
        if (terminal_tabs.empty()) active_tab.reset();
        else active_tab = terminal_tabs[std::min(i, terminal_tabs.size() - 1)].id;
    }
    focus_active_terminal(window, cx);
    cx.notify();
}

// Leaves the keyboard where it is while a sheet is open or another view is showing, so callers may
// call this after any change without checking first.
void SshWorkspace::focus_active_terminal(gui::Window& window, Cx&) {
    if (sheet || view != SshView::Terminal || !active_tab) return;
    if (TerminalTab* tab = find_tab(*active_tab)) tab->terminal.read().focus_handle().focus(window);
}

void SshWorkspace::activate_tab(std::uint64_t id, gui::Window& window, Cx& cx) {
    if (!find_tab(id)) return;
    active_tab = id;
    show_view(SshView::Terminal, cx);
    focus_active_terminal(window, cx);
    cx.notify();
}

// Positions count from 1, as on the keyboard. 0 and positions past the last tab do nothing.
void SshWorkspace::select_tab_position(std::size_t n, gui::Window& window, Cx& cx) {
    if (n == 0 || terminal_tabs.size() < n) return;
    activate_tab(terminal_tabs[n - 1].id, window, cx);
}

void SshWorkspace::cycle_tab(int step, gui::Window& window, Cx& cx) {
    if (terminal_tabs.empty()) return;
    // Without an active tab the step is counted from the first.
    std::size_t current = 0;
    for (std::size_t i = 0; i < terminal_tabs.size(); ++i)
        if (active_tab == terminal_tabs[i].id) current = i;
    const long n = static_cast<long>(terminal_tabs.size());
    // Wraps at both ends. The remainder of a negative number is negative in C++, hence the added
    // n: with 3 tabs, from 0 with step -1, (-1 + 3) % 3 gives 2, the last tab.
    const long next = ((static_cast<long>(current) + step) % n + n) % n;
    activate_tab(terminal_tabs[static_cast<std::size_t>(next)].id, window, cx);
}

void SshWorkspace::begin_tab_drag(std::uint64_t id, float grab, Cx& cx) {
    for (std::size_t i = 0; i < terminal_tabs.size(); ++i) {
        if (terminal_tabs[i].id != id) continue;
        // The chip starts from where the strip has it now, so it does not jump when the drag
        // begins.
        tab_drag = TabDrag{true, id, grab, tab_lefts(strip_widths(*this))[i]};
        cx.notify();
        return;
    }
}

void SshWorkspace::drag_tab_to(float x, Cx& cx) {
    if (!tab_drag.dragging) return;
    auto it = std::find_if(terminal_tabs.begin(), terminal_tabs.end(),
                           [&](const TerminalTab& t) { return t.id == tab_drag.id; });
    // The tab may have been closed during the drag, which then simply ends.
    if (it == terminal_tabs.end()) {
        tab_drag.dragging = false;
        return;
    }
    const std::vector<float> widths = strip_widths(*this);
    // Measured in the present order, before the tab is taken out.
    const TabDrop drop = tab_drop_place(widths, static_cast<std::size_t>(it - terminal_tabs.begin()), x);
    // The index is the tab's final position, as it is inserted after the erase: with A, B, C,
    // moving A to 2 leaves B, C and then gives B, C, A. The active tab is kept by id, so
    // reordering does not change it.
    TerminalTab moved = std::move(*it);
    terminal_tabs.erase(it);
    terminal_tabs.insert(terminal_tabs.begin() + static_cast<long>(drop.index), std::move(moved));
    // Follows the pointer even when the order stays the same.
    tab_drag.left = drop.left;
    cx.notify();
}

// Without an id, or with one already closed, only the focus is restored.
void SshWorkspace::jump_to_live(std::optional<std::uint64_t> id, gui::Window& window, Cx& cx) {
    if (id) {
        if (TerminalTab* tab = find_tab(*id))
            tab->terminal.update([](GhosttyTerminal& term, TermCx& tcx) { term.scroll_to_live(tcx); });
    }
    focus_active_terminal(window, cx);
}

// The one source of the connect list's order: connect_selected uses a position in this result, so
// a list drawn in another order would connect the wrong host.
std::vector<vault::Uuid> SshWorkspace::filtered_hosts() const {
    const std::string q = core::ascii_lower(core::trim_whitespace(field_text(SshField::ConnectFilter)));
    struct Match {
        vault::Uuid id;
        bool prefix;
        std::optional<UtcTime> last;
    };
    std::vector<Match> kept;
    for (const auto& [id, item] : items) {
        // No result means the item does not belong in the list. The query was lowered and trimmed
        // above, so case and stray spaces do not matter.
        const auto match = host_search_text(q, id, item);
        if (!match) continue;
        std::optional<UtcTime> last;
        if (auto l = prefs.last_connected.find(id); l != prefs.last_connected.end()) last = l->second;
        kept.push_back(Match{id, match->prefix, last});
    }
    // Prefix matches come first, then hosts connected before, the latest leading. A host matched
    // by prefix but never used thus stands above one used today that matches elsewhere. Full ties
    // return false, which the sort requires, and keep the items' order.
    std::stable_sort(kept.begin(), kept.end(), [](const Match& a, const Match& b) {
        if (a.prefix != b.prefix) return a.prefix;
        if (a.last.has_value() != b.last.has_value()) return a.last.has_value();
        if (a.last && *a.last != *b.last) return *a.last > *b.last;
        return false;
    });
    std::vector<vault::Uuid> ids;
    for (const auto& m : kept) ids.push_back(m.id);
    return ids;
}

void SshWorkspace::connect_selected(gui::Window& window, Cx& cx) {
    const auto list = filtered_hosts();
    if (list.empty()) return;
    // The list may have shrunk since the selection was made: position 5 among 3 matches becomes 2,
    // the last.
    const std::size_t i = std::min(connect_selection, list.size() - 1);
    // The sheet has to go before connecting, because focus_active_terminal does nothing while one
    // is open and the new terminal would be left without the keyboard.
    sheet.reset();
    closing_sheet.reset();
    (void)connect_host(list[i], true, std::nullopt, window, cx);
}

// An id that is not a snippet is ignored in silence, while a missing session or another view is
// reported, as the user expects something to run.
void SshWorkspace::send_snippet_to_terminal(const vault::Uuid& id, gui::Window& window, Cx& cx) {
    const vault::LocalItem* item = find_item(items, id);
    const auto* snippet = item ? std::get_if<vault::Snippet>(&item->item) : nullptr;
    if (!snippet) return;
    std::string text = snippet->script;
    dropdown.reset();
    TerminalTab* tab = active_tab ? find_tab(*active_tab) : nullptr;
    if (view != SshView::Terminal || !tab || !tab->session) {
        cx.emit(SshNotice::failure("Run failed: no connected session"));
        return;
    }
    tab->session->send_input(snippet_send_text(text));
    focus_active_terminal(window, cx);
}

}  // namespace kelmo::app
