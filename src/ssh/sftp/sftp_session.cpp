/*
 * Turns each SFTP operation into a request and a reply. The request is packed where it is called
 * and posted to the engine's strand with a oneshot sender; the caller awaits the receiver and
 * gives the reply to a decoder from sftp_replies. The strand keeps requests posted from different
 * places from entering the engine at the same time. open_sftp_session opens the channel, starts
 * the engine and awaits start() before giving the session out, so extensions and limits are
 * settled before a caller's first request. connect_sftp does this on a connection it makes itself.
 */
#include "ssh/sftp/sftp_session.h"

#include <boost/asio/post.hpp>

#include "core/ascii.h"
#include "core/oneshot.h"
#include "ssh/connect.h"
#include "ssh/sftp/sftp_engine.h"
#include "ssh/sftp/sftp_replies.h"
#include "ssh/ssh_error.h"

namespace kelmo::ssh {

using detail::SftpEngine;
using detail::SftpReply;
using namespace sftp_replies;

namespace {

constexpr uint32_t kChunk = 64 * 1024;
// Reported when a reply sender is dropped unused, which leaves the awaiting receiver with nothing.
const char* const kClosedText = "I/O: the SFTP session was closed";

// Packs the strings in the order given, which must be the order the request defines: a rename
// needs the old path first.
std::string payload_of(std::initializer_list<std::string_view> strings) {
    WireWriter w;
    for (auto s : strings) w.string(s);
    return w.take();
}

// The lambda owns the engine pointer, payload and sender, so they last until the strand runs it,
// even if the session is gone by then. It is mutable because the captures are moved on into
// submit.
void post_submit(const std::shared_ptr<SftpEngine>& engine, uint8_t type, std::string payload,
                 detail::SftpReplySender tx) {
    boost::asio::post(engine->strand(), [e = engine, type, p = std::move(payload), tx = std::move(tx)]() mutable {
        e->submit(type, std::move(p), std::move(tx));
    });
}

void post_built(const std::shared_ptr<SftpEngine>& engine, std::string packet, detail::SftpReplySender tx) {
    boost::asio::post(engine->strand(), [e = engine, p = std::move(packet), tx = std::move(tx)]() mutable {
        e->submit_built(std::move(p), std::move(tx));
    });
}

void post_init(const std::shared_ptr<SftpEngine>& engine, detail::SftpReplySender tx) {
    boost::asio::post(engine->strand(), [e = engine, tx = std::move(tx)]() mutable { e->submit_init(std::move(tx)); });
}

void post_stop(std::shared_ptr<SftpEngine> engine) {
    // Fetched before the move: the arguments of post have no fixed order of evaluation, so engine
    // could already be empty there.
    auto strand = engine->strand();
    boost::asio::post(strand, [e = std::move(engine)] { e->stop(); });
}

// Both pointers are taken by value, so the coroutine frame keeps the engine and scope alive for
// the whole run.
core::Task<void> run_engine(std::shared_ptr<SftpEngine> engine, std::shared_ptr<detail::Scope> scope) {
    co_await engine->run(scope);
}

using EngineResult = Result<std::shared_ptr<SftpEngine>>;

// Hands a running engine, or the reason there is none, to the receiver of tx. A failure returns
// early, and the channel is released with the local variable that owns it.
core::Task<void> open_channel_task(std::shared_ptr<detail::Scope> scope, std::shared_ptr<detail::Hop> hop,
                                   core::OneshotSender<EngineResult> tx) {
    auto opened = co_await detail::open_session_channel(*scope, hop);
    if (!opened) {
        tx.send(Error("Could not open an SFTP channel: " + opened.error().message()));
        co_return;
    }
    auto chan = std::move(*opened);
    // SSH_AGAIN is libssh's answer when the request would block. The same call is repeated after
    // waiting on the hop, until it gives a final result.
    int rc;
    while ((rc = ssh_channel_request_subsystem(chan->get(), "sftp")) == SSH_AGAIN) co_await hop->again(*scope);
    if (rc != SSH_OK) {
        // A refusal and a lost connection both arrive as a return code other than SSH_OK. Only
        // when the session or channel has ended is libssh's error text used; otherwise the server
        // is said to have refused.
        if (hop->session_ended() || chan->finished()) {
            tx.send(Error("Could not start the SFTP subsystem: " + describe_libssh_error(ssh_get_error(hop->session()))));
        } else {
            tx.send(Error("SFTP is not available on this server: I/O: the server refused the sftp subsystem"));
        }
        co_return;
    }
    auto engine = std::make_shared<SftpEngine>(hop, std::move(chan));
    detail::spawn(hop->executor(), run_engine(engine, scope));
    // The send below empties engine, so a second pointer is needed to stop the engine when the
    // receiver is gone and no session will be made to do it.
    auto keep = engine;
    if (!tx.send(EngineResult(std::move(engine)))) keep->stop();
}

using ConnResult = Result<std::shared_ptr<SshConnection>>;

core::Task<void> establish_task(std::shared_ptr<detail::Scope> scope, HostSpec spec, ConnectLimits limits,
                                core::OneshotSender<ConnResult> tx) {
    auto conn = co_await detail::establish_connection(*scope, spec, EventSink::none(), nullptr, 0, limits);
    tx.send(std::move(conn));
}

}  // namespace

// Depends on the wording in status_text: code 2 starts the message with "No such file", with or
// without the server's words after it. Changing that text would break this test.
bool is_no_such_file(const Error& e) { return e.message().starts_with("No such file"); }
// Compares the whole message, so an error that has had text put in front of it no longer matches.
bool is_channel_closed(const Error& e) { return e.message() == detail::kSftpChannelClosed; }

// shelf_ is taken from engine_ because the parameter has been moved from by then. Members
// initialise in declaration order, so engine_ must be declared before shelf_.
SftpSession::SftpSession(std::shared_ptr<SftpEngine> engine, std::shared_ptr<SshConnection> connection)
    : engine_(std::move(engine)), shelf_(engine_->shelf()), connection_(std::move(connection)) {}

// The stop is only posted, so the destructor does not wait for it; the posted lambda keeps the
// engine alive until it has run.
SftpSession::~SftpSession() {
    if (engine_) post_stop(std::move(engine_));
}

core::Executor& SftpSession::engine_executor() const { return engine_->executor(); }

// Starts at 64 KiB and goes down to what the server allows, where 0 means no limit is known. The
// 64 bytes leave room for the packet around the data: a max_packet of 34000 alone gives 33936. A
// max_packet of 64 or less is passed over, as the unsigned subtraction would give 0 or wrap.
uint32_t SftpSession::read_chunk() const {
    uint64_t n = kChunk;
    if (limits_.max_read) n = std::min<uint64_t>(n, limits_.max_read);
    if (limits_.max_packet > 64) n = std::min<uint64_t>(n, limits_.max_packet - 64);
    return static_cast<uint32_t>(std::max<uint64_t>(n, 1));
}

uint32_t SftpSession::write_chunk(size_t handle_length) const {
    uint64_t n = kChunk;
    if (limits_.max_write) n = std::min<uint64_t>(n, limits_.max_write);
    // Packet length, type, request id, the handle with its own length, offset and data length: 25
    // bytes plus the handle. With a 4-byte handle and a max_packet of 34000 that is 29, leaving
    // 33971 bytes for data.
    const uint64_t overhead = 4 + 1 + 4 + 4 + handle_length + 8 + 4;
    if (limits_.max_packet > overhead) n = std::min<uint64_t>(n, limits_.max_packet - overhead);
    return static_cast<uint32_t>(std::max<uint64_t>(n, 1));
}

// The awaited requests are built on this. No value from the receiver means the sender was dropped
// and gives the closed error; otherwise the engine's result is returned as it came, and a status
// packet is left for the decoder to judge.
core::Task<Result<SftpReply>> SftpSession::call(uint8_t type, std::string payload) {
    auto channel = core::oneshot<Result<SftpReply>>();
    auto rx = std::move(channel.second);
    post_submit(engine_, type, std::move(payload), std::move(channel.first));
    auto got = co_await rx;
    if (!got) co_return Error(kClosedText);
    co_return std::move(*got);
}

core::Task<Status> SftpSession::call_status(uint8_t type, std::string payload) {
    auto t = call(type, std::move(payload));
    auto r = co_await std::move(t);
    co_return status_of(r);
}

// Posts the request and returns without waiting, so several reads can be under way at once, each
// with its own receiver. The size counts the fields written below: 4 + 4 + 8 + 4 = 20 bytes for a
// 4-byte handle.
SftpRequest SftpSession::send_read(const SftpHandle& handle, uint64_t offset, uint32_t length) {
    auto w = detail::built_request(sftp::kRead, 4 + handle.id.size() + 8 + 4);
    w.string(handle.id);
    w.u64(offset);
    w.u32(length);
    auto channel = core::oneshot<Result<SftpReply>>();
    post_built(engine_, w.take(), std::move(channel.first));
    return SftpRequest{std::move(channel.second)};
}

SftpRequest SftpSession::send_write(const SftpHandle& handle, uint64_t offset, std::string_view data) {
    // The data is copied once, into the packet that goes out as it stands.
    auto w = detail::built_request(sftp::kWrite, 4 + handle.id.size() + 8 + 4 + data.size());
    w.string(handle.id);
    w.u64(offset);
    w.string(data);
    auto channel = core::oneshot<Result<SftpReply>>();
    post_built(engine_, w.take(), std::move(channel.first));
    return SftpRequest{std::move(channel.second)};
}

// Nothing is sent here: the batch is filled by the caller and goes out through send_writes.
SftpWriteBatch SftpSession::start_writes(const SftpHandle& handle, uint64_t offset, size_t bytes, size_t writes) {
    // A kept buffer already has its pages: a fresh one per batch faulted them in anew.
    return SftpWriteBatch(handle.id, offset, shelf_->take_sized(sftp_write_batch_room(bytes, writes, handle.id.size())));
}

std::vector<SftpRequest> SftpSession::send_writes(SftpWriteBatch batch) {
    std::vector<SftpRequest> requests;
    std::vector<detail::SftpReplySender> replies;
    requests.reserve(batch.writes());
    replies.reserve(batch.writes());
    // Sender i and receiver i belong to write i, so the returned requests stand in the order of
    // the batch's writes.
    for (size_t i = 0; i < batch.writes(); ++i) {
        auto channel = core::oneshot<Result<SftpReply>>();
        replies.push_back(std::move(channel.first));
        requests.push_back(SftpRequest{std::move(channel.second)});
    }
    std::vector<size_t> starts;
    std::string packets = batch.take_packets(starts);
    // The whole batch crosses to the strand in one post instead of one per write.
    boost::asio::post(engine_->strand(), [e = engine_, p = std::move(packets), s = std::move(starts),
                                          r = std::move(replies)]() mutable {
        e->submit_batch(std::move(p), std::move(s), std::move(r));
    });
    return requests;
}

// Gives an error, an empty optional at the end of the file, or a copy of the data. The length must
// be the one the read asked for, since data_of refuses anything longer.
core::Task<Result<std::optional<std::string>>> SftpSession::read_reply(SftpRequest request, uint32_t length) {
    auto got = co_await request.reply;
    if (!got) co_return Error(kClosedText);
    auto data = data_of(*got, length);
    if (!data) co_return std::move(data).error();
    if (!*data) co_return std::optional<std::string>();
    co_return std::optional<std::string>(std::string(**data));
}

core::Task<Result<std::optional<SftpData>>> SftpSession::read_reply_data(SftpRequest request, uint32_t length) {
    using R = Result<std::optional<SftpData>>;
    auto got = co_await request.reply;
    if (!got) co_return Error(kClosedText);
    auto data = data_of(*got, length);
    if (!data) co_return std::move(data).error();
    if (!*data) co_return R(std::nullopt);
    // Worked out while the view still points into the body. Moving a short string can change where
    // its bytes lie, so the position is kept as an offset and not as a pointer.
    const size_t offset = static_cast<size_t>((*data)->data() - (*got)->body.data()), size = (*data)->size();
    co_return R(SftpData{std::move((*got)->body), offset, size});
}

// Puts the reply's buffer on the shelf, so its bytes must no longer be in use.
void SftpSession::give_back(SftpData data) { shelf_->give(std::move(data.reply)); }

core::Task<Status> SftpSession::status_reply(SftpRequest request) {
    auto got = co_await request.reply;
    if (!got) co_return Error(kClosedText);
    co_return status_of(*got);
}

core::Task<Result<sftp::Attrs>> SftpSession::call_attrs(uint8_t type, std::string payload) {
    auto t = call(type, std::move(payload));
    auto r = co_await std::move(t);
    co_return attrs_of(r);
}

core::Task<Result<SftpHandle>> SftpSession::call_handle(uint8_t type, std::string payload) {
    // The slot is taken before the comparison, so two opens at the same time cannot both get the
    // last one. With max_handles 2 and two handles open, fetch_add returns 2, the slot is given
    // back and no request is sent.
    if (limits_.max_handles && open_handles_.fetch_add(1) >= limits_.max_handles) {
        open_handles_.fetch_sub(1);
        co_return Error("Limit exceeded: Handle limit reached");
    }
    // Counted without a limit too, because close takes one off in either case.
    if (!limits_.max_handles) open_handles_.fetch_add(1);
    auto t = call(type, std::move(payload));
    auto r = co_await std::move(t);
    Result<SftpHandle> out = handle_of(r);
    // No handle came back, so no close will follow to free the slot.
    if (!out.ok()) open_handles_.fetch_sub(1);
    co_return out;
}

core::Task<Result<std::string>> SftpSession::realpath(std::string path) {
    auto t = call(sftp::kRealpath, payload_of({path}));
    auto r = co_await std::move(t);
    co_return name_of(r);
}

core::Task<Result<std::string>> SftpSession::readlink(std::string path) {
    auto t = call(sftp::kReadlink, payload_of({path}));
    auto r = co_await std::move(t);
    co_return name_of(r);
}

// This and the similar wrappers are not coroutines: they build the payload when called and return
// the inner task, which owns it. The session itself must outlive that task.
core::Task<Result<sftp::Attrs>> SftpSession::stat(std::string path) { return call_attrs(sftp::kStat, payload_of({path})); }
core::Task<Result<sftp::Attrs>> SftpSession::lstat(std::string path) {
    return call_attrs(sftp::kLstat, payload_of({path}));
}
core::Task<Result<sftp::Attrs>> SftpSession::fstat(SftpHandle handle) {
    return call_attrs(sftp::kFstat, payload_of({handle.id}));
}

core::Task<Result<SftpHandle>> SftpSession::open(std::string path, uint32_t flags, sftp::Attrs attrs) {
    WireWriter w;
    w.string(path);
    w.u32(flags);
    sftp::write_attrs(w, attrs);
    return call_handle(sftp::kOpen, w.take());
}

core::Task<Result<SftpHandle>> SftpSession::opendir(std::string path) {
    return call_handle(sftp::kOpendir, payload_of({path}));
}

// The slot is freed when this is called, whatever the server answers, so a handle must be closed
// only once.
core::Task<Status> SftpSession::close(SftpHandle handle) {
    open_handles_.fetch_sub(1);
    return call_status(sftp::kClose, payload_of({handle.id}));
}

// Does not wait, so it can be called where nothing can be awaited. The receiver is dropped at the
// end of the statement, and the server's answer goes unseen.
void SftpSession::close_soon(SftpHandle handle) {
    open_handles_.fetch_sub(1);
    post_submit(engine_, sftp::kClose, payload_of({handle.id}), core::oneshot<Result<SftpReply>>().first);
}

// Like close_soon, it leaves a failure unnoticed.
void SftpSession::remove_soon(std::string path) {
    post_submit(engine_, sftp::kRemove, payload_of({path}), core::oneshot<Result<SftpReply>>().first);
}

core::Task<Result<std::optional<std::vector<SftpName>>>> SftpSession::readdir(SftpHandle handle) {
    auto t = call(sftp::kReaddir, payload_of({handle.id}));
    auto r = co_await std::move(t);
    co_return names_of(r);
}

// The request is posted by this call itself, before the returned task is awaited; write does the
// same.
core::Task<Result<std::optional<std::string>>> SftpSession::read(SftpHandle handle, uint64_t offset, uint32_t length) {
    return read_reply(send_read(handle, offset, length), length);
}

core::Task<Status> SftpSession::write(SftpHandle handle, uint64_t offset, std::string data) {
    return status_reply(send_write(handle, offset, data));
}

core::Task<Status> SftpSession::mkdir(std::string path, sftp::Attrs attrs) {
    WireWriter w;
    w.string(path);
    sftp::write_attrs(w, attrs);
    return call_status(sftp::kMkdir, w.take());
}

core::Task<Status> SftpSession::rmdir(std::string path) { return call_status(sftp::kRmdir, payload_of({path})); }
core::Task<Status> SftpSession::remove(std::string path) { return call_status(sftp::kRemove, payload_of({path})); }
core::Task<Status> SftpSession::rename(std::string from, std::string to) {
    return call_status(sftp::kRename, payload_of({from, to}));
}
// An extended request puts its name before its own fields. Support is not checked here, so a
// caller looks at extensions() first, as SftpReplacement::begin does.
core::Task<Status> SftpSession::posix_rename(std::string from, std::string to) {
    return call_status(sftp::kExtended, payload_of({"posix-rename@openssh.com", from, to}));
}

core::Task<Status> SftpSession::setstat(std::string path, sftp::Attrs attrs) {
    WireWriter w;
    w.string(path);
    sftp::write_attrs(w, attrs);
    return call_status(sftp::kSetstat, w.take());
}

core::Task<Status> SftpSession::fsetstat(SftpHandle handle, sftp::Attrs attrs) {
    WireWriter w;
    w.string(handle.id);
    sftp::write_attrs(w, attrs);
    return call_status(sftp::kFsetstat, w.take());
}

core::Task<Result<std::vector<SftpName>>> SftpSession::read_dir(std::string path) {
    auto ot = opendir(path);
    auto handle = co_await std::move(ot);
    if (!handle) co_return std::move(handle).error();
    std::vector<SftpName> all;
    // A failure is kept instead of returned at once, so that the close below still runs and frees
    // the handle's slot. The names read before it are then discarded.
    std::optional<Error> failure;
    for (;;) {
        auto rt = readdir(*handle);
        auto batch = co_await std::move(rt);
        if (!batch) {
            failure = std::move(batch).error();
            break;
        }
        // An empty optional is the end of the folder; an empty list would only lead to the next
        // request.
        if (!*batch) break;
        for (auto& n : **batch) {
            if (n.name == "." || n.name == "..") continue;
            all.push_back(std::move(n));
        }
    }
    auto ct = close(*handle);
    (void)co_await std::move(ct);
    if (failure) co_return std::move(*failure);
    co_return all;
}

// Exchanges versions, then asks for limits. It must finish before other requests, because the
// chunk sizes and the handle count depend on limits_.
core::Task<Status> SftpSession::start() {
    auto channel = core::oneshot<Result<SftpReply>>();
    auto rx = std::move(channel.second);
    post_init(engine_, std::move(channel.first));
    auto got = co_await rx;
    if (!got) co_return Error(kClosedText);
    if (!*got) co_return std::move(*got).error();
    auto extensions = version_of(**got);
    if (!extensions) co_return std::move(extensions).error();
    extensions_ = *extensions;
    // Asked only of a server that lists the extension. Once asked, an answer that fails or does
    // not decode fails the start.
    if (extensions_.limits) {
        auto t = call(sftp::kExtended, payload_of({"limits@openssh.com"}));
        auto r = co_await std::move(t);
        auto limits = limits_of(r);
        if (!limits) co_return std::move(limits).error();
        limits_ = *limits;
        if (limits_.max_packet) {
            auto engine = engine_;
            // Capped at 263168 before the cast, so a large 64-bit limit is not cut to a wrong
            // 32-bit one: 4294967296 would become 0.
            const auto packet = static_cast<uint32_t>(std::min<uint64_t>(limits_.max_packet, 256 * 1024 + 1024));
            // Captures the engine and not this, so it can run after the session is gone.
            boost::asio::post(engine->strand(), [engine, packet] { engine->set_max_packet(packet); });
        }
    }
    co_return Status{};
}

core::Task<Result<std::shared_ptr<SftpSession>>> open_sftp_session(std::shared_ptr<SshConnection> connection) {
    auto channel = core::oneshot<EngineResult>();
    auto rx = std::move(channel.second);
    auto hop = connection->hop();
    auto scope = detail::Scope::make(hop->executor());
    // The channel is opened on the hop's executor while this coroutine waits for the outcome
    // through the oneshot.
    detail::spawn(hop->executor(), open_channel_task(scope, hop, std::move(channel.first)));
    auto engine = co_await rx;
    // Two layers: no value means the task ended without sending, while a failure inside the value
    // is the reason it sent.
    if (!engine) co_return Error("Could not open an SFTP channel: the connection was closed");
    if (!*engine) co_return std::move(*engine).error();
    auto session = std::make_shared<SftpSession>(std::move(**engine), std::move(connection));
    auto st = session->start();
    auto started = co_await std::move(st);
    // Returning here lets go of the session, whose destructor stops the engine.
    if (!started) co_return Error("SFTP is not available on this server: " + started.error().chain());
    co_return session;
}

core::Task<Result<SftpPair>> connect_sftp(HostSpec spec, ConnectLimits limits) {
    auto channel = core::oneshot<ConnResult>();
    auto rx = std::move(channel.second);
    auto scope = detail::Scope::make(detail::make_strand());
    // The connection gets a strand of its own instead of running on the caller's executor.
    detail::spawn(scope->executor(), establish_task(scope, std::move(spec), limits, std::move(channel.first)));
    auto conn = co_await rx;
    if (!conn) co_return Error("the connection task ended");
    if (!*conn) co_return std::move(*conn).error();
    auto connection = std::move(**conn);
    // Passes a copy of the pointer, since the returned pair holds the connection as well.
    auto ot = open_sftp_session(connection);
    auto session = co_await std::move(ot);
    if (!session) co_return std::move(session).error();
    co_return SftpPair(std::move(*session), std::move(connection));
}

}  // namespace kelmo::ssh
