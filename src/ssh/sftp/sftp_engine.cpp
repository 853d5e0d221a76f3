#include "ssh/sftp/sftp_engine.h"

#include "ssh/sftp/sftp_protocol.h"

namespace kelmo::ssh::detail {

namespace {
// We never ask for more than this in one reply; a longer packet is refused.
constexpr uint32_t kMaxIncoming = 256 * 1024 + 16 * 1024;

uint32_t be32(std::string_view s) {
    auto b = [&](size_t i) { return uint32_t(uint8_t(s[i])); };
    return b(0) << 24 | b(1) << 16 | b(2) << 8 | b(3);
}
}  // namespace

SftpEngine::SftpEngine(std::shared_ptr<Hop> hop, std::shared_ptr<Chan> chan)
    : hop_(std::move(hop)), chan_(std::move(chan)) {}

SftpEngine::~SftpEngine() { fail_all("I/O: the SFTP session was closed"); }

void SftpEngine::queue_packet(uint8_t type, std::optional<uint32_t> id, std::string_view payload) {
    if (out_pos_ > 0 && out_pos_ == out_.size()) {
        out_.clear();
        out_pos_ = 0;
    }
    WireWriter w;
    w.u32(static_cast<uint32_t>(1 + (id ? 4 : 0) + payload.size()));
    w.byte(type);
    if (id) w.u32(*id);
    out_ += w.take();
    out_.append(payload);
}

void SftpEngine::arm_timeout(uint32_t id, Pending& p) {
    p.timer = std::make_unique<boost::asio::steady_timer>(strand(), kRequestTimeout);
    p.timer->async_wait([weak = weak_from_this(), id](const boost::system::error_code& ec) {
        if (ec) return;
        if (auto self = weak.lock()) self->complete(id, Error("Timeout"));
    });
}

void SftpEngine::submit(uint8_t type, std::string payload, SftpReplySender reply) {
    if (ended_) {
        reply.send(Error(end_reason_));
        return;
    }
    const uint32_t id = next_id_++;
    if (5 + 4 + payload.size() > max_packet_) {
        reply.send(Error("Limit exceeded: packet longer than the server accepts"));
        return;
    }
    queue_packet(type, id, payload);
    auto [it, _] = pending_.emplace(id, Pending{std::move(reply), nullptr});
    arm_timeout(id, it->second);
    chan_->notify();
    hop_->kick();
}

void SftpEngine::submit_init(SftpReplySender reply) {
    WireWriter w;
    w.u32(3);
    queue_packet(sftp::kInit, std::nullopt, w.data());
    init_reply_.emplace(std::move(reply));
    // The version reply is bounded like any request; id 0 is never used by requests.
    auto [it, _] = pending_.emplace(0, Pending{SftpReplySender(nullptr), nullptr});
    arm_timeout(0, it->second);
    chan_->notify();
    hop_->kick();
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
    if (p.timer) p.timer->cancel();
    p.reply.send(std::move(r));
}

void SftpEngine::fail_all(const std::string& why) {
    if (!ended_) {
        ended_ = true;
        end_reason_ = why;
    }
    auto pending = std::move(pending_);
    pending_.clear();
    for (auto& [id, p] : pending) {
        if (p.timer) p.timer->cancel();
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

void SftpEngine::take_input() {
    while (!chan_->order.empty()) {
        char kind = chan_->order.front();
        chan_->order.pop_front();
        if (kind == 'm') {
            auto m = std::move(chan_->messages.front());
            chan_->messages.pop_front();
            // Extended data is the server program's own log; not ours to read.
            if (m.kind == Chan::Message::Kind::Data) in_ += m.bytes;
        } else if (kind == 's') {
            chan_->exit_statuses.pop_front();
        } else {
            chan_->exit_signals.pop_front();
        }
    }
    size_t pos = 0;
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
    in_.erase(0, pos);
}

core::Task<void> SftpEngine::run(std::shared_ptr<Scope> scope) {
    scope_ = scope;
    try {
        for (;;) {
            take_input();
            if (ended_) break;
            if (chan_->finished()) {
                fail_all("I/O: the SFTP channel was closed");
                break;
            }
            if (out_pos_ < out_.size()) {
                const auto chunk = static_cast<uint32_t>(std::min<size_t>(out_.size() - out_pos_, 64 * 1024));
                int n = ssh_channel_write(chan_->get(), out_.data() + out_pos_, chunk);
                if (n == SSH_ERROR) {
                    fail_all("I/O: " + std::string(ssh_get_error(hop_->session())));
                    break;
                }
                hop_->kick();
                if (n > 0) {
                    out_pos_ += static_cast<size_t>(n);
                    if (out_pos_ == out_.size()) {
                        out_.clear();
                        out_pos_ = 0;
                    } else if (out_pos_ > (1u << 20)) {
                        out_.erase(0, out_pos_);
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
    chan_.reset();
}

}  // namespace kelmo::ssh::detail
