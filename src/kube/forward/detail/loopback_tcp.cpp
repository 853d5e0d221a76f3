/*
 * Runs TCP over asio and hands reads, writes, accepts and connects out as tasks that a completion
 * handler finishes. The asynchronous work is dispatched onto the strand of its connection or
 * listener, while send_now, read_now, write_now and gone use the descriptor straight from the
 * caller's thread. The two routes meet under the mutexes: TcpConn::close() takes both before it
 * closes the socket, and the write flags keep direct sends out of a strand write. Handlers hold
 * the shared Impl and the bytes in use, so both outlive a task dropped while it waits.
 */
#include "kube/forward/detail/loopback_tcp.h"

#include <boost/asio/connect.hpp>
#include <boost/asio/dispatch.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/write.hpp>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/uio.h>

#include <cerrno>
#include <climits>
#include <optional>

#include <mutex>

#include "core/runtime.h"
#include "net/detail/task_bridge.h"

namespace kelmo::kube::detail {

namespace asio = boost::asio;
using asio::ip::tcp;
using Strand = asio::strand<asio::io_context::executor_type>;

struct TcpConn::Impl {
    // The socket takes the strand as its executor, so completion handlers run on the strand
    // without being bound to it one by one.
    Impl(Strand s, std::size_t size) : strand(s), socket(s), read_size(size) {}
    Strand strand;
    tcp::socket socket;
    std::size_t read_size;
    std::string buffer;  // read_some's, made at its first read
    // Gathered writes first go straight to the socket from the writer's
    // thread (a hop onto the strand and back per write was most of a bulk
    // relay's cost). The lock keeps that off a descriptor the strand has
    // closed, and off the socket while a strand write is still going.
    std::mutex write_mutex;
    // read_now's, likewise: taken before write_mutex where both are.
    std::mutex read_mutex;
    // Written with both mutexes held, so a reader needs just one of them to trust it.
    bool closed = false;  // under both
    // True from just before async_write until its handler runs. That write may take several sends,
    // and a direct send between them would land in the middle of its bytes.
    bool strand_writing = false;
    int writes_going = 0;  // write_all calls not yet done: write_now waits its turn
};

namespace {

// Sends what the socket takes without waiting; the bytes sent, or none when
// the socket is closed or failed (the strand write then gives the error).
std::optional<std::size_t> send_now(TcpConn::Impl& impl, const std::vector<std::string>& pieces) {
    std::lock_guard lock(impl.write_mutex);
    if (impl.closed || impl.strand_writing || !impl.socket.is_open()) return std::nullopt;
    std::vector<iovec> iov;
    iov.reserve(std::min<std::size_t>(pieces.size(), IOV_MAX));
    for (const auto& piece : pieces) {
        // One sendmsg takes at most IOV_MAX pieces; those beyond it count as unsent and go out
        // with the strand write.
        if (iov.size() == IOV_MAX) break;
        if (!piece.empty()) iov.push_back(iovec{const_cast<char*>(piece.data()), piece.size()});
    }
    msghdr msg{};
    msg.msg_iov = iov.data();
    msg.msg_iovlen = iov.size();
    // MSG_DONTWAIT keeps this one call from blocking whatever the descriptor's mode, and
    // MSG_NOSIGNAL turns a broken pipe into an error instead of a SIGPIPE that would end the
    // process.
    const auto n = ::sendmsg(impl.socket.native_handle(), &msg, MSG_DONTWAIT | MSG_NOSIGNAL);
    if (n < 0) return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR ? std::optional<std::size_t>(0) : std::nullopt;
    return static_cast<std::size_t>(n);
}

}  // namespace

TcpConn::TcpConn(std::shared_ptr<Impl> impl) : impl_(std::move(impl)) {}

core::Task<Result<std::string_view>> TcpConn::read_some() {
    auto impl = impl_;
    // Empty means a first read or one after the buffer was given back; otherwise the old bytes are
    // overwritten in place, which is why the last view ends here.
    if (impl->buffer.empty()) impl->buffer.assign(impl->read_size, '\0');
    auto reading = net::detail::as_task<std::size_t>([impl](auto done) {
        asio::dispatch(impl->strand, [impl, done = std::move(done)]() mutable {
            impl->socket.async_read_some(asio::buffer(impl->buffer),
                                         [impl, done = std::move(done)](const boost::system::error_code& ec, std::size_t n) {
                                             // The end of the stream is passed on as a successful
                                             // count of 0, so callers can tell it from a failure.
                                             if (ec == asio::error::eof) return done(std::size_t(0));
                                             if (ec) return done(Error(ec.message()));
                                             done(n);
                                         });
        });
    });
    auto n = co_await std::move(reading);
    // A connection that ended its sending side may stay open for long (its
    // answer still comes): it holds no read buffer meanwhile.
    if (!n || *n == 0) std::string().swap(impl->buffer);
    if (!n) co_return std::move(n).error();
    co_return std::string_view(impl->buffer.data(), *n);
}

// `at` must be below buf.size(): an empty range would complete with 0, which looks like the end of
// the stream. After an error the buffer is not handed back.
core::Task<Result<TcpConn::Filled>> TcpConn::read_filling(std::string buf, std::size_t at) {
    auto impl = impl_;
    // Shared with the handler, so the memory the socket writes into stays alive even if this
    // coroutine is destroyed during the read.
    auto held = std::make_shared<std::string>(std::move(buf));
    auto reading = net::detail::as_task<std::size_t>([impl, held, at](auto done) {
        asio::dispatch(impl->strand, [impl, held, at, done = std::move(done)]() mutable {
            impl->socket.async_read_some(asio::buffer(held->data() + at, held->size() - at),
                                         [impl, held, done = std::move(done)](const boost::system::error_code& ec, std::size_t n) {
                                             if (ec == asio::error::eof) return done(std::size_t(0));
                                             if (ec) return done(Error(ec.message()));
                                             done(n);
                                         });
        });
    });
    auto n = co_await std::move(reading);
    if (!n) co_return std::move(n).error();
    co_return Filled{std::move(*held), *n};
}

core::Task<Status> TcpConn::write_all(std::string bytes) {
    std::vector<std::string> pieces;
    pieces.push_back(std::move(bytes));
    auto writing = write_all(std::move(pieces));
    co_return co_await std::move(writing);
}

core::Task<Status> TcpConn::write_all(std::vector<std::string> pieces) {
    auto impl = impl_;
    // Counts this call for as long as the coroutine frame lives, so every way out lowers the
    // count, including a task dropped while waiting. It is raised before send_now, which keeps
    // write_now from slipping in between the direct send and the strand write of the rest.
    struct Going {
        explicit Going(Impl& i) : impl(i) {
            std::lock_guard lock(impl.write_mutex);
            ++impl.writes_going;
        }
        ~Going() {
            std::lock_guard lock(impl.write_mutex);
            --impl.writes_going;
        }
        Impl& impl;
    } going(*impl);
    // Closed, failed and busy all become 0 bytes sent here; the strand write then starts from the
    // first byte and reports any error.
    std::size_t skip = send_now(*impl, pieces).value_or(0);
    std::size_t total = 0;
    for (const auto& piece : pieces) total += piece.size();
    // Everything went out directly, so no hop onto the strand is needed. A write without bytes
    // also ends here, with success.
    if (skip == total) co_return Status{};
    // Moved after send_now has read the pieces; from here on the handler shares ownership of the
    // bytes.
    auto data = std::make_shared<std::vector<std::string>>(std::move(pieces));
    auto writing = net::detail::as_task<bool>([impl, data, skip](auto done) {
        asio::dispatch(impl->strand, [impl, data, skip, done = std::move(done)]() mutable {
            std::vector<asio::const_buffer> buffers;
            buffers.reserve(data->size());
            // Drops what was already sent. With pieces of 3 and 5 bytes and skip 4, the first is
            // cut whole, leaving 1 to cut from the second, so one buffer of 4 bytes remains.
            std::size_t left = skip;
            for (const auto& piece : *data) {
                const std::size_t cut = std::min(left, piece.size());
                left -= cut;
                if (cut < piece.size()) buffers.push_back(asio::buffer(piece.data() + cut, piece.size() - cut));
            }
            {
                std::lock_guard lock(impl->write_mutex);
                // Still needed beside writes_going: a dropped task lowers that count while its
                // async_write goes on.
                impl->strand_writing = true;
            }
            // async_write copies the list of buffers but not the bytes they point to; the captured
            // data keeps those alive.
            asio::async_write(impl->socket, buffers,
                              [impl, data, done = std::move(done)](const boost::system::error_code& ec, std::size_t) {
                                  {
                                      std::lock_guard lock(impl->write_mutex);
                                      // Cleared before done, so a write that follows this one's
                                      // completion can take the direct route again.
                                      impl->strand_writing = false;
                                  }
                                  if (ec) return done(Error(ec.message()));
                                  done(true);
                              });
        });
    });
    auto r = co_await std::move(writing);
    if (!r) co_return std::move(r).error();
    co_return Status{};
}

std::size_t TcpConn::read_now(char* into, std::size_t size) {
    // Held across recv so that close() cannot release the descriptor number, which the system
    // might give to another file, in the middle of the call.
    std::lock_guard lock(impl_->read_mutex);
    if (impl_->closed || !impl_->socket.is_open() || size == 0) return 0;
    const auto n = ::recv(impl_->socket.native_handle(), into, size, MSG_DONTWAIT);
    return n > 0 ? static_cast<std::size_t>(n) : 0;
}

// May take a part: if the socket has room for 6 of 10 bytes it returns 6, and the caller still has
// to send the other 4.
std::size_t TcpConn::write_now(std::string_view bytes) {
    std::lock_guard lock(impl_->write_mutex);
    // writes_going covers the stretch in which a write_all has sent its first part but its strand
    // write has not yet raised strand_writing.
    if (impl_->closed || impl_->strand_writing || impl_->writes_going > 0 || !impl_->socket.is_open() || bytes.empty())
        return 0;
    const auto n = ::send(impl_->socket.native_handle(), bytes.data(), bytes.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
    return n > 0 ? static_cast<std::size_t>(n) : 0;
}

void TcpConn::set_no_delay() {
    asio::dispatch(impl_->strand, [impl = impl_] {
        // Passing ec keeps a closed socket from throwing inside the strand; the outcome is
        // dropped.
        boost::system::error_code ec;
        impl->socket.set_option(tcp::no_delay(true), ec);
    });
}

void TcpConn::keep_alive(std::chrono::seconds idle) {
    asio::dispatch(impl_->strand, [impl = impl_, idle] {
        if (!impl->socket.is_open()) return;
        const int fd = impl->socket.native_handle();
        // With idle at 30 seconds, a silent peer is probed at 30, 35 and 40 seconds, and the
        // socket fails at about 45.
        const int on = 1, secs = static_cast<int>(idle.count()), every = 5, probes = 3;
        ::setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);
        ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &secs, sizeof secs);
        ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &every, sizeof every);
        ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &probes, sizeof probes);
    });
}

