#include "ssh/sftp/sftp_engine.h"

#include "ssh/sftp/sftp_protocol.h"

namespace kelmo::ssh::detail {

namespace {
// We never ask for more than this in one reply; a longer packet is refused.
constexpr uint32_t kMaxIncoming = 256 * 1024 + 16 * 1024;
// The channel's receive window: above the reads a download keeps in flight
// (4 MiB), topped up again after a quarter of it was taken.
constexpr uint32_t kWindow = 8 * 1024 * 1024;
constexpr size_t kWindowRegrow = kWindow / 4;
// The most one channel write takes from the queue.
constexpr size_t kChannelWrite = 512 * 1024;

uint32_t be32(std::string_view s) {
    auto b = [&](size_t i) { return uint32_t(uint8_t(s[i])); };
    return b(0) << 24 | b(1) << 16 | b(2) << 8 | b(3);
}
}  // namespace

SftpEngine::SftpEngine(std::shared_ptr<Hop> hop, std::shared_ptr<Chan> chan)
    : hop_(std::move(hop)), chan_(std::move(chan)), timer_(hop_->strand()) {
    // What came before the sink was set stays ahead of what comes after.
    take_messages();
    chan_->data_sink = [this](std::string_view bytes) { feed(bytes); };
}

SftpEngine::~SftpEngine() {
    if (chan_) chan_->data_sink = nullptr;
    fail_all("I/O: the SFTP session was closed");
}

WireWriter built_request(uint8_t type, size_t fields) {
    WireWriter w;
    w.data().reserve(SftpEngine::kHeader + fields);
    w.u32(static_cast<uint32_t>(1 + 4 + fields));
    w.byte(type);
    w.u32(0);  // the id, filled in on the strand
    return w;
}

void SftpEngine::queue(std::string packet) {
    // Small requests (reads, closes) go out together in one channel write.
    constexpr size_t kSmall = 4 * 1024, kJoined = 64 * 1024;
    if (!out_.empty() && packet.size() <= kSmall && out_.back().size() < kJoined) {
        out_.back() += packet;
    } else {
        out_.push_back(std::move(packet));
    }
}

void SftpEngine::track(uint32_t id, SftpReplySender reply) {
    pending_.emplace(id, Pending{std::move(reply), std::chrono::steady_clock::now() + kRequestTimeout});
    arm_timeout();
}

void SftpEngine::wake_writer() {
    chan_->notify();
    hop_->kick();
}

void SftpEngine::arm_timeout() {
    if (timer_armed_ || pending_.empty()) return;
    auto due = pending_.begin()->second.deadline;
    for (const auto& [id, p] : pending_) due = std::min(due, p.deadline);
    timer_armed_ = true;
    timer_.expires_at(due);
    timer_.async_wait([weak = weak_from_this()](const boost::system::error_code& ec) {
        auto self = weak.lock();
        if (!self) return;
        self->timer_armed_ = false;
        if (!ec) self->on_timeout();
    });
}

void SftpEngine::on_timeout() {
    const auto now = std::chrono::steady_clock::now();
    std::vector<uint32_t> late;
    for (const auto& [id, p] : pending_) {
        if (p.deadline <= now) late.push_back(id);
    }
    for (auto id : late) complete(id, Error("Timeout"));
    arm_timeout();
}

void SftpEngine::submit(uint8_t type, std::string payload, SftpReplySender reply) {
    auto w = built_request(type, payload.size());
    w.raw(payload);
    submit_built(w.take(), std::move(reply));
}

void SftpEngine::submit_built(std::string packet, SftpReplySender reply) {
    if (ended_) {
        reply.send(Error(end_reason_));
        return;
    }
    const uint32_t id = next_id_++;
    if (packet.size() > max_packet_) {
        reply.send(Error("Limit exceeded: packet longer than the server accepts"));
        return;
    }
    for (int i = 0; i < 4; ++i) packet[5 + i] = static_cast<char>(id >> (24 - 8 * i));
    queue(std::move(packet));
    track(id, std::move(reply));
    wake_writer();
}

void SftpEngine::submit_batch(std::string packets, std::vector<size_t> starts, std::vector<SftpReplySender> replies) {
    const auto fail_each = [&](const std::string& why) {
        for (auto& r : replies) r.send(Error(why));
    };
    if (ended_) return fail_each(end_reason_);
    for (const size_t at : starts) {
        if (4 + size_t(be32(std::string_view(packets).substr(at))) > max_packet_)
            return fail_each("Limit exceeded: packet longer than the server accepts");
    }
    for (size_t i = 0; i < starts.size(); ++i) {
        const uint32_t id = next_id_++;
        for (int k = 0; k < 4; ++k) packets[starts[i] + 5 + k] = static_cast<char>(id >> (24 - 8 * k));
        track(id, std::move(replies[i]));
    }
    queue(std::move(packets));
    wake_writer();
}

void SftpEngine::submit_init(SftpReplySender reply) {
    WireWriter w;
    w.u32(1 + 4);
    w.byte(sftp::kInit);
    w.u32(3);
    queue(w.take());
    init_reply_.emplace(std::move(reply));
    // The version reply is bounded like any request; id 0 is never used by requests.
    track(0, SftpReplySender(nullptr));
    wake_writer();
}

void SftpEngine::complete(uint32_t id, Result<SftpReply> r) {
    if (id == 0) {
        pending_.erase(0);
        if (init_reply_) {
            auto reply = std::move(*init_reply_);
            init_reply_.reset();
            reply.send(std::move(r));
        }
        return;
    }
    auto it = pending_.find(id);
    if (it == pending_.end()) return;
    auto p = std::move(it->second);
    pending_.erase(it);
    p.reply.send(std::move(r));
}

void SftpEngine::fail_all(const std::string& why) {
    if (!ended_) {
        ended_ = true;
        end_reason_ = why;
    }
    auto pending = std::move(pending_);
    pending_.clear();
    timer_.cancel();
    for (auto& [id, p] : pending) {
        if (id != 0) p.reply.send(Error(end_reason_));
    }
    if (init_reply_) {
        auto reply = std::move(*init_reply_);
        init_reply_.reset();
        reply.send(Error(end_reason_));
    }
}

void SftpEngine::stop() {
    fail_all("I/O: the SFTP session was closed");
    if (chan_) chan_->notify();
}

void SftpEngine::take_messages() {
    while (!chan_->order.empty()) {
        char kind = chan_->order.front();
        chan_->order.pop_front();
        if (kind == 'm') {
            auto m = std::move(chan_->messages.front());
            chan_->messages.pop_front();
            // Extended data is the server program's own log; not ours to read.
            if (m.kind == Chan::Message::Kind::Data) feed(m.bytes);
        } else if (kind == 's') {
            chan_->exit_statuses.pop_front();
        } else {
            chan_->exit_signals.pop_front();
        }
    }
}

void SftpEngine::widen_window() {
    taken_ = 0;
    if (!chan_->get() || chan_->finished()) return;
    // libssh keeps a receive window of 1.25 MB, less than the reads we keep in
    // flight, and widens it only for a read that asks for more than it holds.
    // Its callbacks have taken every byte, so the read finds nothing or (should
    // data wait in libssh) hands it over in order.
    if (!window_room_) window_room_ = std::make_unique_for_overwrite<char[]>(kWindow);
    const int n = ssh_channel_read_timeout(chan_->get(), window_room_.get(), kWindow, 0, 0);
    if (n > 0) feed(std::string_view(window_room_.get(), static_cast<size_t>(n)));
}

void SftpEngine::feed(std::string_view bytes) {
    // A body at least this long is gathered in its reply, not in the stream.
    constexpr size_t kDirectBody = 16 * 1024;
    taken_ += bytes.size();
    while (!bytes.empty()) {
        if (direct_) {
            const size_t n = std::min(direct_->need, bytes.size());
            direct_->reply.body.append(bytes.data(), n);
            bytes.remove_prefix(n);
            direct_->need -= n;
            if (direct_->need == 0) {
                direct_done_.emplace_back(direct_->id, std::move(direct_->reply));
                direct_.reset();
            }
            continue;
        }
        in_.append(bytes);
        bytes = {};
        while (in_.size() - in_scan_ >= kHeader) {
            const uint32_t len = be32(std::string_view(in_).substr(in_scan_));
            if (len == 0 || len > kMaxIncoming) break;  // take_input() tells
            const size_t have = in_.size() - in_scan_ - 4;
            if (have >= len) {
                in_scan_ += 4 + len;
                continue;
            }
            const uint8_t type = static_cast<uint8_t>(in_[in_scan_ + 4]);
            if (len < 5 + kDirectBody || type == sftp::kVersion) break;
            Direct d;
            d.id = be32(std::string_view(in_).substr(in_scan_ + 5));
            d.reply.type = type;
            d.reply.body = shelf_->take(len - 5);
            d.reply.body.append(in_, in_scan_ + kHeader);
            d.need = len - 5 - d.reply.body.size();
            in_.resize(in_scan_);
            direct_ = std::move(d);
            break;
        }
    }
}

void SftpEngine::take_input() {
    take_messages();
    if (taken_ >= kWindowRegrow) widen_window();
    for (auto& [id, reply] : std::exchange(direct_done_, {})) {
        if (!ended_ && id != 0) complete(id, std::move(reply));
    }
    size_t& pos = in_pos_;
    while (!ended_ && in_.size() - pos >= 4) {
        const uint32_t len = be32(std::string_view(in_).substr(pos));
        if (len == 0 || len > kMaxIncoming) {
            fail_all("Bad message: a packet of " + std::to_string(len) + " bytes");
            break;
        }
        if (in_.size() - pos - 4 < len) break;
        std::string_view pkt(in_.data() + pos + 4, len);
        pos += 4 + len;
        const auto type = static_cast<uint8_t>(pkt[0]);
        if (type == sftp::kVersion) {
            complete(0, SftpReply{type, std::string(pkt.substr(1))});
            continue;
        }
        if (pkt.size() < 5) {
            fail_all("Bad message: a packet without request id");
            break;
        }
        const uint32_t id = be32(pkt.substr(1));
        if (id != 0) complete(id, SftpReply{type, std::string(pkt.substr(5))});
    }
    // A packet's head waits where it is until its tail comes; the consumed
    // front goes only once it is large, so a long reply is not moved per piece.
    if (pos == in_.size()) {
        in_.clear();
        pos = 0;
        in_scan_ = 0;
    } else if (pos >= kMaxIncoming) {
        in_.erase(0, pos);
        in_scan_ -= std::min(in_scan_, pos);
        pos = 0;
    }
}

core::Task<void> SftpEngine::run(std::shared_ptr<Scope> scope) {
    scope_ = scope;
    widen_window();
    try {
        for (;;) {
            take_input();
            if (ended_) break;
            if (chan_->finished()) {
                fail_all(kSftpChannelClosed);
                break;
            }
            if (!out_.empty()) {
                const std::string& front = out_.front();
                // A batch of writes (a quarter of a megabyte and their heads) in one channel write.
                const auto chunk = static_cast<uint32_t>(std::min<size_t>(front.size() - out_pos_, kChannelWrite));
                int n = ssh_channel_write(chan_->get(), front.data() + out_pos_, chunk);
                if (n == SSH_ERROR) {
                    fail_all("I/O: " + std::string(ssh_get_error(hop_->session())));
                    break;
                }
                hop_->kick();
                if (n > 0) {
                    out_pos_ += static_cast<size_t>(n);
                    if (out_pos_ == front.size()) {
                        // A long packet's memory serves the next batch or reply.
                        shelf_->give(std::move(out_.front()));
                        out_.pop_front();
                        out_pos_ = 0;
                    }
                    continue;
                }
                co_await hop_->again(*scope);
                continue;
            }
            co_await chan_->changed(*scope);
        }
    } catch (const Cancelled&) {
    }
    fail_all("I/O: the SFTP session was closed");
    chan_->data_sink = nullptr;
    chan_.reset();
}

}  // namespace kelmo::ssh::detail
