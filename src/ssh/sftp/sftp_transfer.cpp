/*
 * Copies files and folder trees between the local disk and an SFTP server, several files at once.
 * A download first walks the remote tree and reserves each local name as an empty file or folder,
 * then passes the list of copies to run_transfers. An upload plans its local files, makes the
 * remote folders and uses the same runner. The runner spawns one coroutine per file, gathers their
 * results through a channel and stops at the first failure. The copies of one transfer share the
 * session and a single TransferProgress. What a download created locally is deleted again unless
 * the whole transfer succeeded.
 */
#include "ssh/sftp/sftp_transfer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <deque>
#include <map>
#include <optional>
#include <utility>

#include "core/blocking.h"
#include "ssh/sftp/sftp_entry.h"
#include "ssh/sftp/sftp_session.h"
#include "ssh/sftp/sftp_upload_stream.h"

namespace kelmo::ssh {

namespace fs = std::filesystem;

// Copies running at once call this on one shared object, so the new sum comes from the atomic
// fetch_add itself and not from a second read of `done`.
void TransferProgress::add(uint64_t n) {
    const uint64_t d = done.fetch_add(n) + n;
    // The total is raised to at least the bytes done, since a file may have grown or its size may
    // have been counted as 0: with a total of 100 and 120 done, the report is (120, 120).
    sender.send(std::make_pair(d, std::max(total, d)));
}

// For names that come from a server's listing. Backslash and colon are refused as well as the
// slash, so this is stricter than is_local_item_name.
bool is_plain_entry_name(std::string_view name) {
    return !name.empty() && name != "." && name != ".." && name.find_first_of("/\\:") == std::string_view::npos;
}

bool is_local_item_name(std::string_view name) {
    // The explicit length 2 keeps the NUL in the search set; built from the literal alone, the
    // view would end before it.
    return !name.empty() && name != "." && name != ".." &&
           name.find_first_of(std::string_view("/\0", 2)) == std::string_view::npos;
}

// The number goes before the last extension only: "a.tar.gz" with 2 gives "a.tar (2).gz", and
// ".bashrc" with 1, having no extension, gives ".bashrc (1)".
fs::path numbered_name(const fs::path& path, int n) {
    const std::string stem = path.stem().string(), ext = path.extension().string();
    return path.parent_path() / (stem + " (" + std::to_string(n) + ")" + ext);
}

namespace {

Error os_error(std::string message, int err) { return Error(std::move(message)).with_cause(std::strerror(err)); }

// Sole owner of a file descriptor, hence not copyable: two owners would close the same number
// twice, and by then it might belong to another file.
class Fd {
public:
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd() {
        if (fd_ >= 0) ::close(fd_);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }
    bool ok() const { return fd_ >= 0; }
    // Closes now; false (errno set) when the system reports a write it could not finish.
    bool close() { return ::close(std::exchange(fd_, -1)) == 0; }

private:
    // Negative when opening failed or after close(), which puts -1 here before the system call so
    // that the destructor does not close again.
    int fd_;
};

// Closes a remote handle that a copy did not close itself (failure, abort).
class HandleGuard {
public:
    HandleGuard(std::shared_ptr<SftpSession> s, SftpHandle h) : s_(std::move(s)), h_(std::move(h)) {}
    ~HandleGuard() {
        if (h_) s_->close_soon(std::move(*h_));
    }
    HandleGuard(const HandleGuard&) = delete;
    HandleGuard& operator=(const HandleGuard&) = delete;
    // Gives up the handle to a caller that will close it. It may be called once, and get() must
    // not be used afterwards.
    SftpHandle take() {
        auto h = std::move(*h_);
        // Moving out of the value leaves the optional engaged, so without this reset the
        // destructor would send a second close.
        h_.reset();
        return h;
    }
    const SftpHandle& get() const { return *h_; }

private:
    std::shared_ptr<SftpSession> s_;
    std::optional<SftpHandle> h_;
};

// What a download made on the local disk; removed again unless kept, so a
// failed or cancelled download leaves no cut-short file that looks whole.
class CreatedPaths {
public:
    CreatedPaths() = default;
    CreatedPaths(const CreatedPaths&) = delete;
    CreatedPaths& operator=(const CreatedPaths&) = delete;
    ~CreatedPaths() {
        if (keep_) return;
        // Newest first, so the contents of a folder go before the folder itself; rmdir removes
        // only empty folders. This relies on add() being called for a parent before its children.
        for (auto it = paths_.rbegin(); it != paths_.rend(); ++it) {
            // A folder the user filled meanwhile stays.
            if (::unlink(it->c_str()) != 0) ::rmdir(it->c_str());
        }
    }
    void add(fs::path p) { paths_.push_back(std::move(p)); }
    void keep() { keep_ = true; }

private:
    std::vector<fs::path> paths_;
    bool keep_ = false;
};

// Writes all parts in order at the file's current position, without joining them in a buffer
// first. False means that the write failed, possibly after some of the bytes went out.
bool write_parts(int fd, const std::vector<SftpData>& parts) {
    std::vector<iovec> iov;
    for (const auto& p : parts) {
        // Empty parts are left out because a writev over nothing but empty parts returns 0, which
        // the loop below takes for a failure. The const_cast is only for iovec's type; writev does
        // not change the bytes.
        if (p.size > 0) iov.push_back(iovec{const_cast<char*>(p.bytes().data()), p.size});
    }
    size_t at = 0;
    while (at < iov.size()) {
        // The system refuses more than IOV_MAX entries in one call, so a longer list goes out in
        // several rounds.
        const int count = static_cast<int>(std::min<size_t>(iov.size() - at, IOV_MAX));
        ssize_t w = ::writev(fd, iov.data() + at, count);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return false;
        // A partial write first skips the entries that went out whole, then trims the one it
        // stopped in. With parts of 100 and 50 bytes and 120 written, the first is skipped, 20
        // remain, and the second now starts 20 bytes in with 30 to go.
        auto left = size_t(w);
        while (at < iov.size() && left >= iov[at].iov_len) left -= iov[at++].iov_len;
        if (left > 0) {
            iov[at].iov_base = static_cast<char*>(iov[at].iov_base) + left;
            iov[at].iov_len -= left;
        }
    }
    return true;
}

// Repeats short reads until `n` bytes are there or the file ends, so a result below `n` means the
// end was reached and 0 means nothing was left. On failure it returns -1 with errno set, and bytes
// already read in this call are not reported.
ssize_t read_full(int fd, char* data, size_t n) {
    size_t got = 0;
    while (got < n) {
        ssize_t r = ::read(fd, data + got, n - got);
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) return -1;
        if (r == 0) break;
        got += size_t(r);
    }
    return ssize_t(got);
}

// Creates the file or folder exclusively, or the next free numbered name.
Result<fs::path> reserve(const fs::path& path, bool dir, CreatedPaths& created) {
    // Round 0 tries the name as given, then " (1)" up to " (9999)". Creating exclusively is both
    // the test and the claim, so no other program can take the name between the two.
    for (int n = 0; n < 10000; ++n) {
        const fs::path candidate = n == 0 ? path : numbered_name(path, n);
        int rc;
        if (dir) {
            rc = ::mkdir(candidate.c_str(), 0777);
        } else {
            rc = ::open(candidate.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_NOFOLLOW | O_CLOEXEC, 0666);
            // Only the empty file is needed to hold the name; the copy opens it again later by its
            // path.
            if (rc >= 0) ::close(rc);
        }
        if (rc >= 0) {
            created.add(candidate);
            return candidate;
        }
        // Only a taken name leads to the next number. Another error, such as a missing permission,
        // would meet the other names as well.
        if (errno != EEXIST) return os_error("Cannot create " + candidate.string(), errno);
    }
    return os_error("Cannot create " + path.string(), EEXIST);
}

// Every missing folder above `dir`, outermost first.
Status create_parents(const fs::path& dir, CreatedPaths& created) {
    std::vector<fs::path> missing;
    for (fs::path p = dir; !p.empty() && p != p.root_path(); p = p.parent_path()) {
        struct stat st {};
        // The climb stops at the first path that exists. lstat does not follow links, so a
        // symbolic link counts as existing.
        if (::lstat(p.c_str(), &st) == 0) break;
        missing.push_back(p);
    }
    for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
        // A folder that somebody else made since the check is accepted but not added to `created`,
        // so a failed download does not try to remove it.
        if (::mkdir(it->c_str(), 0777) == 0) {
            created.add(*it);
        } else if (errno != EEXIST) {
            return os_error("Cannot create " + it->string(), errno);
        }
    }
    return {};
}

