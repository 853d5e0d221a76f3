/*
 * Checks that immediate reads and waiting reads on one loopback TCP connection take bytes from the
 * same stream in order. A helper listens on a free port and hands back both ends of a connection,
 * with accept running in the background while the calling thread connects. The test writes at one
 * end and reads at the other until the stream ends, then uses a second pair to read after a local
 * close.
 */
#include "kube/forward/detail/loopback_tcp.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <variant>

#include "core/task.h"

namespace kelmo::kube::detail {
namespace {

struct Connected {
    std::shared_ptr<TcpListener> listener;
    std::shared_ptr<TcpConn> near, far;
};

Connected connected() {
    auto bound = TcpListener::bind("127.0.0.1", 0);
    EXPECT_TRUE(std::holds_alternative<std::shared_ptr<TcpListener>>(bound));
    Connected c;
    c.listener = std::get<std::shared_ptr<TcpListener>>(bound);
    auto accepting = core::spawn(core::background_executor(), c.listener->accept(4096));
    auto far = core::block_on(tcp_connect("127.0.0.1", c.listener->port(), 4096));
    auto near = accepting.wait();
    EXPECT_TRUE(far.ok() && near && near->ok());
    c.near = **near;
    c.far = *far;
    return c;
}

// Bytes the socket already holds, waiting for none: 0 until some came.
std::size_t read_now_within(TcpConn& conn, char* into, std::size_t size) {
    // Polls for 2 s or a little more. A 0 from read_now can mean no data yet or an ended stream,
    // so it can't end the wait early.
    for (int i = 0; i < 2000; ++i) {
        if (const std::size_t n = conn.read_now(into, size)) return n;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return 0;
}

// Reads at hand and reads that wait share one stream, in order; a filling
// read keeps its buffer's size; the end and a closed connection read as 0.
TEST(LoopbackTcp, ReadsAtHandAndFillingReadsShareTheStream) {
    auto c = connected();
    char buf[64];
    EXPECT_EQ(c.near->read_now(buf, sizeof buf), 0u) << "nothing was sent yet";

    ASSERT_TRUE(core::block_on(c.far->write_all(std::string("hello"))).ok());
    ASSERT_EQ(read_now_within(*c.near, buf, 3), 3u);
    EXPECT_EQ(std::string(buf, 3), "hel");
    // The read starts at offset 4 of the 16-byte buffer, so "lo", left over after "hel", lands in
    // places 4 and 5; n counts only the new bytes.
    auto filled = core::block_on(c.near->read_filling(std::string(16, '#'), 4));
    ASSERT_TRUE(filled.ok()) << filled.error().chain();
    EXPECT_EQ(filled->n, 2u);
    EXPECT_EQ(filled->buf, "####lo##########") << "the buffer keeps its size and what lay past the read";

    c.far->shutdown_send();
    auto ended = core::block_on(c.near->read_filling(std::string(16, '#'), 0));
    ASSERT_TRUE(ended.ok());
    EXPECT_EQ(ended->n, 0u);
    EXPECT_EQ(ended->buf.size(), 16u);
    EXPECT_EQ(c.near->read_now(buf, sizeof buf), 0u) << "the end of the stream";

    auto d = connected();
    ASSERT_TRUE(core::block_on(d.far->write_all(std::string("late"))).ok());
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // The close takes effect on the connection's strand, so for a moment a read may still return
    // "late"; the loop reads until it gets 0.
    d.near->close();
    for (int i = 0; i < 200; ++i) {
        if (d.near->read_now(buf, sizeof buf) != 0) continue;  // raced the close on the strand
        break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(d.near->read_now(buf, sizeof buf), 0u) << "a closed connection reads nothing";
}

}  // namespace
}  // namespace kelmo::kube::detail