bool TcpConn::gone() const {
    std::lock_guard lock(impl_->read_mutex);
    if (impl_->closed || !impl_->socket.is_open()) return true;
    // No events are asked for, since poll reports errors and hang-ups regardless; data waiting to
    // be read therefore does not count. The zero timeout makes this a check without waiting.
    pollfd p{impl_->socket.native_handle(), 0, 0};
    return ::poll(&p, 1, 0) > 0 && (p.revents & (POLLERR | POLLHUP | POLLNVAL)) != 0;
}

// Ends the sending direction alone, so the peer sees the end of the stream while its answer can
// still be read.
void TcpConn::shutdown_send() {
    asio::dispatch(impl_->strand, [impl = impl_] {
        boost::system::error_code ec;
        impl->socket.shutdown(tcp::socket::shutdown_send, ec);
    });
}

void TcpConn::close() {
    asio::dispatch(impl_->strand, [impl = impl_] {
        boost::system::error_code ec;
        // Waits for a direct read, write or poll in progress, then shuts later ones out through
        // closed. Pending asynchronous operations complete with an error once the socket is
        // closed.
        std::scoped_lock lock(impl->read_mutex, impl->write_mutex);
        impl->closed = true;
        impl->socket.shutdown(tcp::socket::shutdown_both, ec);
        impl->socket.close(ec);
    });
}

