#pragma once
// An SFTP version 3 session over one "sftp" channel of an SSH connection.
// Shared by its holders; many requests may be in flight at once from any
// thread, each bounded by 30 seconds ("Timeout"). Failures read as the
// server's status text and message ("No such file: ..."), "I/O: ...",
// "Timeout", "Limit exceeded: ..." or "Unexpected packet".
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/result.h"
#include "core/oneshot.h"
#include "core/task.h"
#include "ssh/connection.h"
#include "ssh/records.h"
#include "ssh/sftp/sftp_protocol.h"
#include "ssh/sftp/sftp_write_batch.h"

namespace kelmo::ssh {

namespace detail {
class SftpEngine;
class BodyShelf;
struct SftpReply {
    uint8_t type = 0;
    std::string body;  // after the request id
};
}  // namespace detail

// A request already sent whose reply is awaited later, so that several of one
// copy are in flight at once.
struct SftpRequest {
    core::OneshotReceiver<Result<detail::SftpReply>> reply;
};

// A read's data inside the reply that brought it.
struct SftpData {
    std::string reply;
    size_t offset = 0, size = 0;
    std::string_view bytes() const { return std::string_view(reply).substr(offset, size); }
};

struct SftpName {
    std::string name;
    std::string longname;
    sftp::Attrs attrs;
};

// Each switch is on only when the server listed the extension with the expected version text.
struct SftpExtensions {
    bool hardlink = false;      // "hardlink@openssh.com" "1"
    bool posix_rename = false;  // "posix-rename@openssh.com" "1"
    bool fsync = false;         // "fsync@openssh.com" "1"
    bool statvfs = false;       // "statvfs@openssh.com" "2"
    bool expand_path = false;   // "expand-path@openssh.com" "1"
    bool limits = false;        // "limits@openssh.com" "1"
};

// The server's limits; 0 is "no limit".
struct SftpLimits {
    uint64_t max_packet = 0, max_read = 0, max_write = 0, max_handles = 0;
};

struct SftpHandle {
    std::string id;
};

class SftpSession {
public:
    SftpSession(std::shared_ptr<detail::SftpEngine> engine, std::shared_ptr<SshConnection> connection);
    ~SftpSession();
    SftpSession(const SftpSession&) = delete;
    SftpSession& operator=(const SftpSession&) = delete;

    const std::shared_ptr<SshConnection>& connection() const { return connection_; }
    const SftpExtensions& extensions() const { return extensions_; }
    const SftpLimits& limits() const { return limits_; }
    // Bytes asked for by one READ, sent by one WRITE: within the server's limits.
    uint32_t read_chunk() const;
    uint32_t write_chunk(size_t handle_length) const;
    size_t open_handles() const { return open_handles_.load(); }
    // Where the session's engine runs. A task that hands it a stream of
    // writes runs best there: each hand-over and each reply then resumes on
    // the worker already running, with no other worker woken for it.
    core::Executor& engine_executor() const;

    core::Task<Result<std::string>> realpath(std::string path);
    core::Task<Result<sftp::Attrs>> stat(std::string path);
    core::Task<Result<sftp::Attrs>> lstat(std::string path);
    core::Task<Result<sftp::Attrs>> fstat(SftpHandle handle);
    core::Task<Result<SftpHandle>> open(std::string path, uint32_t flags, sftp::Attrs attrs);
    core::Task<Result<SftpHandle>> opendir(std::string path);
    // Nothing at the end of the folder.
    core::Task<Result<std::optional<std::vector<SftpName>>>> readdir(SftpHandle handle);
    core::Task<Status> close(SftpHandle handle);
    // Closes without waiting for the answer (for clean-up paths).
    void close_soon(SftpHandle handle);
    // Removes a file without waiting for the answer (for clean-up paths), after what was asked before.
    void remove_soon(std::string path);
    // Nothing at the end of the file; a reply may be shorter than asked.
    core::Task<Result<std::optional<std::string>>> read(SftpHandle handle, uint64_t offset, uint32_t length);
    core::Task<Status> write(SftpHandle handle, uint64_t offset, std::string data);
    core::Task<Status> mkdir(std::string path, sftp::Attrs attrs);
    core::Task<Status> rmdir(std::string path);
    core::Task<Status> remove(std::string path);
    core::Task<Status> rename(std::string from, std::string to);
    // "posix-rename@openssh.com": replaces an existing target.
    core::Task<Status> posix_rename(std::string from, std::string to);
    core::Task<Status> setstat(std::string path, sftp::Attrs attrs);
    core::Task<Status> fsetstat(SftpHandle handle, sftp::Attrs attrs);
    core::Task<Result<std::string>> readlink(std::string path);
    // The whole folder (open, read to the end, close), without "." and "..".
    core::Task<Result<std::vector<SftpName>>> read_dir(std::string path);

    SftpRequest send_read(const SftpHandle& handle, uint64_t offset, uint32_t length);
    SftpRequest send_write(const SftpHandle& handle, uint64_t offset, std::string_view data);
    // A batch of writes to `handle` from `offset`, with room for `bytes` bytes in `writes` writes.
    SftpWriteBatch start_writes(const SftpHandle& handle, uint64_t offset, size_t bytes, size_t writes);
    // The batch's writes, one request each in order, sent together.
    std::vector<SftpRequest> send_writes(SftpWriteBatch batch);
    static core::Task<Result<std::optional<std::string>>> read_reply(SftpRequest request, uint32_t length);
    // As read_reply, the data left where it arrived.
    static core::Task<Result<std::optional<SftpData>>> read_reply_data(SftpRequest request, uint32_t length);
    // Hands a reply's memory back once its bytes were used, for the next replies to fill.
    void give_back(SftpData data);
    static core::Task<Status> status_reply(SftpRequest request);

    // For the session's start: the version exchange and the limits request.
    core::Task<Status> start();

private:
    core::Task<Result<detail::SftpReply>> call(uint8_t type, std::string payload);
    core::Task<Status> call_status(uint8_t type, std::string payload);
    core::Task<Result<sftp::Attrs>> call_attrs(uint8_t type, std::string payload);
    core::Task<Result<SftpHandle>> call_handle(uint8_t type, std::string payload);

    std::shared_ptr<detail::SftpEngine> engine_;
    std::shared_ptr<detail::BodyShelf> shelf_;
    std::shared_ptr<SshConnection> connection_;
    SftpExtensions extensions_;
    SftpLimits limits_;
    std::atomic<size_t> open_handles_{0};
};

using SftpPair = std::pair<std::shared_ptr<SftpSession>, std::shared_ptr<SshConnection>>;

// Opens an SFTP session over an established connection (a terminal tab's, say).
core::Task<Result<std::shared_ptr<SftpSession>>> open_sftp_session(std::shared_ptr<SshConnection> connection);

// A fresh connection without anybody to ask (unknown host keys are refused,
// no keepalives), then an SFTP session over it.
core::Task<Result<SftpPair>> connect_sftp(HostSpec spec, ConnectLimits limits = {});

// Whether an SFTP failure is the server's "No such file".
bool is_no_such_file(const Error& e);
// Whether an SFTP request failed because the server ended the session's
// channel (its SFTP program went away): the connection may still be up.
bool is_channel_closed(const Error& e);

}  // namespace kelmo::ssh
