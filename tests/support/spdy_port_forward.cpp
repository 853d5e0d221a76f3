#include "support/spdy_port_forward.h"

#include <fmt/format.h>
#include <zlib.h>

#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <string_view>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include "kube/forward/detail/spdy_dictionary.h"

namespace kelmo::test {
using kube::detail::kSpdy3Dictionary;

namespace {

constexpr std::uint16_t kSynStream = 1, kSynReply = 2, kRstStream = 3, kPing = 6, kGoAway = 7;
constexpr std::uint8_t kFin = 0x01;

std::uint32_t be32(std::string_view b, std::size_t at) {
    return (std::uint32_t(std::uint8_t(b[at])) << 24) | (std::uint32_t(std::uint8_t(b[at + 1])) << 16) |
           (std::uint32_t(std::uint8_t(b[at + 2])) << 8) | std::uint32_t(std::uint8_t(b[at + 3]));
}
void put32(std::string& out, std::uint32_t v) {
    for (int shift : {24, 16, 8, 0}) out.push_back(char((v >> shift) & 0xff));
}

// One direction's header compression: a zlib stream over the whole
// session that starts from the SPDY/3 dictionary.
class HeaderInflater {
public:
    HeaderInflater() { ::inflateInit(&z_); }
    ~HeaderInflater() { ::inflateEnd(&z_); }
    HeaderInflater(const HeaderInflater&) = delete;
    HeaderInflater& operator=(const HeaderInflater&) = delete;

    std::optional<std::map<std::string, std::string>> headers(std::string_view block) {
        std::string plain;
        z_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(block.data()));
        z_.avail_in = static_cast<uInt>(block.size());
        char buf[4096];
        for (;;) {
            z_.next_out = reinterpret_cast<Bytef*>(buf);
            z_.avail_out = sizeof buf;
            int rc = ::inflate(&z_, Z_SYNC_FLUSH);
            if (rc == Z_NEED_DICT) {
                if (::inflateSetDictionary(&z_, reinterpret_cast<const Bytef*>(kSpdy3Dictionary.data()),
                                           static_cast<uInt>(kSpdy3Dictionary.size())) != Z_OK)
                    return std::nullopt;
                continue;
            }
            if (rc != Z_OK && rc != Z_BUF_ERROR) return std::nullopt;
            plain.append(buf, sizeof buf - z_.avail_out);
            if (rc == Z_BUF_ERROR || (z_.avail_in == 0 && z_.avail_out != 0)) break;
        }
        std::map<std::string, std::string> out;
        if (plain.size() < 4) return std::nullopt;
        std::size_t at = 4;
        for (std::uint32_t n = be32(plain, 0); n > 0; --n) {
            std::string pair[2];
            for (auto& part : pair) {
                if (at + 4 > plain.size()) return std::nullopt;
                const std::uint32_t len = be32(plain, at);
                at += 4;
                if (at + len > plain.size()) return std::nullopt;
                part = plain.substr(at, len);
                at += len;
            }
            out[pair[0]] = pair[1];
        }
        return out;
    }

private:
    z_stream z_{};
};

class HeaderDeflater {
public:
    HeaderDeflater() {
        ::deflateInit(&z_, Z_DEFAULT_COMPRESSION);
        ::deflateSetDictionary(&z_, reinterpret_cast<const Bytef*>(kSpdy3Dictionary.data()),
                               static_cast<uInt>(kSpdy3Dictionary.size()));
    }
    ~HeaderDeflater() { ::deflateEnd(&z_); }
    HeaderDeflater(const HeaderDeflater&) = delete;
    HeaderDeflater& operator=(const HeaderDeflater&) = delete;

