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
#include <string_view>
#include <vector>

#include "core/oneshot.h"
#include "core/result.h"
#include "ssh/hop.h"
#include "ssh/sftp/body_shelf.h"
#include "ssh/sftp/sftp_session.h"
#include "ssh/wire.h"

namespace kelmo::ssh::detail {

// Why every request of a session fails once the server ended its channel.
inline constexpr const char* kSftpChannelClosed = "I/O: the SFTP channel was closed";

using SftpReplySender = core::OneshotSender<Result<SftpReply>>;

class SftpEngine : public std::enable_shared_from_this<SftpEngine> {
public:
    static constexpr std::chrono::seconds kRequestTimeout{30};
    // Bytes in front of a built request's own fields: length, type and id.
    static constexpr size_t kHeader = 4 + 1 + 4;

    SftpEngine(std::shared_ptr<Hop> hop, std::shared_ptr<Chan> chan);
    ~SftpEngine();

    const Strand& strand() const { return hop_->strand(); }
    core::Executor& executor() const { return *hop_->executor(); }
    // Our own packet ceiling, lowered by the server's limit.
    void set_max_packet(uint32_t n) { max_packet_ = n; }
    // Where long reply bodies come from (and go back to once used).
    const std::shared_ptr<BodyShelf>& shelf() const { return shelf_; }

    // On the strand. `payload` follows the request id.
    void submit(uint8_t type, std::string payload, SftpReplySender reply);
    // On the strand. `packet` is a whole request from built_request(), sent as
    // it stands once its id is filled in.
    void submit_built(std::string packet, SftpReplySender reply);
    // On the strand. `packets` holds whole requests from SftpWriteBatch, each
    // starting at its offset in `starts`; they go out together, as they stand.
    void submit_batch(std::string packets, std::vector<size_t> starts, std::vector<SftpReplySender> replies);
    // Sends the init packet and waits for the version reply (as kVersion).
    void submit_init(SftpReplySender reply);
    // Ends the loop: outstanding requests fail, the channel closes.
    void stop();

    // On the strand: hands each whole reply that came on the channel to its
    // request; a packet no server may send ends the session.
    void take_input();

    // Runs until stop() or the channel ends.
    core::Task<void> run(std::shared_ptr<Scope> scope);

private:
    struct Pending {
        SftpReplySender reply;
        std::chrono::steady_clock::time_point deadline;
    };
    void queue(std::string packet);
    void track(uint32_t id, SftpReplySender reply);
    void wake_writer();
    void arm_timeout();
    void on_timeout();
    void widen_window();
    void feed(std::string_view bytes);
    void take_messages();
    void fail_all(const std::string& why);
    void complete(uint32_t id, Result<SftpReply> r);

    std::shared_ptr<Hop> hop_;
    std::shared_ptr<Chan> chan_;
    std::shared_ptr<Scope> scope_;
    // Whole packets waiting to be written; small ones share a string.
    std::deque<std::string> out_;
    size_t out_pos_ = 0;  // into out_.front()
    // The channel's data as it arrives, but for a long reply's body, which
    // goes straight into its reply (`direct_`).
    std::string in_;
    size_t in_pos_ = 0;   // the first packet not yet taken
    size_t in_scan_ = 0;  // the first packet not yet seen whole
    struct Direct {
        uint32_t id = 0;
        SftpReply reply;
        size_t need = 0;  // bytes of the body still to come
    };
    std::optional<Direct> direct_;
    std::vector<std::pair<uint32_t, SftpReply>> direct_done_;
    // Bytes taken since the receive window was last widened.
    size_t taken_ = 0;
    std::unique_ptr<char[]> window_room_;
    const std::shared_ptr<BodyShelf> shelf_ = std::make_shared<BodyShelf>();
    uint32_t next_id_ = 1;
    uint32_t max_packet_ = 256 * 1024 + 1024;
    std::map<uint32_t, Pending> pending_;
    // One timer for every request: due at the earliest deadline.
    boost::asio::steady_timer timer_;
    bool timer_armed_ = false;
    std::optional<SftpReplySender> init_reply_;
    bool ended_ = false;
    std::string end_reason_;
};

// A request of `type` with room for its length and id, `fields` bytes to follow.
WireWriter built_request(uint8_t type, size_t fields);

}  // namespace kelmo::ssh::detail