// Copies one remote file into copy.local, replacing its content. `local_flags` decides about a
// missing local file: O_CREAT makes it, 0 fails. Replies are used strictly in file order, so the
// local file position always matches the offset of the next piece.
core::Task<Status> download_copy(std::shared_ptr<SftpSession> session, std::shared_ptr<TransferProgress> progress,
                                 FileCopy copy, int local_flags, DownloadOptions options) {
    auto ot = session->open(copy.remote, sftp::kOpenRead, {});
    auto opened = co_await std::move(ot);
    if (!opened) co_return Error("Cannot open " + copy.remote + ": " + opened.error().chain());
    // From here each early co_return, and an abort of the coroutine, still closes the remote
    // handle through the guard.
    HandleGuard handle(session, std::move(*opened));
    Fd fd(::open(copy.local.c_str(), local_flags | O_WRONLY | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666));
    if (!fd.ok()) co_return os_error("Cannot create " + copy.local.string(), errno);

    const uint32_t chunk = session->read_chunk();
    // A piece is a whole number of reads (one when the server allows 256 KiB
    // less a little), so no short read trails each piece.
    const size_t piece_size = chunk >= kCopyBuffer ? kCopyBuffer : chunk * std::max<size_t>(1, kCopyBuffer / chunk);
    // The next piece's reads go out before this piece is written, so the server never waits on our disk.
    struct Piece {
        uint64_t offset;
        std::vector<SftpRequest> requests;
        std::vector<uint32_t> lengths;
    };
    // Sends the reads without waiting for their replies. Each length is kept beside its request,
    // since a reply can be recognised as short only against what was asked.
    auto send_piece = [&](uint64_t at_offset) {
        Piece p{at_offset, {}, {}};
        for (size_t at = 0; at < piece_size; at += chunk) {
            const auto len = static_cast<uint32_t>(std::min<size_t>(chunk, piece_size - at));
            p.requests.push_back(session->send_read(handle.get(), at_offset + at, len));
            p.lengths.push_back(len);
        }
        return p;
    };
    // kReadPiecesAhead pieces of reads stay asked for (64 reads of 64 KiB), so
    // the server's replies never wait on our asking.
    std::deque<Piece> pieces;
    // The first offset not asked for yet. It runs ahead of what has been written and is set back
    // after a short reply.
    uint64_t next_offset = 0;
    const auto ask_ahead = [&] {
        // The file's size is not consulted: reads past the end are simply answered with the end of
        // the file, so a wrong or unknown size does no harm here.
        while (pieces.size() < kReadPiecesAhead) {
            pieces.push_back(send_piece(next_offset));
            next_offset += piece_size;
        }
    };
    ask_ahead();
    uint64_t written = 0, flushed = 0;
    constexpr uint64_t kFlushEvery = 8 << 20;
    while (!pieces.empty()) {
        Piece piece = std::move(pieces.front());
        pieces.pop_front();
        // Refilling before the awaits below keeps kReadPiecesAhead further pieces asked for while
        // this one is still arriving.
        ask_ahead();
        size_t filled = 0;
        bool more = true;
        // The piece's data is written from the replies themselves.
        std::vector<SftpData> parts;
        // Awaiting in the order of asking keeps `parts` contiguous, whatever order the replies
        // arrive in.
        for (size_t i = 0; i < piece.requests.size(); ++i) {
            auto rt = SftpSession::read_reply_data(std::move(piece.requests[i]), piece.lengths[i]);
            auto got = co_await std::move(rt);
            if (!got) co_return Error("Reading " + copy.remote + " failed: " + got.error().chain());
            // The end of the file. Parts already gathered for this piece are still written below
            // before the loop stops.
            if (!*got) {
                more = false;
                break;
            }
            const size_t n = (*got)->size;
            filled += n;
            parts.push_back(std::move(**got));
            // A short reply leaves a gap: what was asked beyond it is asked again.
            if (n < piece.lengths[i]) {
                // Later pieces would land at the wrong place, so their requests are dropped. Say a
                // piece at offset 0 asked for 100 and 100 and got 100 and 40: `filled` is 140, and
                // asking starts again at 140.
                pieces.clear();
                break;
            }
        }
        if (filled > 0) {
            // When `take` returns true, the bytes are not written here. The file position must
            // still move past them, or the next piece would be written at this one's offset.
            if (options.take && options.take(piece.offset, parts)) {
                // Taken as it came: only the pieces after it are written, past a hole.
                if (::lseek(fd.get(), off_t(filled), SEEK_CUR) < 0)
                    co_return os_error("Writing " + copy.local.string() + " failed", errno);
            } else {
                if (!write_parts(fd.get(), parts))
                    co_return os_error("Writing " + copy.local.string() + " failed", errno);
                if (options.piece) options.piece(piece.offset, parts);
            }
            // Only now may the memory go back, as the write and the callbacks above work on the
            // replies' own bytes.
            for (auto& part : parts) session->give_back(std::move(part));
            written += filled;
            // Write-back starts every few MiB, so the closing sync finds little left.
            if (options.write_through && written - flushed >= kFlushEvery) {
                ::sync_file_range(fd.get(), off_t(flushed), off_t(written - flushed), SYNC_FILE_RANGE_WRITE);
                // Marks where the next range begins, so each write-back request covers only bytes
                // written since the one before.
                flushed = written;
            }
            progress->add(filled);
        }
        // An empty reply that is not the end of the file also stops the loop; otherwise the same
        // offset would be asked for again without end.
        if (!more || filled == 0) break;
        // The queue was refilled at the top of the round, so it is empty here only because a short
        // reply cleared it. Asking resumes right after the last byte received.
        if (pieces.empty()) {
            next_offset = piece.offset + filled;
            ask_ahead();
        }
    }
    // The copy is written through to disk before it counts as done; its result is
    // not looked at, but a close that reports a lost write fails the copy.
    if (options.write_through) ::fsync(fd.get());
    // Closed explicitly because the destructor could not report an error. A failure here leaves
    // the remote handle to the guard.
    if (!fd.close()) co_return os_error("Writing " + copy.local.string() + " failed", errno);
    // Taking the handle disarms the guard, so it is closed once. The answer is awaited but
    // ignored: all the data is already in the local file.
    auto ct = session->close(handle.take());
    (void)co_await std::move(ct);
    co_return Status{};
}