    std::string block(const std::map<std::string, std::string>& headers) {
        std::string plain;
        put32(plain, static_cast<std::uint32_t>(headers.size()));
        for (const auto& [k, v] : headers) {
            put32(plain, static_cast<std::uint32_t>(k.size()));
            plain += k;
            put32(plain, static_cast<std::uint32_t>(v.size()));
            plain += v;
        }
        std::string out;
        z_.next_in = reinterpret_cast<Bytef*>(plain.data());
        z_.avail_in = static_cast<uInt>(plain.size());
        char buf[4096];
        do {
            z_.next_out = reinterpret_cast<Bytef*>(buf);
            z_.avail_out = sizeof buf;
            ::deflate(&z_, Z_SYNC_FLUSH);
            out.append(buf, sizeof buf - z_.avail_out);
        } while (z_.avail_out == 0);
        return out;
    }

private:
    z_stream z_{};
};

std::string control_frame(std::uint16_t type, std::uint8_t flags, std::string_view payload) {
    std::string f;
    f.push_back(char(0x80));
    f.push_back(char(3));  // version 3
    f.push_back(char(type >> 8));
    f.push_back(char(type & 0xff));
    f.push_back(char(flags));
    const auto len = static_cast<std::uint32_t>(payload.size());
    f.push_back(char((len >> 16) & 0xff));
    f.push_back(char((len >> 8) & 0xff));
    f.push_back(char(len & 0xff));
    f.append(payload);
    return f;
}

constexpr std::size_t kHead = 8;
// A relayed read goes into its frame after room for the WebSocket head (no
// copy to send). 256 KiB a read, so that the relay's system calls and frames
// bound neither client. KELMO_TEST_SPDY_READ (bytes) sets another size, for
// benchmarks.
std::size_t relay_read_size() {
    static const std::size_t size = [] {
        const char* v = std::getenv("KELMO_TEST_SPDY_READ");
        const long n = v ? std::atol(v) : 0;
        return n >= 1024 && n <= (1L << 24) - 1 ? std::size_t(n) : std::size_t(256 * 1024);
    }();
    return size;
}
constexpr std::size_t kWsRoom = 10;

// Writes the head of the data frame that `f` holds from `at` (head, then payload).
void put_data_head(std::string& f, std::uint32_t stream, std::uint8_t flags, std::size_t at = 0) {
    const auto len = static_cast<std::uint32_t>(f.size() - at - kHead);
    const std::uint32_t s = stream & 0x7fffffff;
    const std::uint8_t head[kHead] = {std::uint8_t(s >> 24), std::uint8_t(s >> 16), std::uint8_t(s >> 8), std::uint8_t(s),
                                      flags,                 std::uint8_t(len >> 16), std::uint8_t(len >> 8),
                                      std::uint8_t(len)};
    std::memcpy(f.data() + at, head, kHead);
}

std::string data_frame(std::uint32_t stream, std::uint8_t flags, std::string_view payload) {
    std::string f(kHead, '\0');
    f.append(payload);
    put_data_head(f, stream, flags);
    return f;
}

int connect_loopback_port(std::uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        ::close(fd);
        return -1;
    }
    const int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    return fd;
}

void wake(int event_fd) {
    const std::uint64_t one = 1;
    [[maybe_unused]] const auto n = ::write(event_fd, &one, sizeof one);
}

void drain(int event_fd) {
    std::uint64_t count = 0;
    [[maybe_unused]] const auto n = ::read(event_fd, &count, sizeof count);
}

// The target sockets of a session's connections, served on a thread of
// their own: the session's thread does the TLS and the framing, this one the
// copies to and from the targets, so neither direction waits behind the
// other's work. What the targets send comes back as data frames, in order,
// then an end once a target closes (or a write to it fails); what they are
// sent is queued. Both queues are bounded: a full one holds its side back.
class PodSide {
public:
    struct Event {
        std::string id;
        std::string frame;  // a data frame after kWsRoom bytes, or empty
        bool ended = false;
    };
    static constexpr std::size_t kQueueBound = std::size_t(8) << 20;

    PodSide() : to_session_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)), to_self_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
        thread_ = std::thread([this] { run(); });
    }
    ~PodSide() {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        wake(to_self_);
        thread_.join();
        for (auto& [id, c] : conns_) ::close(c.fd);
        ::close(to_session_);
        ::close(to_self_);
    }
    PodSide(const PodSide&) = delete;
    PodSide& operator=(const PodSide&) = delete;

    // Readable while events wait or the writes queued went under the bound.
    int session_fd() const { return to_session_; }

    // The socket is this side's from now on.
    void open(const std::string& id, int fd, std::uint32_t data_stream) {
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
        command(Command{Command::Open, id, fd, data_stream, {}});
    }
    void write(const std::string& id, std::string_view bytes) {
        {
            std::lock_guard lock(mutex_);
            queued_out_ += bytes.size();
        }
        command(Command{Command::Write, id, -1, 0, std::string(bytes)});
    }
    // After the writes queued before it.
    void shut_write(const std::string& id) { command(Command{Command::ShutWrite, id, -1, 0, {}}); }
    void close(const std::string& id) { command(Command{Command::Close, id, -1, 0, {}}); }

    bool room_for_writes() {
        std::lock_guard lock(mutex_);
        return queued_out_ < kQueueBound;
    }
    std::deque<Event> take_events() {
        drain(to_session_);
        std::lock_guard lock(mutex_);
        const bool was_full = queued_in_ >= kQueueBound;
        queued_in_ = 0;
        if (was_full) wake(to_self_);
        return std::exchange(events_, {});
    }

