#pragma once
// Internal: the SFTP client's half that lives on the connection's strand. It
// owns the "sftp" channel, sends queued requests, and one reading loop matches
// replies to requests by id. Requests arrive from any thread through post().
#include <boost/asio/steady_timer.hpp>

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <string>

#include "core/oneshot.h"
#include "core/result.h"
#include "ssh/hop.h"
#include "ssh/sftp/sftp_session.h"

namespace kelmo::ssh::detail {

using SftpReplySender = core::OneshotSender<Result<SftpReply>>;

class SftpEngine : public std::enable_shared_from_this<SftpEngine> {
public:
    static constexpr std::chrono::seconds kRequestTimeout{30};

    SftpEngine(std::shared_ptr<Hop> hop, std::shared_ptr<Chan> chan);
    ~SftpEngine();

    const Strand& strand() const { return hop_->strand(); }
    // Our own packet ceiling, lowered by the server's limit.
    void set_max_packet(uint32_t n) { max_packet_ = n; }

    // On the strand. `payload` follows the request id.
    void submit(uint8_t type, std::string payload, SftpReplySender reply);
    // Sends the init packet and waits for the version reply (as kVersion).
    void submit_init(SftpReplySender reply);
    // Ends the loop: outstanding requests fail, the channel closes.
    void stop();

    // Runs until stop() or the channel ends.
    core::Task<void> run(std::shared_ptr<Scope> scope);

private:
    struct Pending {
        SftpReplySender reply;
        std::unique_ptr<boost::asio::steady_timer> timer;
    };
    void queue_packet(uint8_t type, std::optional<uint32_t> id, std::string_view payload);
    void arm_timeout(uint32_t id, Pending& p);
    void take_input();
    void fail_all(const std::string& why);
    void complete(uint32_t id, Result<SftpReply> r);

    std::shared_ptr<Hop> hop_;
    std::shared_ptr<Chan> chan_;
    std::shared_ptr<Scope> scope_;
    std::string out_;
    size_t out_pos_ = 0;
    std::string in_;
    uint32_t next_id_ = 1;
    uint32_t max_packet_ = 256 * 1024 + 1024;
    std::map<uint32_t, Pending> pending_;
    std::optional<SftpReplySender> init_reply_;
    bool ended_ = false;
    std::string end_reason_;
};

}  // namespace kelmo::ssh::detail
