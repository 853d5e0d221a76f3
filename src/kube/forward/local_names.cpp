#include "kube/forward/local_names.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/udp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/strand.hpp>
#include <fmt/format.h>

#include <algorithm>
#include <mutex>

#include "core/runtime.h"
#include "core/utf8.h"

namespace kelmo::kube {

namespace asio = boost::asio;
using asio::ip::udp;

std::string normalise_host_name(std::string_view name) {
    while (!name.empty() && name.back() == '.') name.remove_suffix(1);
    std::string out(name);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return out;
}

std::optional<Ipv4> parse_ipv4(std::string_view text) {
    boost::system::error_code ec;
    const auto a = asio::ip::make_address_v4(std::string(text), ec);
    if (ec) return std::nullopt;
    const auto b = a.to_bytes();
    return Ipv4{b[0], b[1], b[2], b[3]};
}

void LocalNameTable::register_name(std::string_view name, Ipv4 address) {
    std::unique_lock lock(mutex_);
    names_[normalise_host_name(name)].push_back(address);
}

void LocalNameTable::remove_name(std::string_view name, std::optional<Ipv4> address) {
    std::unique_lock lock(mutex_);
    auto it = names_.find(normalise_host_name(name));
    if (it == names_.end()) return;
    auto& holders = it->second;
    if (!address) {
        holders.clear();
    } else if (auto h = std::find(holders.rbegin(), holders.rend(), *address); h != holders.rend()) {
        holders.erase(std::next(h).base());
    }
    if (holders.empty()) names_.erase(it);
}

std::optional<Ipv4> LocalNameTable::lookup(const std::string& name) const {
    std::shared_lock lock(mutex_);
    auto it = names_.find(name);
    if (it == names_.end() || it->second.empty()) return std::nullopt;
    return it->second.back();
}

std::shared_ptr<LocalNameTable> process_name_table() {
    static const auto table = std::make_shared<LocalNameTable>();
    return table;
}

std::optional<std::string> answer_name_query(std::string_view q, const LocalNameTable& table) {
    const auto byte = [&](std::size_t i) { return std::uint8_t(q[i]); };
    if (q.size() < 12 || (byte(2) & 0x80) || byte(4) != 0 || byte(5) != 1) return std::nullopt;
    std::string name;
    std::size_t at = 12;
    for (;;) {
        if (at >= q.size()) return std::nullopt;
        const std::size_t len = byte(at);
        if (len == 0) break;
        if (len >= 64 || at + 1 + len > q.size()) return std::nullopt;
        const std::string_view label = q.substr(at + 1, len);
        if (!core::valid_utf8(label)) return std::nullopt;
        if (!name.empty()) name += '.';
        for (char c : label) name += (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
        at += 1 + len;
    }
    const std::size_t question_end = at + 1 + 4;
    if (question_end > q.size()) return std::nullopt;
    const bool type_a = byte(at + 1) == 0 && byte(at + 2) == 1;
    const auto address = table.lookup(name);
    const bool answer = address && type_a;
    std::string reply;
    reply += q.substr(0, 2);
    reply += char(0x84 | (byte(2) & 0x01));
    reply += char(address ? 0x80 : 0x83);
    reply += std::string("\x00\x01\x00", 3);
    reply += char(answer ? 1 : 0);
    reply += std::string(4, '\0');
    reply += q.substr(12, question_end - 12);
    if (answer) {
        reply += std::string("\xC0\x0C\x00\x01\x00\x01\x00\x00\x00\x05\x00\x04", 12);
        for (auto b : *address) reply += char(b);
    }
    return reply;
}

struct NameResponder::Impl : std::enable_shared_from_this<Impl> {
    explicit Impl(std::shared_ptr<LocalNameTable> t)
        : table(std::move(t)), strand(asio::make_strand(core::runtime())), socket(strand) {}
    std::shared_ptr<LocalNameTable> table;
    asio::strand<asio::io_context::executor_type> strand;
    udp::socket socket;
    udp::endpoint sender;
    // one byte more than a datagram may have, so longer ones can be told apart
    std::array<char, 513> buffer{};
    std::string reply;
    bool stopping = false;

    void receive() {
        socket.async_receive_from(asio::buffer(buffer), sender, [self = shared_from_this()](const boost::system::error_code& ec, std::size_t n) {
            if (self->stopping || ec == asio::error::operation_aborted || ec == asio::error::bad_descriptor) return;
            if (ec || n > 512) return self->receive();
            auto r = answer_name_query(std::string_view(self->buffer.data(), n), *self->table);
            if (!r) return self->receive();
            self->reply = std::move(*r);
            self->socket.async_send_to(asio::buffer(self->reply), self->sender,
                                       [self](const boost::system::error_code&, std::size_t) {
                                           if (!self->stopping) self->receive();
                                       });
        });
    }
};

NameResponder::NameResponder(std::shared_ptr<Impl> impl) : impl_(std::move(impl)) {}

NameResponder::~NameResponder() {
    asio::post(impl_->strand, [impl = impl_] {
        impl->stopping = true;
        boost::system::error_code ec;
        impl->socket.close(ec);
    });
}

std::uint16_t NameResponder::port() const { return impl_->socket.local_endpoint().port(); }

Result<std::unique_ptr<NameResponder>> NameResponder::start(std::shared_ptr<LocalNameTable> table, const std::string& address,
                                                            std::uint16_t port) {
    auto impl = std::make_shared<Impl>(std::move(table));
    boost::system::error_code ec;
    const auto ip = asio::ip::make_address_v4(address, ec);
    if (!ec) impl->socket.open(udp::v4(), ec);
    if (!ec) impl->socket.bind(udp::endpoint(ip, port), ec);
    if (ec) return Error(fmt::format("couldn't answer .kelmo names on {}:{}: {}", address, port, ec.message()));
    asio::post(impl->strand, [impl] { impl->receive(); });
    return std::unique_ptr<NameResponder>(new NameResponder(std::move(impl)));
}

namespace {

struct ProcessResponder {
    std::mutex mutex;
    std::optional<Result<std::uint16_t>> outcome;
    std::unique_ptr<NameResponder> responder;
};

ProcessResponder& process_responder() {
    static ProcessResponder r;
    return r;
}

}  // namespace

std::uint16_t name_responder_port(std::uint16_t fallback_port) {
    {
        auto& r = process_responder();
        std::lock_guard lock(r.mutex);
        if (r.outcome && r.outcome->ok()) return r.outcome->value();
    }
    boost::system::error_code ec;
    asio::io_context io;
    udp::socket probe(io);
    probe.open(udp::v4(), ec);
    if (!ec) probe.bind(udp::endpoint(asio::ip::make_address_v4(kNameResponderAddress), 53), ec);
    return ec ? fallback_port : 53;
}

Result<std::uint16_t> ensure_name_responder(std::uint16_t fallback_port) {
    auto& r = process_responder();
    std::lock_guard lock(r.mutex);
    if (r.outcome) return *r.outcome;
    auto started = NameResponder::start(process_name_table(), kNameResponderAddress, 53);
    if (!started) started = NameResponder::start(process_name_table(), kNameResponderAddress, fallback_port);
    if (started) {
        r.responder = std::move(*started);
        r.outcome = Result<std::uint16_t>(r.responder->port());
    } else {
        r.outcome = Result<std::uint16_t>(std::move(started).error());
    }
    return *r.outcome;
}

}  // namespace kelmo::kube
