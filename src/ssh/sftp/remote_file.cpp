/*
 * Reads a remote file up to a limit and writes one back whole, both over an open SFTP handle. Both
 * directions work in pieces of kCopyBuffer bytes: the requests of a piece are sent together, then
 * their replies are awaited in order before the next piece starts. Once a handle is open it is
 * closed on the failure paths too, and the error is reported after that. A write keeps the step
 * that failed, from which its message is chosen.
 */
#include "ssh/sftp/remote_file.h"

#include "ssh/sftp/sftp_entry.h"
#include "ssh/sftp/sftp_session.h"
#include "ssh/sftp/sftp_transfer.h"

namespace kelmo::ssh {

namespace {

// Sends the bytes in pieces, the requests of one piece all in flight.
core::Task<Status> write_pieces(std::shared_ptr<SftpSession> session, SftpHandle handle, std::string bytes) {
    // The handle travels in every write request, so its length takes room from the data.
    const uint32_t chunk = session->write_chunk(handle.id.size());
    for (size_t piece = 0; piece < bytes.size(); piece += kCopyBuffer) {
        const size_t end = std::min(bytes.size(), piece + kCopyBuffer);
        std::vector<SftpRequest> requests;
        // Offsets count from the start of the file. With a chunk of 32768, a last piece of 70000
        // bytes goes out as 32768, 32768 and 4464.
        for (size_t at = piece; at < end; at += chunk)
            requests.push_back(session->send_write(handle, at, std::string_view(bytes).substr(at, std::min<size_t>(chunk, end - at))));
        for (auto& r : requests) {
            auto t = SftpSession::status_reply(std::move(r));
            auto st = co_await std::move(t);
            // The first failure ends the write; replies to later requests of the piece are not
            // awaited.
            if (!st) co_return st;
        }
    }
    co_return Status{};
}

// Opens, writes and closes one remote file; which step failed decides the text.
struct WriteFailure {
    enum class Step { Open, Write, Close } step = Step::Open;
    Error error;
};

core::Task<std::optional<WriteFailure>> write_file_at(std::shared_ptr<SftpSession> session, std::string path,
                                                      uint32_t flags, sftp::Attrs attrs, std::string bytes) {
    using S = WriteFailure::Step;
    auto ot = session->open(path, flags, attrs);
    auto handle = co_await std::move(ot);
    if (!handle) co_return WriteFailure{S::Open, handle.error()};
    // Empty content sends no write request at all; opening with truncate has then done the whole
    // job.
    auto wt = write_pieces(session, *handle, std::move(bytes));
    auto written = co_await std::move(wt);
    auto ct = session->close(*handle);
    auto closed = co_await std::move(ct);
    // The close runs even after a failed write, and the write's error takes precedence because it
    // came first.
    if (!written) co_return WriteFailure{S::Write, written.error()};
    if (!closed) co_return WriteFailure{S::Close, closed.error()};
    co_return std::nullopt;
}

Error write_error(const std::string& path, const WriteFailure& f) {
    switch (f.step) {
        case WriteFailure::Step::Open: return Error("Cannot write " + path + ": " + f.error.chain());
        case WriteFailure::Step::Write: return Error("Writing " + path + " failed: " + f.error.chain());
        case WriteFailure::Step::Close: break;
    }
    return Error("Finishing " + path + " failed: " + f.error.chain());
}

}  // namespace

core::Task<Result<FileRead>> read_remote_file(std::shared_ptr<SftpSession> session, std::string path, uint64_t limit) {
    auto st = session->stat(path);
    auto attrs = co_await std::move(st);
    FileRead out;
    // A failed stat is not fatal: the size stays 0 and the open decides whether the file can be
    // read.
    out.size = attrs ? attrs->size.value_or(0) : 0;
    auto ot = session->open(path, sftp::kOpenRead, {});
    auto handle = co_await std::move(ot);
    if (!handle) co_return Error("Cannot open " + path + ": " + handle.error().chain());
    const uint64_t most = limit + 1;
    // The reported size is only a hint for memory, capped so that a huge file reserves no more
    // than will be read.
    out.bytes.reserve(std::min(out.size, most));
    const uint32_t chunk = session->read_chunk();
    std::optional<Error> failure;
    bool more = true;
    while (more && out.bytes.size() < most) {
        // Each round continues from the bytes really held, not from those asked for.
        const uint64_t offset = out.bytes.size();
        const uint64_t want = std::min<uint64_t>(kCopyBuffer, most - offset);
        std::vector<SftpRequest> requests;
        std::vector<uint32_t> lengths;
        for (uint64_t at = 0; at < want; at += chunk) {
            lengths.push_back(static_cast<uint32_t>(std::min<uint64_t>(chunk, want - at)));
            requests.push_back(session->send_read(*handle, offset + at, lengths.back()));
        }
        size_t got_piece = 0;
        for (size_t i = 0; i < requests.size(); ++i) {
            auto rt = SftpSession::read_reply(std::move(requests[i]), lengths[i]);
            auto got = co_await std::move(rt);
            if (!got) {
                failure = got.error();
                more = false;
                break;
            }
            // An empty result without an error is the end of the file.
            if (!*got) {
                more = false;
                break;
            }
            out.bytes += **got;
            got_piece += (*got)->size();
            // After a short reply the next one would leave a gap, so the rest of the piece is
            // dropped and asked for again. If 1000 bytes come for a request of 32768 at offset 0,
            // the next round starts at offset 1000.
            if ((*got)->size() < lengths[i]) break;
        }
        // A round that brought nothing must end the loop, or the same offset would be requested
        // forever.
        if (got_piece == 0) more = false;
    }
    auto ct = session->close(*handle);
    (void)co_await std::move(ct);
    // Bytes read before the failure are discarded; a caller gets the file's start or an error, not
    // both.
    if (failure) co_return Error("Reading " + path + " failed: " + failure->chain());
    co_return out;
}

core::Task<Status> write_remote_file(std::shared_ptr<SftpSession> session, std::string path, std::string bytes) {
    // In place: a symlink stays a link (its target is written), hard links stay joined, owner and mode stay,
    // and a file the user may not write is refused at the open, unchanged.
    auto wt = write_file_at(session, path, sftp::kOpenWrite | sftp::kOpenCreate | sftp::kOpenTruncate, {},
                            std::move(bytes));
    auto failed = co_await std::move(wt);
    if (failed) co_return write_error(path, *failed);
    co_return Status{};
}

}  // namespace kelmo::ssh