private:
    struct Command {
        enum Kind { Open, Write, ShutWrite, Close } kind;
        std::string id;
        int fd;
        std::uint32_t data_stream;
        std::string bytes;
    };
    struct Conn {
        int fd = -1;
        std::uint32_t data_stream = 0;
        std::deque<std::string> out;
        std::size_t out_at = 0;  // sent of out.front()
        bool shut_after_out = false;
        bool reading = true;
    };

    void command(Command c) {
        {
            std::lock_guard lock(mutex_);
            commands_.push_back(std::move(c));
        }
        wake(to_self_);
    }

    void apply(Command& c) {
        if (c.kind == Command::Open) {
            conns_[c.id] = Conn{c.fd, c.data_stream, {}, 0, false, true};
            return;
        }
        auto it = conns_.find(c.id);
        if (it == conns_.end()) return;
        Conn& conn = it->second;
        switch (c.kind) {
            case Command::Write:
                if (!c.bytes.empty()) conn.out.push_back(std::move(c.bytes));
                break;
            case Command::ShutWrite:
                conn.shut_after_out = true;
                if (conn.out.empty()) ::shutdown(conn.fd, SHUT_WR);
                break;
            case Command::Close:
                ::close(conn.fd);
                conns_.erase(it);
                break;
            case Command::Open: break;
        }
    }

    void push(Event e, std::size_t bytes) {
        std::lock_guard lock(mutex_);
        queued_in_ += bytes;
        events_.push_back(std::move(e));
    }

    // Writes what the target takes now; false once a write failed.
    bool flush(Conn& conn, std::size_t& sent) {
        while (!conn.out.empty()) {
            const std::string& front = conn.out.front();
            const auto n = ::send(conn.fd, front.data() + conn.out_at, front.size() - conn.out_at, MSG_NOSIGNAL);
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
            if (n <= 0) return false;
            conn.out_at += std::size_t(n);
            sent += std::size_t(n);
            if (conn.out_at == front.size()) {
                conn.out.pop_front();
                conn.out_at = 0;
            }
        }
        if (conn.shut_after_out) ::shutdown(conn.fd, SHUT_WR);
        return true;
    }

    // Reads what the target sent into a frame; false once it ended.
    bool read(const std::string& id, Conn& conn) {
        const std::size_t want = relay_read_size();
        std::string frame(kWsRoom + kHead + want, '\0');
        const auto n = ::recv(conn.fd, frame.data() + kWsRoom + kHead, want, 0);
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
        if (n <= 0) return false;
        frame.resize(kWsRoom + kHead + std::size_t(n));
        put_data_head(frame, conn.data_stream, 0, kWsRoom);
        push(Event{id, std::move(frame), false}, std::size_t(n));
        return true;
    }

    void run() {
        std::vector<pollfd> polled;
        std::vector<std::string> ids;
        for (;;) {
            bool room_in = false;
            {
                std::lock_guard lock(mutex_);
                if (stopping_) return;
                for (auto& c : commands_) apply(c);
                commands_.clear();
                room_in = queued_in_ < kQueueBound;
            }
            polled.assign(1, pollfd{to_self_, POLLIN, 0});
            ids.clear();
            for (auto& [id, c] : conns_) {
                const short events = short((room_in && c.reading ? POLLIN : 0) | (c.out.empty() ? 0 : POLLOUT));
                // A socket with nothing to wait for is left out, so its hang-up cannot spin this loop.
                polled.push_back(pollfd{events ? c.fd : -1, events, 0});
                ids.push_back(id);
            }
            if (::poll(polled.data(), polled.size(), -1) < 0 && errno != EINTR) return;
            if (polled[0].revents) drain(to_self_);
            std::size_t sent = 0;
            bool told = false;
            for (std::size_t i = 1; i < polled.size(); ++i) {
                const short got = polled[i].revents;
                if (!got) continue;
                Conn& c = conns_[ids[i - 1]];
                bool ended = false;
                if (got & (POLLOUT | POLLERR | POLLHUP)) ended = !c.out.empty() && !flush(c, sent);
                if (!ended && c.reading && (got & (POLLIN | POLLERR | POLLHUP)) && room_in) ended = !read(ids[i - 1], c);
                if (ended) {
                    // Once: the session finishes the pair and closes it here.
                    c.reading = false;
                    c.out.clear();
                    push(Event{ids[i - 1], {}, true}, 0);
                }
                told = true;
            }
            if (sent > 0) {
                std::lock_guard lock(mutex_);
                queued_out_ -= std::min(queued_out_, sent);
            }
            if (told || sent > 0) wake(to_session_);
        }
    }

    const int to_session_, to_self_;
    std::mutex mutex_;
    std::deque<Command> commands_;  // under mutex_
    std::deque<Event> events_;      // under mutex_
    std::size_t queued_in_ = 0;     // bytes in events_, under mutex_
    std::size_t queued_out_ = 0;    // bytes given to write and not yet sent, under mutex_
    bool stopping_ = false;         // under mutex_
    std::map<std::string, Conn> conns_;  // this side's thread only
    std::thread thread_;
};

