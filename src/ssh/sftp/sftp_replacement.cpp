#include "ssh/sftp/sftp_replacement.h"

#include <random>

#include "ssh/sftp/sftp_session.h"

namespace kelmo::ssh {

namespace {

constexpr uint32_t kTypeBits = 0170000, kRegular = 0100000, kLink = 0120000;

std::string random_suffix() {
    std::random_device rd;
    std::uniform_int_distribution<unsigned> digit(0, 15);
    std::string out;
    for (int i = 0; i < 12; ++i) out += "0123456789abcdef"[digit(rd)];
    return out;
}

}  // namespace

SftpReplacement::SftpReplacement(std::shared_ptr<SftpSession> session, std::string path, std::string target,
                                 std::string temporary, SftpHandle handle)
    : session_(std::move(session)), path_(std::move(path)), target_(std::move(target)), temporary_(std::move(temporary)),
      stream_(std::make_unique<SftpUploadStream>(session_, std::move(handle), path_)) {}

SftpReplacement::~SftpReplacement() {
    if (settled_) return;
    stream_.reset();  // its handle is closed first
    session_->remove_soon(temporary_);
}

core::Task<std::unique_ptr<SftpReplacement>> SftpReplacement::begin(std::shared_ptr<SftpSession> session,
                                                                    std::string path) {
    if (!session->extensions().posix_rename) co_return nullptr;
    std::string target = path;
    auto lt = session->lstat(path);
    auto found = co_await std::move(lt);
    std::optional<sftp::Attrs> old;
    if (found && (found->permissions.value_or(0) & kTypeBits) == kLink) {
        // The file the link leads to is replaced; a link that leads nowhere is written through in place.
        auto rt = session->realpath(path);
        auto real = co_await std::move(rt);
        if (!real) co_return nullptr;
        target = *real;
        auto st = session->stat(target);
        auto followed = co_await std::move(st);
        if (!followed) co_return nullptr;
        old = *followed;
    } else if (found) {
        old = *found;
    } else if (!is_no_such_file(found.error())) {
        co_return nullptr;
    }
    if (old && (!old->permissions || (*old->permissions & kTypeBits) != kRegular)) co_return nullptr;
    // A file its owner may not write is not replaced behind its mode: written
    // in place, the host decides as it would for any write.
    if (old && (*old->permissions & 0200) == 0) co_return nullptr;
    const size_t slash = target.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
    if (name.empty() || name == "." || name == "..") co_return nullptr;
    const std::string temporary = folder + "." + name + ".kelmo-part-" + random_suffix();

    sftp::Attrs attrs;
    if (old) attrs.permissions = *old->permissions & 07777;
    auto ot = session->open(temporary, sftp::kOpenWrite | sftp::kOpenCreate | sftp::kOpenExclusive, attrs);
    auto opened = co_await std::move(ot);
    if (!opened) co_return nullptr;
    std::unique_ptr<SftpReplacement> out(new SftpReplacement(session, path, target, temporary, std::move(*opened)));
    if (old) {
        // The server's umask trims what the open asked for; and a file of another owner stays that owner's.
        auto mt = session->fsetstat(out->stream_->handle(), attrs);
        const Status moded = co_await std::move(mt);
        auto ft = session->fstat(out->stream_->handle());
        auto made = co_await std::move(ft);
        if (!moded || !made || made->uid != old->uid || made->gid != old->gid) {
            auto at = out->abandon();
            co_await std::move(at);
            co_return nullptr;
        }
    }
    co_return out;
}

core::Task<Status> SftpReplacement::write(std::string_view bytes) {
    auto wt = stream_->write(bytes);
    co_return co_await std::move(wt);
}

core::Task<Status> SftpReplacement::write(SftpWriteBatch batch) {
    auto wt = stream_->write(std::move(batch));
    co_return co_await std::move(wt);
}

core::Task<Status> SftpReplacement::commit() {
    auto ft = stream_->finish();
    Status finished = co_await std::move(ft);
    if (finished) {
        auto rt = session_->posix_rename(temporary_, target_);
        const Status renamed = co_await std::move(rt);
        if (renamed) {
            settled_ = true;
            co_return Status{};
        }
        finished = Error("Finishing " + path_ + " failed: " + renamed.error().chain());
    }
    auto at = abandon();
    co_await std::move(at);
    co_return finished;
}

core::Task<> SftpReplacement::abandon() {
    if (settled_) co_return;
    settled_ = true;
    stream_.reset();  // closes its handle, if still open, before the file goes
    auto rt = session_->remove(temporary_);
    const Status removed = co_await std::move(rt);
    if (removed || !is_channel_closed(removed.error())) co_return;
    // The host's SFTP program went away under the writes: a fresh session over
    // the same connection still takes the new file away.
    auto ot = open_sftp_session(session_->connection());
    auto fresh = co_await std::move(ot);
    if (!fresh) co_return;
    auto again = (*fresh)->remove(temporary_);
    (void)co_await std::move(again);
}

}  // namespace kelmo::ssh
