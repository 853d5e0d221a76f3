#pragma once
// A remote file replaced whole from bytes as they come: they are written to
// a new file beside it (".{name}.kelmo-part-{random}", given the old file's
// permissions), and one rename puts it in the file's place once every byte is
// in. Until then the file is as it was, and a replacement that does not get
// that far removes its new file. A link is followed: the file it leads to is
// replaced, the link stays.
#include <memory>
#include <string>
#include <string_view>

#include "core/result.h"
#include "core/task.h"
#include "ssh/sftp/sftp_upload_stream.h"

namespace kelmo::ssh {

class SftpSession;

class SftpReplacement {
public:
    // None when the file cannot be replaced that way, and the caller writes
    // it in place instead: the server has no "posix-rename@openssh.com", the
    // path names no plain file (a folder, say), a file its owner may not
    // write, or no file name, the folder takes no new file, or the file
    // belongs to another owner or group than a new one would.
    static core::Task<std::unique_ptr<SftpReplacement>> begin(std::shared_ptr<SftpSession> session, std::string path);
    // Removes the new file unless it was committed or abandoned (without waiting).
    ~SftpReplacement();
    SftpReplacement(const SftpReplacement&) = delete;
    SftpReplacement& operator=(const SftpReplacement&) = delete;

    // As SftpUploadStream::write; failures name the path as given.
    core::Task<Status> write(std::string_view bytes);
    core::Task<Status> write(SftpWriteBatch batch);
    // As SftpUploadStream's.
    size_t batch_write_size(size_t granule) const { return stream_->batch_write_size(granule); }
    SftpWriteBatch start_batch(size_t bytes, size_t write_size) const { return stream_->start_batch(bytes, write_size); }
    // Every write answered, the new file closed and renamed over the old one;
    // on failure ("Writing {path} failed: …", "Finishing {path} failed: …")
    // the new file is removed.
    core::Task<Status> commit();
    // Closes and removes the new file (over a fresh session of the same
    // connection when the host's SFTP program went away).
    core::Task<> abandon();
    const std::string& temporary_path() const { return temporary_; }

private:
    SftpReplacement(std::shared_ptr<SftpSession> session, std::string path, std::string target, std::string temporary,
                    SftpHandle handle);

    std::shared_ptr<SftpSession> session_;
    std::string path_, target_, temporary_;
    std::unique_ptr<SftpUploadStream> stream_;
    bool settled_ = false;
};

}  // namespace kelmo::ssh