// The copy for names reserved beforehand. Without O_CREAT, a reserved file that was deleted
// meanwhile makes the copy fail instead of coming back.
core::Task<Status> download_reserved(std::shared_ptr<SftpSession> session, std::shared_ptr<TransferProgress> progress,
                                     FileCopy copy) {
    return download_copy(std::move(session), std::move(progress), std::move(copy), 0, {});
}

// Takes its arguments by value because the spawned coroutine outlives the expression that started
// it. The index travels with the status so that the receiver knows which handle to drop.
core::Task<void> run_copy(CopyFn fn, std::shared_ptr<SftpSession> session, std::shared_ptr<TransferProgress> progress,
                          FileCopy copy, size_t index, core::Sender<std::pair<size_t, Status>> tx) {
    auto t = fn(std::move(session), std::move(progress), std::move(copy));
    auto status = co_await std::move(t);
    tx.send(std::make_pair(index, std::move(status)));
}

// Walking the disk can block for long, so it runs through spawn_blocking and not on a coroutine
// worker. The lambda owns its paths, and exceptions become an Error there, so the caller has only
// a Result to check.
auto plan_in_pool(std::vector<fs::path> paths, std::string remote) {
    return core::spawn_blocking([paths = std::move(paths), remote = std::move(remote)]() -> Result<UploadPlan> {
        // The walk failing outright (not a file it cannot read) ends the upload with its text.
        try {
            return plan_upload(paths, remote);
        } catch (const std::exception& e) {
            return Error(std::string("Reading the files failed: ") + e.what());
        }
    });
}

}  // namespace

