#include "ssh/session.h"

#include <fmt/format.h>

#include <algorithm>
#include <optional>

#include "ssh/connect.h"
#include "ssh/exec.h"
#include "ssh/hop.h"
#include "ssh/ssh_error.h"

namespace kelmo::ssh {

std::string format_exit_text(uint32_t status) { return fmt::format("Shell exited with code {}", status); }

namespace {

using namespace detail;

constexpr std::string_view kPtyRefused =
    "\r\n\x1b[33mThe server refused to allocate a terminal (PTY).\x1b[0m\r\n";

struct SessionState {
    bool stop = false;
    bool dead = false;
    bool input_done = false;
    bool resize_done = false;
    bool writer_over = false;
    std::shared_ptr<Chan> chan;
    // The opening of the channel and its requests, ended by a stop.
    std::shared_ptr<Scope> setup;
    void wake() {
        if (chan) chan->notify();
    }
};

// Runs on the strand once the handle's close was sent or dropped.
core::JoinHandle<> watch_stop(core::OneshotReceiver<bool>& close, std::shared_ptr<SessionState> st,
                              std::shared_ptr<Scope> connect_scope) {
    return relay_next<bool>(connect_scope->executor(), close, [st, connect_scope](std::optional<bool>) {
        st->stop = true;
        connect_scope->cancel_here();
        if (st->setup) st->setup->cancel_here();
        st->wake();
    });
}

void finish_session(const core::Sender<SessionEvent>& events, const std::string& text, std::optional<uint32_t> status) {
    events.send(StatusEvent{{ConnectStage::Disconnected, text}});
    events.send(ClosedEvent{status});
}

// The writer is the two pumps below. It sends EOF and ends, both pumps with it, once a write or a
// window change fails, or once input and resize have both ended.
void end_writer(Scope& writer, SessionState& st, Chan& chan, bool failed) {
    if (st.writer_over || (!failed && !(st.input_done && st.resize_done))) return;
    st.writer_over = true;
    if (!chan.finished()) ssh_channel_send_eof(chan.get());
    if (failed) writer.cancel();
}

// The pumps hold the channel themselves: the session may drop its own before
// their last wake-up has run.
core::Task<void> pump_input(std::shared_ptr<Scope> scope, std::shared_ptr<SessionState> st,
                            core::Receiver<std::string> input) {
    const std::shared_ptr<Chan> chan = st->chan;
    bool failed = false;
    for (;;) {
        auto data = co_await recv_in<std::string>(*scope, input);
        if (!data) break;
        if (!co_await chan->write_all(*scope, *data)) {
            failed = true;
            break;
        }
    }
    st->input_done = true;
    end_writer(*scope, *st, *chan, failed);
}

core::Task<void> pump_resize(std::shared_ptr<Scope> scope, std::shared_ptr<SessionState> st,
                             core::Receiver<std::pair<uint16_t, uint16_t>> resize) {
    const std::shared_ptr<Chan> chan = st->chan;
    bool failed = false;
    for (;;) {
        auto size = co_await recv_in<std::pair<uint16_t, uint16_t>>(*scope, resize);
        if (!size) break;
        // Only the last of a burst of sizes is sent.
        for (auto more = resize.try_recv(); more.has_value(); more = resize.try_recv()) size = std::move(*more);
        if (chan->finished() ||
            ssh_channel_change_pty_size(chan->get(), std::max<int>(size->first, 2), std::max<int>(size->second, 2)) ==
                SSH_ERROR) {
            failed = true;
            break;
        }
        chan->hop().kick();
    }
    st->resize_done = true;
    end_writer(*scope, *st, *chan, failed);
}

// Keepalive: a probe, its round trip reported, and the next one `keepalive_secs`
// after the answer; a probe unanswered within the limit is a dead connection.
// It holds the hop, not the connection: a cancelled probe resumes later, on
// the strand, and a held connection would then read as still in use at the
// end, which would skip the goodbye to the server.
core::Task<void> run_keepalive(std::shared_ptr<Scope> scope, std::shared_ptr<SessionState> st,
                               std::shared_ptr<Hop> hop, core::Sender<SessionEvent> events,
                               uint32_t keepalive_secs, std::chrono::milliseconds limit) {
    for (;;) {
        const auto start = Clock::now();
        const auto outcome = co_await hop->probe(*scope, start + limit);
        if (outcome == Hop::Probe::TimedOut) {
            st->dead = true;
            st->wake();
            co_return;
        }
        if (outcome == Hop::Probe::Lost) co_return;
        auto rtt = std::max(Clock::now() - start, Clock::duration::zero());
        if (!events.send(LatencyEvent{std::chrono::duration_cast<std::chrono::nanoseconds>(rtt)})) co_return;
        if (keepalive_secs == 0) co_return;
        co_await scope->sleep(std::chrono::seconds(keepalive_secs));
    }
}

struct SessionInputs {
    HostSpec spec;
    ConnectLimits limits;
    core::Receiver<std::string> input;
    core::Receiver<std::pair<uint16_t, uint16_t>> resize;
    core::Receiver<std::vector<std::string>> answers;
    core::Sender<SessionEvent> events;
    // Its owner ends with the session: receivers then read "the session is closed".
    std::optional<core::Watch<std::shared_ptr<SshConnection>>> cell;
    core::OneshotReceiver<bool> close;
    std::shared_ptr<OutputCredit> credit;
};

core::Task<std::string> run_channel(std::shared_ptr<Scope> scope, std::shared_ptr<SessionState> st, SessionInputs& in,
                            std::shared_ptr<SshConnection> conn, std::optional<uint32_t>& status) {
    auto hop = conn->hop();
    const HostSpec& spec = in.spec;
    // A stop while the channel opens or a request waits for the server ends the session there and then.
    if (st->stop) co_return std::string("Closed");
    st->setup = scope->child();
    const auto setup = st->setup;
    try {
        auto opened = co_await open_session_channel(*setup, hop);
        if (!opened) {
            co_await disconnect_chain(*scope, *conn);
            co_return "\x01" + fmt::format("Could not open a session channel: {}", opened.error().message());
        }
        st->chan = *opened;
        Chan::hold_by(st->chan, in.credit, scope->strand());
        // The channel is looked up at each call: a disconnect meanwhile frees it
        // (and leaves null, which libssh refuses).
        const auto& chan = st->chan;
        // Once the server has gone, libssh words the failure of each later request from whatever errno then
        // holds ("Socket error: No such file or directory"): the end is told by the error as it stood when the
        // session was first seen gone, and no request is made after it.
        std::optional<std::string> lost;
        auto gone = [&] {
            if (!lost && hop->session_ended()) lost = ssh_get_error(hop->session());
            return lost.has_value();
        };
        if (spec.agent_forwarding) {
            while (ssh_channel_request_auth_agent(chan->get()) == SSH_AGAIN && !gone()) co_await hop->again(*setup);
        }
        // libssh asks for a reply to each env request and has no call that does not: one round trip each.
        for (const auto& [name, value] : spec.env) {
            if (gone()) break;
            while (ssh_channel_request_env(chan->get(), name.c_str(), value.c_str()) == SSH_AGAIN && !gone())
                co_await hop->again(*setup);
        }
        bool pty_refused = false;
        const std::string term = spec.term.empty() ? "xterm-256color" : spec.term;
        // libssh 0.10 sends the terminal request with no modes (no UTF-8 flag, no line speeds) and has no call
        // that takes them.
        int rc = SSH_ERROR;
        if (!gone()) {
            while ((rc = ssh_channel_request_pty_size(chan->get(), term.c_str(), std::max<int>(spec.cols, 2),
                                                      std::max<int>(spec.rows, 2))) == SSH_AGAIN &&
                   !gone()) {
                co_await hop->again(*setup);
            }
            pty_refused = rc != SSH_OK && !gone();
        }
        bool announced = false;
        auto announce = [&] {
            if (announced) return;
            announced = true;
            in.cell->set(conn);
            in.events.send(StatusEvent{{ConnectStage::Connected, {}}});
            // libssh waits for the terminal request's answer before it sends the shell request; the notice of
            // a refusal still follows the session's start, as the answer would have.
            if (pty_refused) in.events.send(OutputEvent{std::string(kPtyRefused)});
        };
        if (!gone()) {
            while ((rc = ssh_channel_request_shell(chan->get())) == SSH_AGAIN && !gone()) {
                announce();
                co_await hop->again(*setup);
            }
        }
        if (gone()) {
            co_await disconnect_chain(*scope, *conn);
            const auto why = describe_connection_loss(*lost, hop->label()).value_or(describe_libssh_error(*lost));
            co_return "\x01" + fmt::format("Could not start the shell: {}", why);
        }
        if (rc != SSH_OK) {
            announce();
            co_return std::string("The server refused to start a shell");
        }
        announce();
    } catch (const Cancelled&) {
        co_return std::string("Closed");
    }

    auto writer = scope->child();
    spawn(scope->executor(), pump_input(writer, st, std::move(in.input)));
    spawn(scope->executor(), pump_resize(writer, st, std::move(in.resize)));
    auto keepalive = scope->child();
    spawn(scope->executor(),
          run_keepalive(keepalive, st, conn->hop(), in.events, spec.keepalive_secs, keepalive_limit(spec.keepalive_secs, in.limits)));
    if (spec.startup_snippet && !spec.startup_snippet->empty()) {
        co_await st->chan->write_all(*scope, *spec.startup_snippet + "\n");
    }

    std::optional<std::string> signal_text_seen;
    for (;;) {
        while (!st->chan->order.empty()) {
            char kind = st->chan->order.front();
            st->chan->order.pop_front();
            if (kind == 'm') {
                in.credit->given(st->chan->messages.front().bytes.size());
                in.events.send(OutputEvent{std::move(st->chan->messages.front().bytes)});
                st->chan->messages.pop_front();
            } else if (kind == 's') {
                status = static_cast<uint32_t>(st->chan->exit_statuses.front());
                st->chan->exit_statuses.pop_front();
            } else {
                auto sig = std::move(st->chan->exit_signals.front());
                st->chan->exit_signals.pop_front();
                signal_text_seen = sig.message.empty()
                                       ? fmt::format("Shell killed by signal {}", signal_text(sig.name))
                                       : fmt::format("Shell killed by signal {}: {}", signal_text(sig.name), sig.message);
            }
        }
        // Output held back for the owner still comes after the channel ended.
        if (st->stop || st->dead || st->chan->drained()) break;
        co_await st->chan->changed(*scope);
    }
    keepalive->cancel_here();
    writer->cancel_here();
    if (st->stop) co_return std::string("Closed");
    if (st->dead) co_return std::string("Connection timed out (no reply to keepalives)");
    if (signal_text_seen) co_return *signal_text_seen;
    if (status) co_return format_exit_text(*status);
    co_return std::string("Connection closed");
}

core::Task<void> run_terminal_session(std::shared_ptr<Scope> scope, std::shared_ptr<SessionInputs> in) {
    auto st = std::make_shared<SessionState>();
    auto connect_scope = scope->child();
    // Dropped on the way out, on the strand.
    auto stop_watch = watch_stop(in->close, st, connect_scope);
    auto sink = EventSink::session(in->events);
    std::optional<Result<std::shared_ptr<SshConnection>>> conn;
    try {
        conn.emplace(co_await establish_connection(*connect_scope, in->spec, sink, &in->answers, 0, in->limits));
    } catch (const Cancelled&) {
        in->cell.reset();
        finish_session(in->events, "Cancelled", std::nullopt);
        co_return;
    }
    if (!*conn) {
        in->cell.reset();
        finish_session(in->events, conn->error().chain(), std::nullopt);
        co_return;
    }
    auto connection = std::move(conn->value());
    conn.reset();
    std::optional<uint32_t> status;
    std::string text = co_await run_channel(scope, st, *in, connection, status);
    in->cell->set(nullptr);
    in->cell.reset();
    if (!text.empty() && text[0] == '\x01') {
        // Already disconnected on the failure path.
        finish_session(in->events, text.substr(1), std::nullopt);
        co_return;
    }
    st->chan.reset();
    if (connection.use_count() == 1) co_await disconnect_chain(*scope, *connection);
    connection.reset();
    finish_session(in->events, text, status);
}

}  // namespace

SessionHandle start_terminal_session(HostSpec spec, ConnectLimits limits) {
    auto [input_tx, input_rx] = core::channel<std::string>();
    auto [resize_tx, resize_rx] = core::channel<std::pair<uint16_t, uint16_t>>();
    auto [answers_tx, answers_rx] = core::channel<std::vector<std::string>>();
    auto [events_tx, events_rx] = core::channel<SessionEvent>();
    auto [close_tx, close_rx] = core::oneshot<bool>();
    core::Watch<std::shared_ptr<SshConnection>> cell(nullptr);
    auto connection = cell.subscribe();
    auto credit = std::make_shared<OutputCredit>();
    auto in = std::make_shared<SessionInputs>(SessionInputs{std::move(spec), limits, std::move(input_rx),
                                                            std::move(resize_rx), std::move(answers_rx),
                                                            std::move(events_tx), std::move(cell), std::move(close_rx),
                                                            credit});
    auto scope = Scope::make(make_strand());
    spawn(scope->executor(), run_terminal_session(scope, in));
    return SessionHandle{std::move(close_tx), std::move(input_tx), std::move(resize_tx), std::move(answers_tx),
                         std::move(connection), std::move(events_rx), std::move(credit)};
}

}  // namespace kelmo::ssh
