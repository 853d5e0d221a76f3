#pragma once
// One remote file written from bytes as they come: each run of bytes goes out
// at once as writes within the server's limits, and only once more than
// kPiecesAhead buffers' worth of writes wait for their replies does a write
// wait, until half of them are answered, as OpenSSH's sftp keeps its writes
// in flight. Failures read "Writing {name} failed: …" and "Finishing {name}
// failed: …", where the name is the one the caller gives. A stream dropped
// before `finish` closes its handle without waiting.
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.h"
#include "core/task.h"
#include "ssh/sftp/sftp_session.h"

namespace kelmo::ssh {

class SftpUploadStream {
public:
    // Over a handle opened for writing; `name` is what the failures call the file.
    SftpUploadStream(std::shared_ptr<SftpSession> session, SftpHandle handle, std::string name);
    ~SftpUploadStream();
    SftpUploadStream(const SftpUploadStream&) = delete;
    SftpUploadStream& operator=(const SftpUploadStream&) = delete;

    // Sends the bytes' writes (the bytes must stay until the task has ended).
    core::Task<Status> write(std::string_view bytes);
    // The most bytes one write of a batch holds, a whole number of `granule`
    // bytes (0 when the server takes fewer than that at once).
    size_t batch_write_size(size_t granule) const { return chunk_ / granule * granule; }
    // A batch for the next `bytes` bytes (at most), in writes of at most
    // `write_size` bytes; the caller fills it and sends it with `write`
    // before any other write.
    SftpWriteBatch start_batch(size_t bytes, size_t write_size) const;
    // Sends the batch's writes, as `write` sends the bytes' writes.
    core::Task<Status> write(SftpWriteBatch batch);
    // Waits for every write's reply, then closes the file.
    core::Task<Status> finish();
    const SftpHandle& handle() const { return *handle_; }
    uint64_t written() const { return offset_; }
    // Called with each write's size once the server has taken it.
    void on_settled(std::function<void(uint64_t)> fn) { settled_ = std::move(fn); }

private:
    core::Task<Status> settle(size_t keep);

    struct Pending {
        SftpRequest request;
        uint64_t bytes;
    };
    std::shared_ptr<SftpSession> session_;
    std::optional<SftpHandle> handle_;
    std::string name_;
    uint32_t chunk_;
    size_t max_pending_;
    uint64_t offset_ = 0;
    std::deque<Pending> pending_;
    std::function<void(uint64_t)> settled_;
};

}  // namespace kelmo::ssh