struct TcpListener::Impl {
    explicit Impl(Strand s) : strand(s), acceptor(s) {}
    Strand strand;
    tcp::acceptor acceptor;
    // Stored once at bind, so port() and address() need neither strand nor lock and still answer
    // after close().
    tcp::endpoint local;
    // close() shuts the socket down at once, from any thread, so the port
    // refuses before the strand gets to close it; the lock keeps that from
    // touching a descriptor number that was closed and reused meanwhile.
    std::mutex fd_mutex;
    // The acceptor's descriptor for use off the strand, under fd_mutex; -1 once the strand has
    // closed it.
    int fd = -1;
};

TcpListener::TcpListener(std::shared_ptr<Impl> impl) : impl_(std::move(impl)) {}

std::variant<std::shared_ptr<TcpListener>, TcpListener::BindError> TcpListener::bind(const std::string& address,
                                                                                      std::uint16_t port, int backlog) {
    // Nobody else holds this Impl yet, so the whole setup runs on the caller's thread without the
    // strand.
    auto impl = std::make_shared<Impl>(asio::make_strand(core::runtime()));
    boost::system::error_code ec;
    const auto ip = asio::ip::make_address_v4(address, ec);
    if (ec) return BindError{false, ec.message()};
    const tcp::endpoint ep(ip, port);
    impl->acceptor.open(ep.protocol(), ec);
    // Platform: without the option Linux refuses a port whose old connections
    // still linger (TIME_WAIT), so a forward stopped and started again would
    // fail "address in use"; Windows binds those without it. Here it never
    // lets two sockets listen on one port; a Windows build must bind without
    // it, since there it would.
    if (!ec) impl->acceptor.set_option(tcp::acceptor::reuse_address(true), ec);
    if (!ec) impl->acceptor.bind(ep, ec);
    if (!ec) impl->acceptor.listen(backlog > 0 ? backlog : asio::socket_base::max_listen_connections, ec);
    // Read back from the system because port 0 is replaced by the port it chose.
    if (!ec) impl->local = impl->acceptor.local_endpoint(ec);
    // Each step above runs just when ec is clear, so this is the first failure. Returning drops
    // the Impl, which closes the acceptor.
    if (ec) return BindError{ec == asio::error::address_in_use, ec.message()};
    impl->fd = impl->acceptor.native_handle();
    return std::make_shared<TcpListener>(std::move(impl));
}

