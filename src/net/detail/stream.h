#pragma once
// A byte stream that is either plain TCP or TLS over TCP, so that the HTTP
// and WebSocket code is written once. Not thread-safe: use it on the
// executor (strand) it was made with.
//
// Reads, writes and the WebSocket teardown pass through one type-erased
// handler each: the TLS and TCP operations are then compiled once, in
// stream.cpp, instead of once per composed Beast operation in every unit
// that uses the stream (they were most of the net module's compile time).
#include <array>
#include <boost/asio/any_completion_handler.hpp>
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/bind_executor.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/detail/handler_cont_helpers.hpp>
#include <boost/asio/buffer.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/beast/core/role.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/ssl/ssl_stream.hpp>
#include <boost/system/system_error.hpp>
#include <cstddef>
#include <memory>
#include <optional>

namespace kelmo::net::detail {

namespace asio = boost::asio;
namespace beast = boost::beast;
using tcp = asio::ip::tcp;

class Stream {
public:
    using executor_type = beast::tcp_stream::executor_type;
    // The erased handler carries the caller's executor as an any_io_executor:
    // Beast posts completions with blocking.never, which any_completion_handler's
    // own executor type does not take. Cancellation slot and allocator pass
    // through, and so does whether the caller continues an operation: without
    // that hint every read that found its bytes at hand completed through
    // another worker (a thread wake-up per TLS record).
    template <class Signature>
    class Erased {
    public:
        using executor_type = asio::any_io_executor;
        using allocator_type = typename asio::any_completion_handler<Signature>::allocator_type;
        using cancellation_slot_type = asio::cancellation_slot;

        Erased(asio::any_io_executor ex, asio::any_completion_handler<Signature> h, bool continuation)
            : ex_(std::move(ex)), h_(std::move(h)), continuation_(continuation) {}

        executor_type get_executor() const noexcept { return ex_; }
        allocator_type get_allocator() const noexcept { return h_.get_allocator(); }
        cancellation_slot_type get_cancellation_slot() const noexcept { return h_.get_cancellation_slot(); }
        template <class... Args>
        void operator()(Args&&... args) {
            std::move(h_)(std::forward<Args>(args)...);
        }
        friend bool asio_handler_is_continuation(Erased* self) { return self->continuation_; }

    private:
        asio::any_io_executor ex_;
        asio::any_completion_handler<Signature> h_;
        bool continuation_;
    };
    using IoHandler = Erased<void(boost::system::error_code, std::size_t)>;
    using TeardownHandler = Erased<void(boost::system::error_code)>;
    // A read or write hands on at most this many non-empty buffers; the rest
    // are left for the caller's next call, as read_some and write_some allow.
    static constexpr std::size_t max_buffers = 16;
    using MutableBuffers = std::array<asio::mutable_buffer, max_buffers>;
    using ConstBuffers = std::array<asio::const_buffer, max_buffers>;

    explicit Stream(beast::tcp_stream tcp);
    Stream(beast::tcp_stream tcp, asio::ssl::context& ctx);
    Stream(Stream&&) noexcept;
    ~Stream();

    executor_type get_executor() { return lowest().get_executor(); }
    beast::tcp_stream& lowest() { return tls_ ? beast::get_lowest_layer(*tls_) : *plain_; }
    bool is_tls() const { return tls_.has_value(); }
    beast::ssl_stream<beast::tcp_stream>& tls() { return *tls_; }
    // Reads what is at hand without waiting: would_block when nothing is.
    // Saves the trip through the scheduler an asynchronous read costs for
    // bytes that are already here. The socket is non-blocking from then on,
    // so later synchronous operations on it never wait either.
    template <class Buffers>
    std::size_t read_some(const Buffers& buffers, boost::system::error_code& ec) {
        return read_now(gather<MutableBuffers>(buffers), ec);
    }
    template <class Buffers>
    std::size_t read_some(const Buffers& buffers) {
        boost::system::error_code ec;
        const std::size_t n = read_some(buffers, ec);
        if (ec) throw boost::system::system_error(ec);
        return n;
    }

    template <class Buffers, class Token>
    auto async_read_some(const Buffers& buffers, Token&& token) {
        return asio::async_initiate<Token, void(boost::system::error_code, std::size_t)>(
            [this](auto handler, const Buffers& b) {
                start_read(gather<MutableBuffers>(b), erase<void(boost::system::error_code, std::size_t)>(handler));
            },
            token, buffers);
    }
    template <class Buffers, class Token>
    auto async_write_some(const Buffers& buffers, Token&& token) {
        return asio::async_initiate<Token, void(boost::system::error_code, std::size_t)>(
            [this](auto handler, const Buffers& b) {
                start_write(gather<ConstBuffers>(b), erase<void(boost::system::error_code, std::size_t)>(handler));
            },
            token, buffers);
    }

