#include "ssh/sftp/sftp_write_batch.h"

#include <algorithm>

#include "ssh/sftp/sftp_protocol.h"

namespace kelmo::ssh {

namespace {

// Length, type, id, the handle's length, offset, the data's length.
constexpr size_t kHead = 4 + 1 + 4 + 4 + 8 + 4;

char* put_u32(char* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) *p++ = static_cast<char>(v >> (24 - 8 * i));
    return p;
}

}  // namespace

size_t sftp_write_batch_room(size_t bytes, size_t writes, size_t handle_length) {
    return bytes + writes * (kHead + handle_length);
}

SftpWriteBatch::SftpWriteBatch(std::string handle, uint64_t offset, std::string room)
    : handle_(std::move(handle)), first_(offset), next_(offset), packets_(std::move(room)) {}

char* SftpWriteBatch::add(size_t size) {
    const size_t head = kHead + handle_.size();
    if (packets_.size() < used_ + head + size) packets_.resize(used_ + head + size);
    char* p = packets_.data() + used_;
    p = put_u32(p, static_cast<uint32_t>(head - 4 + size));
    *p++ = static_cast<char>(sftp::kWrite);
    p = put_u32(p, 0);  // the id, filled in on the strand
    p = put_u32(p, static_cast<uint32_t>(handle_.size()));
    p = std::copy(handle_.begin(), handle_.end(), p);
    p = put_u32(p, static_cast<uint32_t>(next_ >> 32));
    p = put_u32(p, static_cast<uint32_t>(next_));
    p = put_u32(p, static_cast<uint32_t>(size));
    starts_.push_back(used_);
    sizes_.push_back(size);
    used_ += head + size;
    next_ += size;
    return p;
}

void SftpWriteBatch::shorten_last(size_t size) {
    if (sizes_.empty() || size >= sizes_.back()) return;
    const size_t cut = sizes_.back() - size;
    char* p = packets_.data() + starts_.back();
    const size_t head = kHead + handle_.size();
    put_u32(p, static_cast<uint32_t>(head - 4 + size));
    put_u32(p + head - 4, static_cast<uint32_t>(size));
    sizes_.back() = size;
    used_ -= cut;
    next_ -= cut;
}

std::string SftpWriteBatch::take_packets(std::vector<size_t>& starts) {
    packets_.resize(used_);
    starts = std::move(starts_);
    starts_.clear();
    used_ = 0;
    return std::move(packets_);
}

}  // namespace kelmo::ssh
