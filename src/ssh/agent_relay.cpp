// Server-opened agent channels, relayed to the user's agent socket.
#include <boost/asio/write.hpp>

#include "ssh/agent_client.h"
#include "ssh/hop.h"

namespace kelmo::ssh::detail {
namespace {

using Sd = std::shared_ptr<boost::asio::posix::stream_descriptor>;

core::Task<void> agent_to_channel(std::shared_ptr<Scope> scope, std::shared_ptr<Chan> chan, Sd sd) {
    std::string buf(8192, '\0');
    for (;;) {
        auto aw1_ = scope->wait<size_t>([&](Scope::Completion<size_t> done) {
            sd->async_read_some(boost::asio::buffer(buf), [done](const boost::system::error_code& ec, size_t n) {
                done(ec ? 0 : n);
            });
        });
        auto n = co_await aw1_;
        if (n == 0) break;
        if (!co_await chan->write_all(*scope, std::string_view(buf.data(), n))) co_return;
    }
    if (!chan->finished()) ssh_channel_send_eof(chan->get());
    chan->hop().kick();
}

core::Task<void> channel_to_agent(std::shared_ptr<Scope> scope, std::shared_ptr<Chan> chan, Sd sd) {
    for (;;) {
        co_await chan->changed(*scope);
        while (!chan->messages.empty()) {
            std::string bytes = std::move(chan->messages.front().bytes);
            chan->messages.pop_front();
            auto aw2_ = scope->wait<bool>([&](Scope::Completion<bool> done) {
                boost::asio::async_write(*sd, boost::asio::buffer(bytes),
                                         [done](const boost::system::error_code& ec, size_t) { done(!ec); });
            });
            bool ok = co_await aw2_;
            if (!ok) co_return;
        }
        chan->order.clear();
        if (chan->eof || chan->finished()) {
            ::shutdown(sd->native_handle(), SHUT_WR);
            co_return;
        }
    }
}

}  // namespace

// The agent socket is opened before the channel is confirmed, so the server
// never sees a confirmed agent channel without an agent behind it.
ssh_channel Hop::on_agent_channel(ssh_session session, void* user) {
    auto* self = static_cast<Hop*>(user);
    if (!self->agent_forwarding) return nullptr;
    auto agent = connect_agent_socket();
    if (!agent) return nullptr;
    ssh_channel ch = ssh_channel_new(session);
    if (!ch) return nullptr;
    int fd = agent->release();
    auto hop = self->shared_from_this();
    boost::asio::post(self->strand(), [hop, ch, fd] {
        auto chan = std::make_shared<Chan>(hop, ch);
        chan->drain_buffered();
        auto sd = std::make_shared<boost::asio::posix::stream_descriptor>(hop->strand(), fd);
        auto scope = Scope::make(hop->executor());
        spawn(hop->executor(), agent_to_channel(scope, chan, sd));
        spawn(hop->executor(), channel_to_agent(scope, chan, sd));
    });
    return ch;
}

}  // namespace kelmo::ssh::detail
