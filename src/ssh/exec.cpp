#include "ssh/exec.h"

#include <fmt/format.h>

#include "core/oneshot.h"
#include "ssh/connect.h"
#include "ssh/hop.h"
#include "ssh/ssh_error.h"

namespace kelmo::ssh {
namespace {

using namespace detail;

// Why the input could not be written: libssh's text, or, where it has none (the server closed the
// channel, the command having ended without reading all of it), that.
std::string input_error_text(Chan& chan) {
    std::string text = describe_libssh_error(ssh_get_error(chan.hop().session()));
    return text.empty() ? std::string("the channel was closed before all of it was read") : text;
}

struct InputWrite {
    bool done = false;
    std::optional<std::string> error;  // why it could not be written whole
};

// The standard input goes out beside the output loop: a command that writes before it reads its input is
// read meanwhile, held back only by what the owner has not taken, and neither side waits on the other.
// Written whole before the first message is read, such a command waits for ever once its output fills the
// channel's window (or, with the output read into memory meanwhile, costs all of it): input first is kept
// only in what goes out, input before end of file.
core::Task<void> write_input(std::shared_ptr<Scope> scope, std::shared_ptr<Chan> chan, std::string data,
                             std::shared_ptr<InputWrite> state) {
    std::string_view rest(data);
    while (!rest.empty()) {
        auto piece = rest.substr(0, 8192);
        if (!co_await chan->write_all(*scope, piece)) {
            state->error = input_error_text(*chan);
            break;
        }
        rest.remove_prefix(piece.size());
    }
    if (!state->error && !chan->finished()) ssh_channel_send_eof(chan->get());
    state->done = true;
    chan->notify();
    chan->hop().kick();
}

core::Task<ExecResult> run_on_channel(Scope& scope, const std::shared_ptr<Hop>& hop, const HostSpec& spec,
                              const ExecRequest& req, const core::Sender<ExecOutput>& output) {
    auto opened = co_await open_session_channel(scope, hop);
    if (!opened) co_return ExecResult(make_error("Could not open a session channel: " + opened.error().message()));
    auto chan = std::move(*opened);
    if (req.output_credit) Chan::hold_by(chan, req.output_credit, scope.strand());
    const auto send = [&](ExecOutput out) {
        if (req.output_credit) req.output_credit->given(out.bytes.size());
        output.send(std::move(out));
    };
    // The channel is looked up at each call: a disconnect meanwhile frees it.
    for (const auto& [name, value] : spec.env) {
        // libssh always asks for a reply; the answer is not looked at.
        while (ssh_channel_request_env(chan->get(), name.c_str(), value.c_str()) == SSH_AGAIN) co_await hop->again(scope);
    }
    int rc;
    while ((rc = ssh_channel_request_exec(chan->get(), req.command.c_str())) == SSH_AGAIN) co_await hop->again(scope);
    if (rc != SSH_OK && (req.refusal_fails || hop->session_ended())) {
        co_return ExecResult(make_error("Could not run the command: " + describe_libssh_error(ssh_get_error(hop->session()))));
    }
    auto input = std::make_shared<InputWrite>();
    std::shared_ptr<Scope> writer;
    if (req.stdin_data && !req.stdin_data->empty()) {
        writer = scope.child();
        spawn(scope.executor(), write_input(writer, chan, *req.stdin_data, input));
    } else {
        if (!chan->finished()) ssh_channel_send_eof(chan->get());
        input->done = true;
    }
    hop->kick();
    std::optional<uint32_t> status;
    for (;;) {
        while (!chan->order.empty()) {
            char kind = chan->order.front();
            chan->order.pop_front();
            if (kind == 'm') {
                auto m = std::move(chan->messages.front());
                chan->messages.pop_front();
                if (m.kind == Chan::Message::Kind::Data) {
                    send(ExecOutput{ExecOutput::Stream::Stdout, std::move(m.bytes)});
                } else if (m.ext_type == 1) {
                    send(ExecOutput{ExecOutput::Stream::Stderr, std::move(m.bytes)});
                }
            } else if (kind == 's') {
                status = static_cast<uint32_t>(chan->exit_statuses.front());
                chan->exit_statuses.pop_front();
            } else {
                auto sig = std::move(chan->exit_signals.front());
                chan->exit_signals.pop_front();
                if (!req.report_signals) continue;
                send(ExecOutput{ExecOutput::Stream::Stderr, fmt::format("killed by signal {}\n", signal_text(sig.name))});
                if (!status) status = 128;
            }
        }
        // Output held back in libssh still comes before the end, also of a run whose input could not be written.
        if ((chan->finished() || input->error) && !chan->holds_data()) break;
        co_await chan->changed(scope);
    }
    if (!input->done) {
        // The channel ended before the input was all written.
        writer->cancel_here();
        if (!input->error) input->error = input_error_text(*chan);
    }
    if (input->error) co_return ExecResult(make_error("Could not send input: " + *input->error));
    co_return ExecResult(status);
}

core::Task<void> exec_task(std::shared_ptr<Scope> scope, HostSpec spec, ExecRequest req, core::Sender<ExecOutput> output,
                           core::OneshotSender<ExecResult> reply, ConnectLimits limits);

// A cancelled scope unwinds the run on the strand; the output still ends before the result.
core::Task<void> cancellable_exec_task(std::shared_ptr<Scope> scope, HostSpec spec, ExecRequest req,
                                       core::Sender<ExecOutput> output, core::OneshotSender<ExecResult> reply,
                                       ConnectLimits limits) {
    auto reply_cell = std::make_shared<std::optional<core::OneshotSender<ExecResult>>>(std::move(reply));
    auto [inner_tx, inner_rx] = core::oneshot<ExecResult>();
    bool cancelled = false;
    try {
        auto run = exec_task(scope, std::move(spec), std::move(req), std::move(output), std::move(inner_tx), limits);
        co_await std::move(run);
    } catch (const Cancelled&) {
        cancelled = true;
    }
    if (cancelled) {
        (*reply_cell)->send(ExecResult(make_error("cancelled")));
        co_return;
    }
    auto got = inner_rx.try_recv();
    if (got) (*reply_cell)->send(std::move(*got));
    else (*reply_cell)->send(ExecResult(make_error("cancelled")));
}

core::Task<void> exec_task(std::shared_ptr<Scope> scope, HostSpec spec, ExecRequest req, core::Sender<ExecOutput> output,
                           core::OneshotSender<ExecResult> reply, ConnectLimits limits) {
    auto conn = co_await establish_connection(*scope, spec, EventSink::none(), nullptr, 0, limits);
    if (!conn) {
        { auto done = std::move(output); }  // the output ends before the result
        reply.send(ExecResult(conn.error()));
        co_return;
    }
    auto result = co_await run_on_channel(*scope, (*conn)->hop(), spec, req, output);
    { auto done = std::move(output); }  // the output ends before the result
    co_await disconnect_chain(*scope, **conn);
    reply.send(std::move(result));
}

core::Task<void> exec_on_task(std::shared_ptr<Scope> scope, std::shared_ptr<SshConnection> conn, ExecRequest req,
                      core::Sender<ExecOutput> output, core::OneshotSender<ExecResult> reply) {
    HostSpec none;
    auto result = co_await run_on_channel(*scope, conn->hop(), none, req, output);
    { auto done = std::move(output); }  // the output ends before the result
    reply.send(std::move(result));
}

}  // namespace

core::OneshotReceiver<ExecResult> spawn_exec_on(std::shared_ptr<SshConnection> connection, ExecRequest request,
                                          core::Sender<ExecOutput> output) {
    auto [tx, rx] = core::oneshot<ExecResult>();
    auto scope = Scope::make(connection->hop()->executor());
    spawn(scope->executor(), exec_on_task(scope, std::move(connection), std::move(request), std::move(output), std::move(tx)));
    return std::move(rx);
}

std::string signal_text(const std::string& name) {
    static const char* known[] = {"ABRT", "ALRM", "FPE", "HUP", "ILL", "INT", "KILL", "PIPE", "QUIT", "SEGV", "TERM", "USR1"};
    for (const char* k : known) {
        if (name == k) return name;
    }
    return "Custom(" + quoted(name) + ")";
}

ExecRun start_exec(HostSpec spec, ExecRequest request, core::Sender<ExecOutput> output, ConnectLimits limits) {
    auto [tx, rx] = core::oneshot<ExecResult>();
    auto scope = Scope::make(make_strand());
    spawn(scope->executor(),
          cancellable_exec_task(scope, std::move(spec), std::move(request), std::move(output), std::move(tx), limits));
    std::weak_ptr<Scope> weak = scope;
    return ExecRun{std::move(rx), [weak] {
                       if (auto s = weak.lock()) s->cancel();
                   }};
}

core::OneshotReceiver<ExecResult> spawn_exec(HostSpec spec, ExecRequest request, core::Sender<ExecOutput> output,
                                       ConnectLimits limits) {
    auto [tx, rx] = core::oneshot<ExecResult>();
    auto scope = Scope::make(make_strand());
    spawn(scope->executor(), exec_task(scope, std::move(spec), std::move(request), std::move(output), std::move(tx), limits));
    return std::move(rx);
}

}  // namespace kelmo::ssh