// Unlike a folder download, this picks no free name: an existing local file is truncated and
// overwritten, and a failed copy is not removed here.
core::Task<Status> download_one_file(std::shared_ptr<SftpSession> session, std::shared_ptr<TransferProgress> progress,
                                     FileCopy copy) {
    return download_copy(std::move(session), std::move(progress), std::move(copy), O_CREAT, {});
}

core::Task<Status> download_one_file(std::shared_ptr<SftpSession> session, std::shared_ptr<TransferProgress> progress,
                                     FileCopy copy, DownloadOptions options) {
    return download_copy(std::move(session), std::move(progress), std::move(copy), O_CREAT, std::move(options));
}

core::Task<Status> upload_one_file(std::shared_ptr<SftpSession> session, std::shared_ptr<TransferProgress> progress,
                                   FileCopy copy) {
    // The local file is opened first, so one that cannot be read fails before the remote file is
    // created or truncated.
    Fd fd(::open(copy.local.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd.ok()) co_return os_error("Cannot open " + copy.local.string(), errno);
    auto ot = session->open(copy.remote, sftp::kOpenWrite | sftp::kOpenCreate | sftp::kOpenTruncate, {});
    auto opened = co_await std::move(ot);
    if (!opened) co_return Error("Cannot create " + copy.remote + ": " + opened.error().chain());
    SftpUploadStream stream(session, std::move(*opened), copy.remote);
    // Progress follows what the stream reports as settled, not what was read from disk. The
    // callback holds its own reference to the shared progress.
    stream.on_settled([progress](uint64_t n) { progress->add(n); });
    std::string buffer(kCopyBuffer, '\0');
    for (;;) {
        const ssize_t n = read_full(fd.get(), buffer.data(), buffer.size());
        if (n < 0) co_return os_error("Reading " + copy.local.string() + " failed", errno);
        // Reached on the read after the last data, or on the first read for an empty file. The
        // upload's result is that of finish(), so it must be awaited before success is reported.
        if (n == 0) {
            auto ft = stream.finish();
            co_return co_await std::move(ft);
        }
        // Each write's bytes are copied into its request, so the buffer is read again at once.
        auto wt = stream.write(std::string_view(buffer.data(), size_t(n)));
        if (auto s = co_await std::move(wt); !s) co_return s;
    }
}

// Keeps up to kCopiesAtOnce copies running and starts another whenever one ends. Copies may finish
// in any order; the first failed status received becomes the result.
core::Task<Status> run_transfers(std::shared_ptr<SftpSession> session, std::shared_ptr<TransferProgress> progress,
                                 std::vector<FileCopy> copies, CopyFn copy) {
    auto channel = core::channel<std::pair<size_t, Status>>();
    auto rx = std::move(channel.second);
    const auto tx = std::move(channel.first);
    // Dropping this map (the first failure, or the caller's cancel) aborts the copies still running.
    std::map<size_t, core::JoinHandle<void>> running;
    size_t next = 0;
    for (;;) {
        while (running.size() < kCopiesAtOnce && next < copies.size()) {
            // The same index is the key in the map and part of the copy's message, which is how
            // the finished copy's handle is found again below.
            running.emplace(next, core::spawn(core::background_executor(),
                                              run_copy(copy, session, progress, std::move(copies[next]), next, tx)));
            ++next;
        }
        // Still empty after the refill means nothing runs and nothing waits, so all copies
        // succeeded. An empty list ends here at once.
        if (running.empty()) co_return Status{};
        auto ended = co_await rx.recv();
        if (!ended) co_return Error("Transfer task failed: the copy ended without an answer");
        // Frees a slot, which the next round fills.
        running.erase(ended->first);
        if (!ended->second) co_return std::move(ended->second);
    }
}

core::Task<Status> download_remote_dir(std::shared_ptr<SftpSession> session, std::vector<TransferJob> jobs,
                                       ProgressSender progress, std::shared_ptr<std::vector<fs::path>> targets) {
    // All names are checked before anything is created, so one unusable job stops the whole
    // download with the disk untouched.
    for (const auto& job : jobs) {
        if (!is_local_item_name(job.local.filename().string()))
            co_return Error("Cannot download " + job.remote + ": \"" + job.local.filename().string() +
                            "\" does not name one item in a folder");
    }
    // Lives until the coroutine ends, so the early returns below undo all that was created up to
    // then, for earlier jobs too.
    CreatedPaths created;
    std::vector<FileCopy> copies;
    for (const auto& job : jobs) {
        if (!job.is_dir) {
            auto st = session->stat(job.remote);
            auto attrs = co_await std::move(st);
            // A failed stat is not an error here: the size counts as 0 and the copy's own open
            // reports the problem. The size serves only the progress total.
            const uint64_t size = attrs ? attrs->size.value_or(0) : 0;
            // A fresh account has no Downloads folder yet.
            if (auto p = create_parents(job.local.parent_path(), created); !p) co_return std::move(p).error();
            auto target = reserve(job.local, false, created);
            if (!target) co_return std::move(target).error();
            // Records the name really used, such as "a (1).txt" when "a.txt" was taken. Entries
            // appear before any data arrives, so they count only if the download succeeds.
            if (targets) targets->push_back(*target);
            copies.push_back(FileCopy{*target, job.remote, size});
            continue;
        }
        if (auto p = create_parents(job.local.parent_path(), created); !p) co_return std::move(p).error();
        auto root = reserve(job.local, true, created);
        if (!root) co_return std::move(root).error();
        if (targets) targets->push_back(*root);
        // Folders still to be listed, each with its local counterpart that already exists. An
        // explicit stack keeps deep trees from nesting coroutines.
        std::vector<std::pair<std::string, fs::path>> stack{{job.remote, *root}};
        while (!stack.empty()) {
            auto [remote_dir, local_dir] = std::move(stack.back());
            stack.pop_back();
            auto lt = session->read_dir(remote_dir);
            auto names = co_await std::move(lt);
            if (!names) co_return Error("Cannot list " + remote_dir + ": " + names.error().chain());
            for (auto& n : *names) {
                // The name is about to be joined to a local path, where ".." or a slash would lead
                // out of `local_dir`. Such entries are skipped and do not fail the download.
                if (!is_plain_entry_name(n.name)) continue;
                // The mask leaves the file type bits: 0040755 gives 0040000, a folder, and 0100644
                // gives 0100000, a regular file. Symbolic links (0120000) are skipped, and an
                // entry without permissions is treated as a file.
                const uint32_t type = n.attrs.permissions.value_or(0) & 0170000;
                if (n.attrs.permissions && type == 0120000) continue;
                const std::string child_remote = join_remote_path(remote_dir, n.name);
                const fs::path child_local = local_dir / n.name;
                const bool is_dir = n.attrs.permissions && type == 0040000;
                // Inside our own new folder a name can be taken only by a repeated listing entry.
                if (is_dir) {
                    if (::mkdir(child_local.c_str(), 0777) != 0) {
                        // Skipping also keeps a repeated folder off the stack, so it is not listed
                        // twice.
                        if (errno == EEXIST) continue;
                        co_return os_error("Cannot create " + child_local.string(), errno);
                    }
                    created.add(child_local);
                    stack.emplace_back(child_remote, child_local);
                } else {
                    // Creates the empty file that download_reserved opens later; that copy does
                    // not create files itself.
                    int fd = ::open(child_local.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_NOFOLLOW | O_CLOEXEC, 0666);
                    if (fd < 0) {
                        if (errno == EEXIST) continue;
                        co_return os_error("Cannot create " + child_local.string(), errno);
                    }
                    ::close(fd);
                    created.add(child_local);
                    copies.push_back(FileCopy{child_local, child_remote, n.attrs.size.value_or(0)});
                }
            }
        }
    }
    uint64_t total = 0;
    for (const auto& c : copies) total += c.size;
    // Sent before any copy starts, so the receiver knows the total even when there is nothing to
    // copy.
    progress.send(std::make_pair(uint64_t(0), total));
    auto shared = std::make_shared<TransferProgress>(std::move(progress), total);
    auto rt = run_transfers(session, shared, std::move(copies), &download_reserved);
    auto status = co_await std::move(rt);
    // One failed copy is enough for all files and folders of this call to be removed, including
    // those already complete.
    if (status) created.keep();
    co_return status;
}

core::Task<Status> upload_local_paths(std::shared_ptr<SftpSession> session, std::vector<fs::path> paths,
                                      std::string remote_folder, ProgressSender progress) {
    auto pt = plan_in_pool(std::move(paths), remote_folder);
    auto plan = co_await std::move(pt);
    if (!plan) co_return std::move(plan).error();
    uint64_t total = 0;
    for (const auto& c : plan->files) total += c.size;
    progress.send(std::make_pair(uint64_t(0), total));
    // Folders are made one at a time in the plan's order, and all before the first file, since a
    // file's remote folder must exist when it is opened.
    for (const auto& folder : plan->folders) {
        auto mt = session->mkdir(folder, {});
        auto made = co_await std::move(mt);
        if (made) continue;
        // SFTP version 3 has no status of its own for "already exists", so a refused mkdir is
        // settled by looking: an existing folder is fine. Otherwise the mkdir's error is reported,
        // not the stat's.
        auto st = session->stat(folder);
        auto attrs = co_await std::move(st);
        if (attrs && attrs->permissions && (*attrs->permissions & 0170000) == 0040000) continue;
        co_return Error("Cannot create directory " + folder + ": " + made.error().chain());
    }
    auto shared = std::make_shared<TransferProgress>(std::move(progress), total);
    // A failure leaves the folders and files already made on the server in place; there is no
    // counterpart to CreatedPaths for uploads.
    auto rt = run_transfers(session, shared, std::move(plan->files), &upload_one_file);
    co_return co_await std::move(rt);
}

}  // namespace kelmo::ssh
