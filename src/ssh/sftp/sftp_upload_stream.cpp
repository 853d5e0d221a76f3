#include "ssh/sftp/sftp_upload_stream.h"

#include "ssh/sftp/sftp_transfer.h"

namespace kelmo::ssh {

SftpUploadStream::SftpUploadStream(std::shared_ptr<SftpSession> session, SftpHandle handle, std::string name)
    : session_(std::move(session)), handle_(std::move(handle)), name_(std::move(name)) {
    chunk_ = session_->write_chunk(handle_->id.size());
    max_pending_ = kPiecesAhead * ((kCopyBuffer + chunk_ - 1) / chunk_);
}

SftpUploadStream::~SftpUploadStream() {
    if (handle_) session_->close_soon(std::move(*handle_));
}

core::Task<Status> SftpUploadStream::settle(size_t keep) {
    // Past the limit the writes are let down to half of it: replies that came
    // meanwhile are taken without a wait, so the stream waits once for several.
    if (keep != 0 && pending_.size() > keep) keep /= 2;
    while (pending_.size() > keep) {
        Pending p = std::move(pending_.front());
        pending_.pop_front();
        auto st = SftpSession::status_reply(std::move(p.request));
        auto written = co_await std::move(st);
        if (!written) co_return Error("Writing " + name_ + " failed: " + written.error().chain());
        if (settled_) settled_(p.bytes);
    }
    co_return Status{};
}

core::Task<Status> SftpUploadStream::write(std::string_view bytes) {
    // Each write's bytes are copied into its request here, before anything waits.
    for (size_t at = 0; at < bytes.size(); at += chunk_) {
        const size_t len = std::min<size_t>(chunk_, bytes.size() - at);
        pending_.push_back({session_->send_write(*handle_, offset_ + at, bytes.substr(at, len)), len});
    }
    offset_ += bytes.size();
    auto st = settle(max_pending_);
    co_return co_await std::move(st);
}

SftpWriteBatch SftpUploadStream::start_batch(size_t bytes, size_t write_size) const {
    const size_t writes = write_size == 0 ? 1 : (bytes + write_size - 1) / write_size;
    return session_->start_writes(*handle_, offset_, bytes, writes);
}

core::Task<Status> SftpUploadStream::write(SftpWriteBatch batch) {
    const std::vector<size_t> sizes = batch.sizes();
    const uint64_t bytes = batch.bytes();
    if (batch.writes() == 0) co_return Status{};
    auto requests = session_->send_writes(std::move(batch));
    for (size_t i = 0; i < requests.size(); ++i) pending_.push_back({std::move(requests[i]), sizes[i]});
    offset_ += bytes;
    auto st = settle(max_pending_);
    co_return co_await std::move(st);
}

core::Task<Status> SftpUploadStream::finish() {
    auto st = settle(0);
    if (auto s = co_await std::move(st); !s) co_return s;
    auto ct = session_->close(std::move(*handle_));
    handle_.reset();
    auto closed = co_await std::move(ct);
    if (!closed) co_return Error("Finishing " + name_ + " failed: " + closed.error().chain());
    co_return Status{};
}

}  // namespace kelmo::ssh
