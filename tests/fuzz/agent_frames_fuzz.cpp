// The console program's frame reader: the desktop program's stream read
// line by line from a socket under a small line cap (the first byte sets
// it), each line decoded with the result's data read and skipped; a line
// read whole is read when its data is skipped too, as the same frame but for
// the data.
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "agent/line_reader.h"
#include "agent/proto.h"

namespace {

void check_line(std::string_view line) {
    using kelmo::agent::ResultData;
    auto read = kelmo::agent::decode_frame(line, ResultData::Read);
    auto skipped = kelmo::agent::decode_frame(line, ResultData::Skip);
    if (read.ok() && !skipped.ok()) __builtin_trap();
    if (read) {
        (void)kelmo::agent::encode_frame(*read);
        if (read->index() != skipped->index()) __builtin_trap();
        const auto* a = std::get_if<kelmo::agent::frame::Result>(&*read);
        const auto* b = std::get_if<kelmo::agent::frame::Result>(&*skipped);
        if (a && b && a->text != b->text) __builtin_trap();
    }
    if (auto client = kelmo::agent::read_client_frame(line)) (void)kelmo::agent::encode_client_frame_line(*client);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::size_t cap = 16 + std::size_t(data[0]) * 64;
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0) return 0;
    // The socket's buffer holds the whole input (at most scripts/fuzz's
    // -max_len): written at once, then the end; a longer one is cut there.
    for (std::size_t at = 1; at < size;) {
        const ssize_t n = ::send(fds[1], data + at, size - at, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n <= 0) break;
        at += static_cast<std::size_t>(n);
    }
    ::close(fds[1]);
    auto reader = std::make_unique<kelmo::agent::LineReader>(fds[0], cap);
    std::string line;
    for (;;) {
        const auto status = reader->read_line(line);
        if (status != kelmo::agent::LineReader::Status::Line) break;
        if (line.size() > cap) __builtin_trap();
        check_line(line);
    }
    ::close(fds[0]);
    return 0;
}