std::uint16_t TcpListener::port() const { return impl_->local.port(); }
std::string TcpListener::address() const { return impl_->local.address().to_string(); }

core::Task<Result<std::shared_ptr<TcpConn>>> TcpListener::accept(std::size_t read_size) {
    auto impl = impl_;
    // The new connection gets a strand of its own, so its traffic does not queue behind the
    // listener or other connections.
    auto conn = std::make_shared<TcpConn::Impl>(asio::make_strand(core::runtime()), read_size);
    auto accepting = net::detail::as_task<bool>([impl, conn](auto done) {
        asio::dispatch(impl->strand, [impl, conn, done = std::move(done)]() mutable {
            impl->acceptor.async_accept(conn->socket, [impl, conn, done = std::move(done)](const boost::system::error_code& ec) {
                if (ec) return done(Error(ec.message()));
                done(true);
            });
        });
    });
    auto r = co_await std::move(accepting);
    if (!r) co_return std::move(r).error();
    co_return std::make_shared<TcpConn>(std::move(conn));
}

void TcpListener::close() {
    {
        std::lock_guard lock(impl_->fd_mutex);
        // On Linux this also wakes a pending accept, which then ends with an error. A repeated
        // close() finds -1 and skips it.
        if (impl_->fd >= 0) ::shutdown(impl_->fd, SHUT_RDWR);
    }
    asio::dispatch(impl_->strand, [impl = impl_] {
        // Held until the acceptor is closed, so a close() on another thread sees either the open
        // descriptor or -1.
        std::lock_guard lock(impl->fd_mutex);
        impl->fd = -1;
        boost::system::error_code ec;
        impl->acceptor.close(ec);
    });
}

core::Task<Result<std::shared_ptr<TcpConn>>> tcp_connect(std::string address, std::uint16_t port, std::size_t read_size) {
    auto conn = std::make_shared<TcpConn::Impl>(asio::make_strand(core::runtime()), read_size);
    boost::system::error_code ec;
    // Takes numeric IPv4 text; a host name fails here, before any connection is tried, as no
    // lookup is done.
    const auto ip = asio::ip::make_address_v4(address, ec);
    if (ec) co_return Error(ec.message());
    const tcp::endpoint ep(ip, port);
    auto connecting = net::detail::as_task<bool>([conn, ep](auto done) {
        asio::dispatch(conn->strand, [conn, ep, done = std::move(done)]() mutable {
            // async_connect opens the socket itself for the endpoint's protocol, so no open call
            // comes before it.
            conn->socket.async_connect(ep, [conn, done = std::move(done)](const boost::system::error_code& e) {
                if (e) return done(Error(e.message()));
                done(true);
            });
        });
    });
    auto r = co_await std::move(connecting);
    if (!r) co_return std::move(r).error();
    co_return std::make_shared<TcpConn>(std::move(conn));
}

}  // namespace kelmo::kube::detail