// One forwarded connection: its two streams and the target socket.
struct Pair {
    std::string id;  // its requestid
    std::uint32_t error_stream = 0, data_stream = 0;
    int port = 0;
    int fd = -1;         // the target (the pod side's); -1 echoes
    bool ended = false;  // both streams were finished
};

class Session {
public:
    Session(ServerWebSocket& ws, std::string pod, const PortTargetLookup& target_of, const PodGoneCheck& gone,
            bool split, int cut_fd)
        : ws_(ws), pod_(std::move(pod)), target_of_(target_of), gone_(gone), split_(split), cut_fd_(cut_fd) {}

    void run() {
        std::vector<int> fds{targets_.session_fd()};
        if (cut_fd_ >= 0) fds.push_back(cut_fd_);
        for (;;) {
            if (!relay_targets()) return;
            int readable = -1;
            if (targets_.room_for_writes()) {
                auto ready = ws_.wait_ready(fds);
                if (ready.ended) return;
                if (ready.message && !take_frames(ready.message->data)) return;
                readable = ready.readable;
            } else {
                // The targets are slow to take what was sent: the client waits.
                std::vector<pollfd> polled;
                for (int fd : fds) polled.push_back(pollfd{fd, POLLIN, 0});
                if (::poll(polled.data(), polled.size(), -1) < 0 && errno != EINTR) return;
                if (cut_fd_ >= 0 && polled[1].revents) readable = 1;
            }
            if (cut_fd_ >= 0 && readable == 1) {
                ws_.reset();
                return;
            }
        }
    }

private:
    // Split, a frame goes out in three messages: its head cut after 3 bytes,
    // and its payload in halves.
    bool send(std::string bytes) {
        if (!split_ || bytes.size() < 4) return ws_.send_frame(net::WsMessage(true, std::move(bytes)));
        const std::size_t half = 3 + (bytes.size() - 3) / 2;
        return ws_.send_frame(net::WsMessage(true, bytes.substr(0, 3))) &&
               ws_.send_frame(net::WsMessage(true, bytes.substr(3, half - 3))) &&
               (half == bytes.size() || ws_.send_frame(net::WsMessage(true, bytes.substr(half))));
    }

    // What the targets sent, and the ends of those that closed.
    bool relay_targets() {
        for (auto& e : targets_.take_events()) {
            auto it = pairs_.find(e.id);
            if (it == pairs_.end() || it->second.ended) continue;
            if (e.ended) {
                finish(it->second, {});
                continue;
            }
            if (split_) {
                if (!send(e.frame.substr(kWsRoom))) return false;
            } else if (!ws_.send_in_place(e.frame, kWsRoom)) {
                return false;
            }
        }
        return true;
    }

    // Ends both streams of a pair, after a failure text on the error
    // stream, and forgets it (later frames of its streams are passed over):
    // a tunnel that carries many connections, as kubectl's does, costs no
    // more per frame as they come and go. `p` is gone after it.
    void finish(Pair& p, const std::string& error) {
        if (p.ended) return;
        p.ended = true;
        if (p.fd >= 0) {
            targets_.close(p.id);
            p.fd = -1;
        }
        if (!error.empty()) send(data_frame(p.error_stream, 0, error));
        send(data_frame(p.data_stream, kFin, {}));
        send(data_frame(p.error_stream, kFin, {}));
        pairs_.erase(p.id);
    }

    Pair* pair_of_stream(std::uint32_t stream) {
        for (auto& [id, p] : pairs_)
            if (p.data_stream == stream || p.error_stream == stream) return &p;
        return nullptr;
    }

