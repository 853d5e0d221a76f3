#include "agent/line_reader.h"

#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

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


// Lines that begin with a head are read straight into the room they are
// given (bytes to overwrite, of any size, or the last line's own memory):
// each comes out whole without its head, and what a read took past the line
// feed is the next line's.
TEST(LineReader, LinesAfterAHeadFillTheirRoomAndLeaveTheNextLineWhole) {
    const std::string head = R"({"t":"data","b64":")";
    const auto text = [](std::size_t n, char seed) {
        std::string s(n, seed);
        for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>('A' + (i * 7 + std::size_t(seed)) % 26);
        return s;
    };
    const std::vector<std::string> texts = {text(350'000, 'a'), text(350'000, 'b'), text(200, 'c'),
                                            text(600'000, 'd'), text(0, 'e'),       text(350'000, 'f')};
    std::string stream;
    for (const auto& t : texts) stream += head + t + "\"}\n";
    stream += "{\"t\":\"eof\"}\n" + head + "cut";
    constexpr std::size_t kOwn = std::size_t(-1);
    for (const std::size_t room : {std::size_t(0), std::size_t(10), std::size_t(2'000'000), kOwn}) {
        SCOPED_TRACE(room);
        Peer peer(stream);
        LineReader reader(peer.fds[0], 1 << 20);
        std::string line;
        for (const auto& t : texts) {
            ASSERT_TRUE(reader.next_starts_with(head));
            if (room != kOwn) line.assign(room, 'Z');
            ASSERT_EQ(reader.read_line_after(head, line), LineReader::Status::Line);
            EXPECT_TRUE(line == t + "\"}\n") << t.size() << " bytes: " << line.substr(0, 20) << " ("
                                              << line.size() << ")";
        }
        EXPECT_FALSE(reader.next_starts_with(head));
        ASSERT_EQ(reader.read_line(line), LineReader::Status::Line);
        EXPECT_EQ(line, "{\"t\":\"eof\"}\n");
        ASSERT_TRUE(reader.next_starts_with(head));
        ASSERT_EQ(reader.read_line_after(head, line), LineReader::Status::Line);
        EXPECT_EQ(line, "cut");
        EXPECT_EQ(reader.read_line(line), LineReader::Status::End);
    }
    // The cap counts the head: a line past it is refused, however its room was.
    Peer flood(head + std::string(2'000, 'x') + "\n");
    LineReader capped(flood.fds[0], 1'000);
    ASSERT_TRUE(capped.next_starts_with(head));
    std::string line(5'000, 'Z');
    EXPECT_EQ(capped.read_line_after(head, line), LineReader::Status::TooLong);
}

}  // namespace
}  // namespace kelmo::agent
