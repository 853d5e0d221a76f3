#include "ssh/hop.h"

#include <libssh/server.h>

#include <boost/asio/post.hpp>

#include <openssl/crypto.h>
#include <poll.h>
#include <unistd.h>

#include "ssh/agent_client.h"
#include "ssh/key_material.h"

namespace kelmo::ssh::detail {

namespace {
// At most this many libssh polls (of 4 KiB reads each) per readiness.
constexpr int kPollsPerRound = 65;
// The runtime's workers are never joined: a hop's last channel can close (and
// libssh encrypt its last packets) while the process exits. OpenSSL's exit-time
// cleanup would free what that uses, so it is turned off before main, ahead of
// every other OpenSSL call of the program.
[[maybe_unused]] const bool kNoOpenSslExitCleanup = OPENSSL_init_crypto(OPENSSL_INIT_NO_ATEXIT, nullptr) == 1;
}  // namespace

// ---- Chan ----

Chan::Chan(std::shared_ptr<Hop> hop, ssh_channel ch) : hop_(std::move(hop)), ch_(ch) {
    ssh_callbacks_init(&cb_);
    cb_.userdata = this;
    cb_.channel_data_function = &Chan::on_data;
    cb_.channel_eof_function = &Chan::on_eof;
    cb_.channel_close_function = &Chan::on_close;
    cb_.channel_exit_status_function = &Chan::on_exit_status;
    cb_.channel_exit_signal_function = &Chan::on_exit_signal;
    ssh_set_channel_callbacks(ch_, &cb_);
    hop_->register_chan(this);
}

Chan::~Chan() {
    hop_->unregister_chan(this);
    if (ch_) {
        ssh_remove_channel_callbacks(ch_, &cb_);
        if (!hop_->session_ended() && ssh_channel_is_open(ch_)) ssh_channel_close(ch_);
        ssh_channel_free(ch_);
        hop_->kick();
    }
}

void Chan::record(const void* data, uint32_t len, int is_stderr) {
    if (data_sink && !is_stderr) {
        data_sink(std::string_view(static_cast<const char*>(data), len));
        notify();
        return;
    }
    Message m;
    m.kind = is_stderr ? Message::Kind::ExtData : Message::Kind::Data;
    // libssh 0.10 hands extended data over without its type code, so all of it counts as type 1 (standard
    // error, the only type OpenSSH sends): data of another type cannot be told apart to be dropped.
    m.ext_type = is_stderr ? 1 : 0;
    m.bytes.assign(static_cast<const char*>(data), len);
    messages.push_back(std::move(m));
    order.push_back('m');
    notify();
}

int Chan::on_data(ssh_session, ssh_channel, void* data, uint32_t len, int is_stderr, void* user) {
    auto* self = static_cast<Chan*>(user);
    if (self->hold && self->hold()) return 0;
    self->record(data, len, is_stderr);
    return static_cast<int>(len);
}
void Chan::on_eof(ssh_session, ssh_channel, void* user) {
    auto* self = static_cast<Chan*>(user);
    self->eof = true;
    self->notify();
}
void Chan::on_close(ssh_session, ssh_channel, void* user) {
    auto* self = static_cast<Chan*>(user);
    self->closed = true;
    self->notify();
}
void Chan::on_exit_status(ssh_session, ssh_channel, int status, void* user) {
    auto* self = static_cast<Chan*>(user);
    self->exit_statuses.push_back(status);
    self->order.push_back('s');
    self->notify();
}
void Chan::on_exit_signal(ssh_session, ssh_channel, const char* sig, int, const char* msg, const char*, void* user) {
    auto* self = static_cast<Chan*>(user);
    self->exit_signals.push_back(ExitSignal{sig ? sig : "", msg ? msg : ""});
    self->order.push_back('g');
    self->notify();
}

void Chan::notify() {
    if (waiter_) {
        auto w = std::move(*waiter_);
        waiter_.reset();
        w(true);  // resumes through the strand, never inside libssh
    }
}

void Chan::drain_buffered() {
    char buf[8192];
    for (int is_err = 0; is_err < 2; ++is_err) {
        int n;
        while (ch_ && !(hold && hold()) && (n = ssh_channel_read_nonblocking(ch_, buf, sizeof buf, is_err)) > 0) {
            record(buf, static_cast<uint32_t>(n), is_err);
        }
    }
}

bool Chan::finished() const { return closed || !ch_ || hop_->session_ended(); }

void Chan::hold_by(const std::shared_ptr<Chan>& chan, std::shared_ptr<OutputCredit> credit, Strand strand) {
    chan->hold = [credit] { return credit->hold(); };
    credit->set_resume([strand = std::move(strand), weak = std::weak_ptr<Chan>(chan)] {
        boost::asio::post(strand, [weak] {
            if (auto held = weak.lock()) {
                held->drain_buffered();
                held->notify();
                held->hop().kick();
            }
        });
    });
}

bool Chan::holds_data() const {
    if (!ch_ || !hold || hop_->session_ended()) return false;
    for (int is_err = 0; is_err < 2; ++is_err)
        if (ssh_channel_poll(ch_, is_err) > 0) return true;
    return false;
}

void Chan::forget_channel() {
    if (!ch_) return;
    ssh_remove_channel_callbacks(ch_, &cb_);
    ch_ = nullptr;
    notify();
}

core::Task<void> Chan::changed(Scope& scope) {
    if (!order.empty() || drained()) co_return;
    auto aw10_ = scope.wait<bool>([this](Scope::Completion<bool> done) { waiter_.emplace(std::move(done)); });
    co_await aw10_;
    waiter_.reset();
}

core::Task<bool> Chan::write_all(Scope& scope, std::string_view data, bool ext) {
    while (!data.empty()) {
        if (finished() || !ssh_channel_is_open(ch_)) co_return false;
        uint32_t chunk = static_cast<uint32_t>(std::min<size_t>(data.size(), 32768));
        int n = ext ? ssh_channel_write_stderr(ch_, data.data(), chunk) : ssh_channel_write(ch_, data.data(), chunk);
        if (n == SSH_ERROR) co_return false;
        hop_->kick();
        if (n > 0) {
            data.remove_prefix(static_cast<size_t>(n));
        } else {
            co_await hop_->again(scope);
        }
    }
    co_return true;
}

// ---- Hop ----

Hop::Hop(StrandRef executor, std::string label)
    : executor_(std::move(executor)), strand_(executor_->strand()), label_(std::move(label)), tick_(strand_) {
    ensure_libssh_initialised();
    session_ = ssh_new();
    event_ = ssh_event_new();
    ssh_callbacks_init(&session_cb_);
    session_cb_.userdata = this;
    session_cb_.channel_open_request_auth_agent_function = &Hop::on_agent_channel;
    ssh_set_callbacks(session_, &session_cb_);
    ssh_set_message_callback(session_, &Hop::on_message, this);
}

// Without this libssh would queue what the server starts for a caller that never comes, and the server
// would wait on it for the life of the connection. libssh 0.10's only refusal of a channel is reason 1,
// "Request denied", whatever its type.
int Hop::on_message(ssh_session, ssh_message message, void* user) {
    auto* self = static_cast<Hop*>(user);
    if (!self->take_forwarded_ || ssh_message_type(message) != SSH_REQUEST_CHANNEL_OPEN ||
        ssh_message_subtype(message) != SSH_CHANNEL_FORWARDED_TCPIP)
        return 1;
    // Accepted here, as libssh's own accept of a forwarded channel would; libssh frees the message after.
    if (ssh_channel ch = ssh_message_channel_request_open_reply_accept(message)) {
        self->forwarded_.push_back(ch);
        self->kick();
        return 0;
    }
    return 1;
}

void Hop::keep_forwarded_channels() { take_forwarded_ = true; }

ssh_channel Hop::take_forwarded_channel() {
    if (forwarded_.empty()) return nullptr;
    ssh_channel ch = forwarded_.front();
    forwarded_.pop_front();
    return ch;
}

Hop::~Hop() {
    tick_.cancel();
    if (sd_) {
        sd_->cancel();
        sd_->close();
    }
    // Channels are owned by their tasks and are gone before the hop.
    if (event_) {
        if (event_added_) ssh_event_remove_session(event_, session_);
        ssh_event_free(event_);
    }
    ssh_free(session_);
}

bool Hop::attach_fd(int fd) {
    if (ssh_options_set(session_, SSH_OPTIONS_FD, &fd) != SSH_OK) return false;
    int copy = ::dup(fd);
    if (copy < 0) return false;
    sd_.emplace(strand_, copy);
    arm();
    return true;
}

void Hop::start_event_loop() {
    if (event_ && !event_added_) event_added_ = ssh_event_add_session(event_, session_) == SSH_OK;
    arm();
}

void Hop::disconnect() {
    // libssh closes its descriptor; ours is a copy, so a jump bridge sees this hop's end only from this.
    struct EndOfStream {
        std::optional<boost::asio::posix::stream_descriptor>& sd;
        ~EndOfStream() {
            if (sd) ::shutdown(sd->native_handle(), SHUT_WR);
        }
    } end_of_stream{sd_};
    if (session_ended()) return;
    if (event_added_) {
        // libssh writes at once only when a poll has seen the socket writable since its last write;
        // else the goodbye would wait in its buffer and go with the socket.
        ssh_event_dopoll(event_, 0);
        ssh_event_remove_session(event_, session_);
        event_added_ = false;
    }
    if (session_ended()) return;
    for (auto* c : chans_) c->forget_channel();
    // Reason 11 (by application). libssh 0.10 writes "Bye Bye" for an empty description and always sends
    // an empty language tag; it has no call that sends the message otherwise.
    ssh_disconnect(session_);
    unclaimed_.clear();  // freed by libssh with the rest
    forwarded_.clear();
}

bool Hop::session_ended() const {
    int st = ssh_get_status(session_);
    return (st & (SSH_CLOSED | SSH_CLOSED_ERROR)) != 0 || !ssh_is_connected(session_);
}

core::Task<Hop::Probe> Hop::probe(Scope& scope, Clock::time_point deadline) {
    ssh_channel ch = ssh_channel_new(session_);
    if (!ch) co_return Probe::Lost;
    auto probe = std::make_shared<Chan>(shared_from_this(), ch);
    int rc;
    while ((rc = ssh_channel_open_session(probe->get())) == SSH_AGAIN && Clock::now() < deadline) co_await again(scope, deadline);
    if (!probe->get()) co_return Probe::Lost;  // disconnected meanwhile
    if (rc == SSH_AGAIN) co_return Probe::TimedOut;
    if (rc != SSH_OK && session_ended()) co_return Probe::Lost;
    co_return Probe::Answered;
}

void Hop::keep_unclaimed(ssh_channel ch) { unclaimed_.push_back(ch); }

bool Hop::claim(ssh_channel ch) { return std::erase(unclaimed_, ch) > 0; }

void Hop::register_chan(Chan* c) { chans_.push_back(c); }
void Hop::unregister_chan(Chan* c) { std::erase(chans_, c); }

void Hop::arm() {
    if (!sd_) return;
    // Waits hold the hop weakly: an idle socket must not keep a dropped hop alive.
    std::weak_ptr<Hop> weak = shared_from_this();
    if (!read_armed_) {
        read_armed_ = true;
        sd_->async_wait(boost::asio::posix::descriptor_base::wait_read, [weak](const boost::system::error_code& ec) {
            auto self = weak.lock();
            if (!self) return;
            self->read_armed_ = false;
            if (ec) return;
            self->on_ready();
        });
    }
    // Data that came in after the last read but before this wait was armed
    // would raise no new readiness: look once more.
    if ((event_added_ || !waiters_.empty()) && !ready_posted_) {
        pollfd p{sd_->native_handle(), POLLIN, 0};
        if (::poll(&p, 1, 0) > 0) {
            ready_posted_ = true;
            boost::asio::post(strand_, [weak] {
                auto self = weak.lock();
                if (!self) return;
                self->ready_posted_ = false;
                self->on_ready();
            });
        }
    }
    if (!write_armed_ && (ssh_get_poll_flags(session_) & SSH_WRITE_PENDING)) {
        write_armed_ = true;
        sd_->async_wait(boost::asio::posix::descriptor_base::wait_write, [weak](const boost::system::error_code& ec) {
            auto self = weak.lock();
            if (!self) return;
            self->write_armed_ = false;
            if (ec) return;
            self->on_ready();
        });
    }
}

void Hop::on_ready() {
    bool ended_before = session_ended();
    if (event_added_ && ssh_is_connected(session_)) {
        // libssh reads 4 KiB per poll: drain what is already waiting (bounded, so the
        // strand's other work still runs) before the tasks look at what arrived. A
        // poll that found nothing ready ends the round without a second look.
        for (int i = 0; i < kPollsPerRound && ssh_is_connected(session_); ++i) {
            if (ssh_event_dopoll(event_, 0) != SSH_OK) break;
        }
    }
    if (!ended_before && session_ended()) {
        for (auto* c : chans_) c->notify();
    }
    round();
    if (!session_ended()) arm();
}

void Hop::arm_tick() {
    if (tick_armed_) return;
    // A slow safety net for progress libssh made without telling anybody.
    tick_armed_ = true;
    tick_.expires_after(std::chrono::milliseconds(200));
    tick_.async_wait([weak = std::weak_ptr<Hop>(shared_from_this())](const boost::system::error_code& ec) {
        auto self = weak.lock();
        if (!self) return;
        self->tick_armed_ = false;
        if (!ec && !self->waiters_.empty()) self->kick();
    });
}

void Hop::kick() {
    if (round_posted_) return;
    round_posted_ = true;
    boost::asio::post(strand_, [weak = std::weak_ptr<Hop>(shared_from_this())] {
        auto self = weak.lock();
        if (!self) return;
        self->round_posted_ = false;
        self->round();
        if (!self->session_ended()) self->arm();
    });
}

void Hop::round() {
    auto ws = std::move(waiters_);
    waiters_.clear();
    const uint64_t id = ++round_id_;
    for (auto& w : ws) w.done(true);
    if (ws.empty()) return;
    // Runs after every resumed task has reached its next wait.
    boost::asio::post(strand_, [weak = std::weak_ptr<Hop>(shared_from_this()), id, n = ws.size()] {
        if (auto self = weak.lock()) self->end_of_round(id, n);
    });
}

void Hop::end_of_round(uint64_t id, size_t resumed) {
    size_t again = 0;
    for (auto& w : waiters_) {
        if (w.round == id) ++again;
    }
    // Somebody progressed: the others may find libssh's state changed.
    if (again < resumed && !waiters_.empty()) kick();
}

Scope::WaitAwaiter<bool> Hop::start_again(Scope& scope, std::shared_ptr<Hop> self,
                                          std::shared_ptr<boost::asio::steady_timer> timer) {
    return scope.wait<bool>([self, timer, id = round_id_](Scope::Completion<bool> done) {
        self->waiters_.push_back(Waiter{done, id});
        if (timer) timer->async_wait([done, timer](const boost::system::error_code&) { done(true); });
    });
}

core::Task<void> Hop::again(Scope& scope, std::optional<Clock::time_point> deadline) {
    auto self = shared_from_this();
    std::shared_ptr<boost::asio::steady_timer> timer;
    if (deadline) timer = std::make_shared<boost::asio::steady_timer>(strand_, *deadline);
    arm();
    arm_tick();
    auto aw = start_again(scope, self, timer);
    co_await aw;
    if (timer) timer->cancel();
}


}  // namespace kelmo::ssh::detail
