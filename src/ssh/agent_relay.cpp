// Server-opened agent channels, relayed to the user's agent socket.
#include <boost/asio/local/stream_protocol.hpp>
#include <boost/asio/write.hpp>

#include "platform/agent_socket.h"
#include "ssh/agent_client.h"
#include "ssh/hop.h"

namespace kelmo::ssh::detail {
namespace {

// A socket, not a plain descriptor: its writes send with MSG_NOSIGNAL, so an
// agent that hangs up can't end the program with SIGPIPE.
using Socket = boost::asio::local::stream_protocol::socket;
using Sd = std::shared_ptr<Socket>;

using Buffer = std::shared_ptr<std::string>;

// The handlers own the buffers: the reactor may still fill or drain one after a
// cancelled task's frame is gone, until the descriptor closes.
Scope::WaitAwaiter<size_t> read_some(Scope& scope, Sd sd, Buffer buf) {
    return scope.wait<size_t>([sd, buf](Scope::Completion<size_t> done) {
        sd->async_read_some(boost::asio::buffer(*buf), [done, buf](const boost::system::error_code& ec, size_t n) {
            done(ec ? 0 : n);
        });
    });
}

Scope::WaitAwaiter<bool> write_all(Scope& scope, Sd sd, Buffer bytes) {
    return scope.wait<bool>([sd, bytes](Scope::Completion<bool> done) {
        boost::asio::async_write(*sd, boost::asio::buffer(*bytes),
                                 [done, bytes](const boost::system::error_code& ec, size_t) { done(!ec); });
    });
}

core::Task<void> agent_to_channel(std::shared_ptr<Scope> scope, std::shared_ptr<Chan> chan, Sd sd) {
    auto buf = std::make_shared<std::string>(8192, '\0');
    for (;;) {
        auto rd = read_some(*scope, sd, buf);
        auto n = co_await rd;
        if (n == 0) break;
        if (!co_await chan->write_all(*scope, std::string_view(buf->data(), n))) co_return;
    }
    if (!chan->finished()) ssh_channel_send_eof(chan->get());
    chan->hop().kick();
}

core::Task<void> channel_to_agent(std::shared_ptr<Scope> scope, std::shared_ptr<Chan> chan, Sd sd) {
    for (;;) {
        co_await chan->changed(*scope);
        while (!chan->messages.empty()) {
            auto bytes = std::make_shared<std::string>(std::move(chan->messages.front().bytes));
            chan->messages.pop_front();
            auto wr = write_all(*scope, sd, bytes);
            bool ok = co_await wr;
            if (!ok) co_return;
        }
        chan->order.clear();
        if (chan->eof || chan->finished()) {
            ::shutdown(sd->native_handle(), SHUT_WR);
            co_return;
        }
    }
}

// Retries a busy agent socket off libssh's callback, then relays; the channel
// closes when the agent cannot be reached.
core::Task<void> serve_agent_channel(std::shared_ptr<Scope> scope, std::shared_ptr<Hop> hop, std::shared_ptr<Chan> chan,
                                     std::string path, platform::Fd agent) {
    for (int attempt = 2; !agent && attempt <= kAgentTries; ++attempt) {
        co_await scope->sleep(kAgentSpacing);
        if (chan->finished()) co_return;  // nobody is waiting for the agent any more
        auto got = platform::connect_unix_once(path);
        if (got.fd) agent = std::move(got.fd);
        else if (!got.busy()) break;
    }
    if (!agent) co_return;  // dropping the channel closes it
    auto sd = std::make_shared<Socket>(hop->strand(), boost::asio::local::stream_protocol(), agent.release());
    spawn(hop->executor(), agent_to_channel(scope, chan, sd));
    co_await channel_to_agent(scope, chan, sd);
}

}  // namespace

// libssh answers the opening as soon as this returns and the connection's loop
// runs it, so nothing here may wait: one attempt that never blocks decides.
// The socket open, the channel is confirmed with an agent behind it; a socket
// that does not exist (or refuses) refuses the channel at once; a full listen
// queue confirms it and the busy retries run in the relay's own task, which
// closes the channel when the agent stays busy. libssh refuses an opening this
// returns no channel for with its one reason, administratively prohibited: it
// has no way to send connect failed instead.
ssh_channel Hop::on_agent_channel(ssh_session session, void* user) {
    auto* self = static_cast<Hop*>(user);
    if (!self->agent_forwarding) return nullptr;
    auto path = agent_socket_path();
    if (!path) return nullptr;
    auto first = platform::connect_unix_once(*path);
    if (!first.fd && !first.busy()) return nullptr;
    ssh_channel ch = ssh_channel_new(session);
    if (!ch) return nullptr;
    self->keep_unclaimed(ch);
    auto hop = self->shared_from_this();
    boost::asio::post(self->strand(), [hop, ch, agent = std::move(first.fd), path = std::move(*path)]() mutable {
        // The session may have been disconnected (and the channel freed) in between.
        if (!hop->claim(ch)) return;
        auto chan = std::make_shared<Chan>(hop, ch);
        chan->drain_buffered();
        spawn(hop->executor(),
              serve_agent_channel(Scope::make(hop->executor()), hop, std::move(chan), std::move(path), std::move(agent)));
    });
    return ch;
}

}  // namespace kelmo::ssh::detail
