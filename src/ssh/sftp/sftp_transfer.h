#pragma once
// Copies of whole files and folder trees over an open SFTP session: the file
// list and its total first, then at most four copies at once, progress as
// (done, total) pairs, the first failure ends the transfer. A download
// reserves each local target by creating it exclusively and removes what it
// created when it fails or is dropped.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/channel.h"
#include "core/result.h"
#include "core/task.h"
#include "ssh/sftp/upload_plan.h"

namespace kelmo::ssh {

class SftpSession;

using ProgressSender = core::Sender<std::pair<uint64_t, uint64_t>>;

struct TransferJob {
    std::string remote;
    std::filesystem::path local;
    bool is_dir = false;
};

struct TransferProgress {
    TransferProgress(ProgressSender s, uint64_t t) : sender(std::move(s)), total(t) {}
    ProgressSender sender;
    std::atomic<uint64_t> done{0};
    const uint64_t total;
    void add(uint64_t n);
};

inline constexpr size_t kCopyBuffer = 256 * 1024;
inline constexpr size_t kCopiesAtOnce = 4;
// Pieces of one file's writes in flight at once (2 MiB).
inline constexpr size_t kPiecesAhead = 8;
// Pieces of one file's reads in flight at once (4 MiB): a download's replies
// come back whole before the next piece is asked for, so it keeps more out.
inline constexpr size_t kReadPiecesAhead = 16;

using CopyFn = core::Task<Status> (*)(std::shared_ptr<SftpSession>, std::shared_ptr<TransferProgress>, FileCopy);

struct SftpData;

// What one file's download does besides writing its copy. `write_through`
// starts write-back as it goes and syncs the copy at the end (a download the
// user keeps); a staged copy that is only read back and removed skips both.
// `take`, when set, is handed each piece's bytes in file order before they
// are written: it may take the parts, and says so (taken parts go back
// through SftpSession::give_back); a piece it took is not written, and the
// copy has a hole there. `piece`, when set, is handed each piece that was
// written, right after it was (what it leaves goes back to the session).
struct DownloadOptions {
    bool write_through = true;
    std::function<bool(uint64_t offset, std::vector<SftpData>& parts)> take;
    std::function<void(uint64_t offset, std::vector<SftpData>& parts)> piece;
};

core::Task<Status> download_one_file(std::shared_ptr<SftpSession> session, std::shared_ptr<TransferProgress> progress,
                                     FileCopy copy);
core::Task<Status> download_one_file(std::shared_ptr<SftpSession> session, std::shared_ptr<TransferProgress> progress,
                                     FileCopy copy, DownloadOptions options);
core::Task<Status> upload_one_file(std::shared_ptr<SftpSession> session, std::shared_ptr<TransferProgress> progress,
                                   FileCopy copy);
core::Task<Status> run_transfers(std::shared_ptr<SftpSession> session, std::shared_ptr<TransferProgress> progress,
                                 std::vector<FileCopy> copies, CopyFn copy);

// `created`, when given, receives each job's local path as it was created (the next free numbered name
// when the planned one was taken meanwhile), in job order.
core::Task<Status> download_remote_dir(std::shared_ptr<SftpSession> session, std::vector<TransferJob> jobs,
                                       ProgressSender progress,
                                       std::shared_ptr<std::vector<std::filesystem::path>> created = {});
core::Task<Status> upload_local_paths(std::shared_ptr<SftpSession> session, std::vector<std::filesystem::path> paths,
                                      std::string remote_folder, ProgressSender progress);

// A name found inside a remote folder that a folder download copies: not
// empty, ".", "..", and without "/", "\" or ":" (others are skipped).
bool is_plain_entry_name(std::string_view name);
// A name this system's files may have, one item inside a folder: what the
// user picked to download keeps it, "\" and ":" included (not empty, ".",
// "..", and without "/" or a NUL).
bool is_local_item_name(std::string_view name);
// "{stem} ({n}){ext}" for n = 1, 2, ...: the n-th alternative of a taken name.
std::filesystem::path numbered_name(const std::filesystem::path& path, int n);

}  // namespace kelmo::ssh
