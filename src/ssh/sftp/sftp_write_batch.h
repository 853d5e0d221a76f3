#pragma once
// Writes of one run of a file's bytes built in one buffer that goes to the
// channel as it stands: the caller puts each write's bytes in place (decodes
// them there, say), so they are not copied into a packet of their own, and
// the whole run crosses to the connection's strand once.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace kelmo::ssh {

class SftpWriteBatch {
public:
    // Writes to `handle` from `offset` on, in `room` (any string: it is resized
    // and overwritten).
    SftpWriteBatch(std::string handle, uint64_t offset, std::string room);

    // The room for the next write's `size` bytes, to be filled before the next
    // call (a later write may move the buffer).
    char* add(size_t size);
    // The last write holds only its first `size` bytes.
    void shorten_last(size_t size);

    size_t writes() const { return sizes_.size(); }
    const std::vector<size_t>& sizes() const { return sizes_; }
    uint64_t bytes() const { return next_ - first_; }
    uint64_t first_offset() const { return first_; }

    // The requests, their ids still to be filled in, each from its start.
    std::string take_packets(std::vector<size_t>& starts);

private:
    std::string handle_;
    uint64_t first_, next_;
    std::string packets_;
    size_t used_ = 0;
    std::vector<size_t> starts_, sizes_;
};

// Bytes a batch of `writes` writes of `bytes` bytes in all takes for `handle_length`.
size_t sftp_write_batch_room(size_t bytes, size_t writes, size_t handle_length);

}  // namespace kelmo::ssh
