#pragma once
// Internal: one libssh session (one hop of a connection) driven on a strand in
// non-blocking mode. libssh sessions are not thread-safe, so every call on the
// session and its channels happens on the hop's strand.
#include <libssh/callbacks.h>
#include <libssh/libssh.h>

#include <boost/asio/posix/stream_descriptor.hpp>

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ssh/output_credit.h"
#include "ssh/scope.h"

namespace kelmo::ssh::detail {

using Clock = std::chrono::steady_clock;

class Hop;
class Bridge;

// A channel with libssh callbacks that record what the server sends.
class Chan {
public:
    struct Message {
        enum class Kind { Data, ExtData } kind = Kind::Data;
        int ext_type = 0;
        std::string bytes;
    };
    struct ExitSignal {
        std::string name;
        std::string message;
    };

    Chan(std::shared_ptr<Hop> hop, ssh_channel ch);
    ~Chan();
    Chan(const Chan&) = delete;
    Chan& operator=(const Chan&) = delete;

    ssh_channel get() const { return ch_; }
    Hop& hop() const { return *hop_; }

    // What has arrived and not been taken yet.
    std::deque<Message> messages;
    std::deque<int> exit_statuses;  // in arrival order, interleaved via `order`
    std::deque<ExitSignal> exit_signals;
    // Kinds in arrival order: 'm' message, 's' exit status, 'g' exit signal.
    std::deque<char> order;
    bool eof = false;
    bool closed = false;
    // When set and true, data stays in libssh (the owner is behind).
    std::function<bool()> hold;
    // When set, standard data goes here as it arrives, without a message of
    // its own (for an owner that reads one byte stream). Called on the strand.
    std::function<void(std::string_view)> data_sink;

    // Suspends until something new arrived (or the channel/session ended).
    core::Task<void> changed(Scope& scope);
    // Writes all of data; false when the channel or session failed.
    core::Task<bool> write_all(Scope& scope, std::string_view data, bool ext = false);
    void notify();
    bool finished() const;
    // libssh frees a session's channels when it disconnects.
    void forget_channel();
    // Takes data libssh buffered (before the callbacks were set, or while held).
    void drain_buffered();
    // Data left in libssh while held: the channel's end waits for it to be taken.
    bool holds_data() const;
    // Finished, and nothing held back is left to take.
    bool drained() const { return finished() && !holds_data(); }
    // Holds the channel while `credit` is over its limit; once the owner has taken enough, what libssh
    // kept is read on `strand` and reading goes on.
    static void hold_by(const std::shared_ptr<Chan>& chan, std::shared_ptr<OutputCredit> credit, Strand strand);

private:
    void record(const void* data, uint32_t len, int is_stderr);
    static int on_data(ssh_session, ssh_channel, void* data, uint32_t len, int is_stderr, void* user);
    static void on_eof(ssh_session, ssh_channel, void* user);
    static void on_close(ssh_session, ssh_channel, void* user);
    static void on_exit_status(ssh_session, ssh_channel, int status, void* user);
    static void on_exit_signal(ssh_session, ssh_channel, const char* sig, int core, const char* msg,
                               const char* lang, void* user);

    std::shared_ptr<Hop> hop_;
    ssh_channel ch_;
    ssh_channel_callbacks_struct cb_{};
    std::optional<Scope::Completion<bool>> waiter_;
};

class Hop : public std::enable_shared_from_this<Hop> {
public:
    Hop(StrandRef executor, std::string label);
    ~Hop();
    Hop(const Hop&) = delete;
    Hop& operator=(const Hop&) = delete;

    ssh_session session() const { return session_; }
    const std::string& label() const { return label_; }
    const Strand& strand() const { return strand_; }
    // The executor the connection's tasks run on.
    const StrandRef& executor() const { return executor_; }

    // Hands the connected socket to libssh (which then owns it).
    bool attach_fd(int fd);
    // After the key exchange: channel callbacks are served from here on.
    void start_event_loop();
    // Sends the disconnect message (reason 11) and closes the socket (a jump bridge then reads its end).
    void disconnect();

    // Suspends until libssh may have made progress: the socket became ready,
    // another task progressed, or the deadline passed.
    core::Task<void> again(Scope& scope, std::optional<Clock::time_point> deadline = std::nullopt);
    // Asks for a round soon (after something was sent or read).
    void kick();

    bool session_ended() const;

    // One round trip to the server within the deadline: a session channel is
    // opened and closed again (libssh exports no global request whose reply it
    // hands back). A refusal is an answer too.
    enum class Probe { Answered, Lost, TimedOut };
    core::Task<Probe> probe(Scope& scope, Clock::time_point deadline);

    void register_chan(Chan* c);
    void unregister_chan(Chan* c);

    // Server-opened agent channels are accepted only when this is set.
    bool agent_forwarding = false;
    // A remote forward takes the "forwarded-tcpip" channels the server opens, in arrival order; every other
    // server-opened channel, and on every other connection these too, is released as it arrives.
    void keep_forwarded_channels();
    // The oldest forwarded channel not taken yet (the caller then owns it), or null.
    ssh_channel take_forwarded_channel();
    // A channel libssh confirmed from a callback waits here until its relay
    // takes it on the strand; disconnecting frees it with the session's others.
    void keep_unclaimed(ssh_channel ch);
    // True (and the caller owns it) while the channel still exists.
    bool claim(ssh_channel ch);
    std::shared_ptr<Hop> via;            // the jump host this hop runs through
    std::shared_ptr<Bridge> bridge;      // the jump bridge this hop's bytes cross

private:
    struct Waiter {
        Scope::Completion<bool> done;
        uint64_t round;
    };
    void arm();
    void arm_tick();
    Scope::WaitAwaiter<bool> start_again(Scope& scope, std::shared_ptr<Hop> self,
                                         std::shared_ptr<boost::asio::steady_timer> timer);
    void on_ready();
    void round();
    void end_of_round(uint64_t id, size_t resumed);
    static ssh_channel on_agent_channel(ssh_session session, void* user);
    static int on_message(ssh_session session, ssh_message message, void* user);

    StrandRef executor_;
    Strand strand_;
    std::string label_;
    ssh_session session_ = nullptr;
    ssh_event event_ = nullptr;
    bool event_added_ = false;
    std::optional<boost::asio::posix::stream_descriptor> sd_;
    bool read_armed_ = false;
    bool write_armed_ = false;
    bool round_posted_ = false;
    bool ready_posted_ = false;
    uint64_t round_id_ = 0;
    std::vector<Waiter> waiters_;
    std::vector<Chan*> chans_;
    std::vector<ssh_channel> unclaimed_;
    bool take_forwarded_ = false;
    std::deque<ssh_channel> forwarded_;
    boost::asio::steady_timer tick_;
    bool tick_armed_ = false;
    ssh_callbacks_struct session_cb_{};
};

}  // namespace kelmo::ssh::detail