    // From here on a TLS stream's reads and writes go to OpenSSL over the
    // socket itself instead of through asio's engine, which copies every
    // byte twice more through its buffer pair. For upgraded streams, once no
    // operation is in flight. Nothing changes when the engine still holds
    // bytes that were not taken (they would be lost) or on a plain stream.
    void bypass_engine();
    // Past the bypass: once the stream has carried kBulkStream, its socket is
    // read ahead of OpenSSL (SocketReadAhead).
    void allow_read_ahead();
    // Nothing reads the socket from then on (before a teardown closes it).
    void stop_reading_ahead();
    // Stops the read-ahead, then closes the socket: every close by hand goes
    // through here, so the read-ahead's duplicate never holds it open.
    void close_socket();
    // Bytes a read would find without waiting (the socket's and what was
    // read ahead of the TLS layer), not counting what the TLS layer holds.
    std::size_t at_hand(boost::system::error_code& ec);

    // Closing and teardown hooks for beast::websocket::stream<Stream>.
    friend void beast_close_socket(Stream& s) { s.close_socket(); }
    friend void teardown(beast::role_type role, Stream& s, boost::system::error_code& ec) { s.do_teardown(role, ec); }
    template <class Handler>
    friend void async_teardown(beast::role_type role, Stream& s, Handler&& handler) {
        s.start_teardown(role, s.erase<void(boost::system::error_code)>(handler));
    }

private:
    template <class Signature, class Handler>
    Erased<Signature> erase(Handler& handler) {
        asio::any_io_executor ex = asio::get_associated_executor(handler, get_executor());
        const bool continuation = boost_asio_handler_cont_helpers::is_continuation(handler);
        return Erased<Signature>(std::move(ex), asio::any_completion_handler<Signature>(std::move(handler)), continuation);
    }

    template <class Array, class Buffers>
    static Array gather(const Buffers& buffers) {
        Array out{};
        std::size_t n = 0;
        for (auto it = asio::buffer_sequence_begin(buffers); it != asio::buffer_sequence_end(buffers) && n < out.size();
             ++it) {
            typename Array::value_type b(*it);
            if (b.size() != 0) out[n++] = b;
        }
        return out;
    }

    std::size_t read_now(const MutableBuffers& buffers, boost::system::error_code& ec);
    // read_now until the buffers are full, nothing more is at hand or the
    // socket fails (ec says which).
    std::size_t take_at_hand(const MutableBuffers& buffers, boost::system::error_code& ec);
    // What a read hands over at once: bytes (ec clear) or a failure; none
    // and would_block when it is to wait.
    std::size_t take_for_read(const MutableBuffers& buffers, boost::system::error_code& ec);
    void start_read(const MutableBuffers& buffers, IoHandler handler);
    void start_write(const ConstBuffers& buffers, IoHandler handler);
    void do_teardown(beast::role_type role, boost::system::error_code& ec);
    void start_teardown(beast::role_type role, TeardownHandler handler);

    // Past bypass_engine(). OpenSSL's read buffer: several records a system
    // call. A write hands on at most kDirectWriteTurn before it completes.
    static constexpr std::size_t kDirectReadAhead = 64 * 1024;
    static constexpr std::size_t kDirectWriteTurn = 1024 * 1024;
    static constexpr std::size_t kBulkStream = 1024 * 1024;
    struct Direct;
    std::size_t direct_read(const asio::mutable_buffer& buffer, boost::system::error_code& ec);
    void wait_then_read(const MutableBuffers& buffers, IoHandler handler);
    void start_reading_ahead();
    void wait_ahead(const MutableBuffers& buffers, IoHandler handler);
    void direct_write(const ConstBuffers& buffers, IoHandler handler);
    void write_now(asio::const_buffer data, IoHandler handler);
    void send_close_notify();
    void forget_socket();
    SSL* ssl() { return tls_->native_handle(); }

    boost::system::error_code failed_after_bytes_;
    std::optional<beast::tcp_stream> plain_;
    // The direct socket's state outlives the TLS session that uses it.
    std::unique_ptr<Direct> direct_;
    std::optional<beast::ssl_stream<beast::tcp_stream>> tls_;
};

}  // namespace kelmo::net::detail