    // The frames in `message`, after what earlier ones left unfinished; whole
    // frames are handled where they lie.
    bool take_frames(std::string_view message) {
        std::string_view rest = message;
        if (!in_.empty()) {
            in_.append(message);
            rest = in_;
        }
        while (rest.size() >= 8) {
            const std::uint32_t length = (std::uint32_t(std::uint8_t(rest[5])) << 16) |
                                         (std::uint32_t(std::uint8_t(rest[6])) << 8) | std::uint8_t(rest[7]);
            if (rest.size() < 8 + length) break;
            if (!handle(rest.substr(0, 8 + length))) return false;
            rest.remove_prefix(8 + length);
        }
        if (in_.empty()) in_.assign(rest);
        else in_.erase(0, in_.size() - rest.size());
        return true;
    }

    bool handle(std::string_view frame) {
        const std::uint8_t flags = std::uint8_t(frame[4]);
        const std::string_view payload = frame.substr(8);
        if ((std::uint8_t(frame[0]) & 0x80) == 0) return data(be32(frame, 0) & 0x7fffffff, flags, payload);
        const std::uint16_t type = std::uint16_t((std::uint8_t(frame[2]) << 8) | std::uint8_t(frame[3]));
        switch (type) {
            case kSynStream: return syn_stream(payload);
            case kRstStream:
                if (payload.size() >= 4)
                    if (Pair* p = pair_of_stream(be32(payload, 0) & 0x7fffffff)) {
                        if (p->fd >= 0) targets_.close(p->id);
                        pairs_.erase(p->id);
                    }
                return true;
            case kPing: return send(std::string(frame));
            case kGoAway: return false;
            default: return true;  // settings, window updates, headers
        }
    }

    bool syn_stream(std::string_view payload) {
        if (payload.size() < 10) return false;
        const std::uint32_t stream = be32(payload, 0) & 0x7fffffff;
        auto headers = inflater_.headers(payload.substr(10));
        if (!headers) return false;
        std::string reply;
        put32(reply, stream);
        reply += deflater_.block({});
        if (!send(control_frame(kSynReply, 0, reply))) return false;
        const std::string type = (*headers)["streamtype"];
        const std::string id = (*headers)["requestid"];
        Pair& p = pairs_[id];
        p.id = id;
        p.port = std::atoi((*headers)["port"].c_str());
        if (type == "error") p.error_stream = stream;
        else if (type == "data") p.data_stream = stream;
        if (!p.error_stream || !p.data_stream) return true;
        if (auto why = gone_()) {
            finish(p, fmt::format("error forwarding port {} to pod {}, uid : {}", p.port, pod_, *why));
            return true;
        }
        if (auto target = target_of_(p.port)) {
            p.fd = connect_loopback_port(*target);
            if (p.fd >= 0) targets_.open(p.id, p.fd, p.data_stream);
            else
                finish(p, fmt::format("error forwarding port {} to pod {}, uid : failed to connect to localhost:{}: "
                                      "connection refused",
                                      p.port, pod_, p.port));
        }
        return true;
    }

    bool data(std::uint32_t stream, std::uint8_t flags, std::string_view payload) {
        Pair* p = pair_of_stream(stream);
        if (!p || p->ended || stream != p->data_stream) return true;
        if (p->fd >= 0) {
            if (!payload.empty()) targets_.write(p->id, payload);
            if (flags & kFin) targets_.shut_write(p->id);
            return true;
        }
        if (!payload.empty() && !send(data_frame(stream, 0, payload))) return false;
        if (flags & kFin) finish(*p, {});
        return true;
    }

    ServerWebSocket& ws_;
    std::string pod_;
    const PortTargetLookup& target_of_;
    const PodGoneCheck& gone_;
    const bool split_;
    const int cut_fd_;
    std::string in_;
    HeaderInflater inflater_;
    HeaderDeflater deflater_;
    std::map<std::string, Pair> pairs_;  // by requestid
    // Last: its thread ends, and the targets close, before the rest goes.
    PodSide targets_;
};

}  // namespace

void serve_spdy_port_forward(ServerWebSocket& ws, const std::string& pod, const PortTargetLookup& target_of,
                             const PodGoneCheck& gone, bool split_frames, int cut_fd) {
    Session session(ws, pod, target_of, gone, split_frames, cut_fd);
    session.run();
}

}  // namespace kelmo::test
