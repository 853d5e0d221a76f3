#include "agent/line_reader.h"

#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "platform/agent_socket.h"

namespace kelmo::agent {
namespace {

// A socket pair whose far end is written by a thread and then closed.
struct Peer {
    int fds[2]{-1, -1};
    std::thread writer;
    explicit Peer(std::string bytes) {
        EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
        writer = std::thread([fd = fds[1], bytes = std::move(bytes)] {
            (void)platform::write_all(fd, bytes);
            ::close(fd);
        });
    }
    ~Peer() {
        writer.join();
        ::close(fds[0]);
    }
};

TEST(LineReader, LinesCapAndEnd) {
    Peer peer("one\n" + std::string(40, 'x') + "\ntail");
    LineReader reader(peer.fds[0], 16);
    std::string line;
    ASSERT_EQ(reader.read_line(line), LineReader::Status::Line);
    EXPECT_EQ(line, "one\n");
    EXPECT_TRUE(reader.next_starts_with("xxxx"));
    EXPECT_EQ(reader.read_line(line), LineReader::Status::TooLong);
}

// A line of several buffers comes out in pieces that add up to it, without its
// line feed; the next line is whole again.
TEST(LineReader, ALongLineInPiecesThenALine) {
    std::string big;
    for (int i = 0; big.size() < 700'000; ++i) big += std::to_string(i) + ",";
    Peer peer("{\"r\":" + big + "}\n{\"t\":\"exit\"}\n");
    LineReader reader(peer.fds[0], 1 << 20);
    EXPECT_TRUE(reader.next_starts_with("{\"r\":"));
    EXPECT_FALSE(reader.next_starts_with("{\"t\""));
    std::string joined;
    std::string_view piece;
    bool last = false;
    int pieces = 0;
    while (!last) {
        ASSERT_EQ(reader.read_piece(piece, last), LineReader::Status::Line);
        joined.append(piece);
        ++pieces;
    }
    EXPECT_GT(pieces, 2);
    EXPECT_EQ(joined, "{\"r\":" + big + "}");
    EXPECT_TRUE(reader.next_starts_with("{\"t\""));
    std::string line;
    ASSERT_EQ(reader.read_line(line), LineReader::Status::Line);
    EXPECT_EQ(line, "{\"t\":\"exit\"}\n");
    EXPECT_EQ(reader.read_line(line), LineReader::Status::End);
}

}  // namespace
}  // namespace kelmo::agent
