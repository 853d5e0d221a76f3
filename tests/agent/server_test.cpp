/*
 * Runs a real agent server on a Unix socket and talks to it as a client would, one JSON line at a
 * time. Each test points XDG_RUNTIME_DIR at a fresh directory, asks for the socket name, starts a
 * server with a handler, connects, writes a request line and reads the answers. Two of the
 * handlers pass their findings to the test thread through a promise, so the test can wait for the
 * coroutine's end. The cases cover a client that half-closes, the size limit of a request line,
 * and a sender held back by a slow or departed reader.
 */
#include "agent/server.h"

#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include "agent/line_reader.h"
#include "platform/agent_socket.h"

namespace kelmo::agent {
namespace {

namespace fs = std::filesystem;

// Collects the client stream, then waits for the client to go away.
class StreamHandler : public AgentRequestHandler {
public:
    core::Task<> handle(Request, AgentSession session) override {
        std::vector<ClientFrame> got;
        for (;;) {
            auto next = session.next_client_frame();
            auto f = co_await std::move(next);
            // An empty optional ends the stream. The eof line is a frame of its own and is
            // collected first, so two data lines and one eof give three entries.
            if (!f) break;
            got.push_back(*f);
        }
        auto gone = session.wait_client_gone();
        co_await std::move(gone);
        // Tried once the client counts as gone. The test has shut down only its write side, so the
        // other direction must still carry this frame.
        const bool sent_after = session.send_frame(frame::Exit{0});
        done.set_value({std::move(got), sent_after});
    }
    // Set once, as the coroutine ends. A second request to the same handler would make set_value
    // throw, so one handler serves one request.
    std::promise<std::pair<std::vector<ClientFrame>, bool>> done;
};

TEST(AgentServer, ClientStreamThenClientGone) {
    char tmpl[] = "/tmp/kelmo-server-XXXXXX";
    const fs::path root = ::mkdtemp(tmpl);
    ::setenv("XDG_RUNTIME_DIR", root.c_str(), 1);
    const auto name = agent_pipe_name(root / "data");
    auto handler = std::make_shared<StreamHandler>();
    // Taken before the server starts, since the handler may fulfil the promise from another thread
    // as soon as a request arrives.
    auto result = handler->done.get_future();
    {
        auto server = start_agent_server(name, handler);
        ASSERT_TRUE(server.ok()) << server.error().chain();
        auto fd = platform::connect_agent_socket(name);
        ASSERT_TRUE(fd.ok());
        // The request announces two bytes, and the two data lines bring them: aA== and aQ== are
        // base64 for "h" and "i".
        const std::string lines = R"({"v":1,"caller":{"id":"a","name":"b","pid":1},"op":"ssh_put","host":"h","remote_path":"/p","size":2})"
                                  "\n{\"t\":\"data\",\"b64\":\"aA==\"}\n{\"t\":\"data\",\"b64\":\"aQ==\"}\n{\"t\":\"eof\"}\n";
        ASSERT_TRUE(platform::write_all(fd->get(), lines));
        ::shutdown(fd->get(), SHUT_WR);
        auto [frames, sent_after] = result.get();
        ASSERT_EQ(frames.size(), 3u);
        EXPECT_EQ(std::get<client_frame::Data>(frames[0]).b64, "aA==");
        EXPECT_EQ(std::get<client_frame::Data>(frames[1]).b64, "aQ==");
        EXPECT_TRUE(std::holds_alternative<client_frame::Eof>(frames[2]));
        // The write side is still open, so the exit frame still arrives.
        EXPECT_TRUE(sent_after);
        LineReader reader(fd->get(), kMaxLineBytes);
        std::string line;
        ASSERT_EQ(reader.read_line(line), LineReader::Status::Line);
        EXPECT_EQ(line, "{\"t\":\"exit\",\"code\":0}\n");
        EXPECT_EQ(reader.read_line(line), LineReader::Status::End);
    }
    // The error_code overload keeps a failed cleanup from throwing out of the test.
    std::error_code ec;
    fs::remove_all(root, ec);
}


// Answers every request with an exit code of 7.
class ExitHandler : public AgentRequestHandler {
public:
    core::Task<> handle(Request, AgentSession session) override {
        (void)session.send_frame(frame::Exit{7});
        // Makes the body a coroutine although it awaits nothing; without it the function would
        // have to return a Task itself.
        co_return;
    }
};

// A request line of the cap, line feed included, is served; one byte more is
// refused with the one usage answer and the connection ends.
TEST(AgentServer, RequestLineCap) {
    char tmpl[] = "/tmp/kelmo-server-XXXXXX";
    const fs::path root = ::mkdtemp(tmpl);
    ::setenv("XDG_RUNTIME_DIR", root.c_str(), 1);
    const auto name = agent_pipe_name(root / "data");
    {
        auto server = start_agent_server(name, std::make_shared<ExitHandler>());
        ASSERT_TRUE(server.ok()) << server.error().chain();
        const std::string head = R"({"v":1,"caller":{"id":"a","name":"b","pid":1},"op":"status"})";
        const std::vector<std::pair<std::size_t, std::string>> cases = {
            {33'554'432, "{\"t\":\"exit\",\"code\":7}\n"},
            {33'554'433, "{\"t\":\"error\",\"code\":\"usage\",\"message\":\"The request is too large.\"}\n"},
        };
        for (const auto& [size, answer] : cases) {
            auto fd = platform::connect_agent_socket(name);
            ASSERT_TRUE(fd.ok());
            // Blanks between the JSON and its line feed change only the length: head, size - head
            // - 1 blanks and the line feed add up to exactly `size` bytes.
            std::string line = head + std::string(size - head.size() - 1, ' ') + "\n";
            ASSERT_EQ(line.size(), size);
            // The server stops reading an over-long line, so the write may fail.
            std::thread writer([&, raw = fd->get()] { (void)platform::write_all(raw, line); });
            // The line is far larger than a socket's buffers, so the other thread writes it while
            // this one is free to take the answer whenever it comes.
            LineReader reader(fd->get(), kMaxLineBytes);
            std::string got;
            EXPECT_EQ(reader.read_line(got), LineReader::Status::Line) << size;
            EXPECT_EQ(got, answer) << size;
            // Then nothing more: the end, or a reset where the server left bytes unread.
            EXPECT_NE(reader.read_line(got), LineReader::Status::Line) << size;
            // Joined before `fd` and `line` go, as the thread uses both. The fatal assertions of
            // the loop all stand before the thread is made, so none can leave it joinable.
            writer.join();
        }
    }
    std::error_code ec;
    fs::remove_all(root, ec);
}

// Sends `count` output frames of `size` payload bytes as fast as room allows,
// noting how far ahead of the writer it ever got.
class FloodHandler : public AgentRequestHandler {
public:
    FloodHandler(int count, std::size_t size) : count_(count), size_(size) {}
    core::Task<> handle(Request, AgentSession session) override {
        int sent = 0;
        for (; sent < count_; ++sent) {
            // Frames are filled with A to Z in turn, starting again with A at the 27th, so the
            // reader can check their order by content.
            std::string b64(size_, static_cast<char>('A' + sent % 26));
            auto sending = session.send_frame_when_room(frame::Out{1, std::move(b64)});
            if (!co_await std::move(sending)) break;
            // Stored after the send was accepted, so the polling test never sees a count ahead of
            // the frames handed over.
            progress.store(sent + 1);
        }
        done.set_value(sent);
    }
    std::atomic<int> progress{0};
    std::promise<int> done;

private:
    int count_;
    std::size_t size_;
};

class AgentServerFlood : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/kelmo-server-XXXXXX";
        root_ = ::mkdtemp(tmpl);
        ::setenv("XDG_RUNTIME_DIR", root_.c_str(), 1);
        name_ = agent_pipe_name(root_ / "data");
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(root_, ec);
    }
    static void request(int fd) {
        const std::string line = R"({"v":1,"caller":{"id":"a","name":"b","pid":1},"op":"status"})" "\n";
        ASSERT_TRUE(platform::write_all(fd, line));
    }
    fs::path root_;
    std::string name_;
};

TEST_F(AgentServerFlood, ASlowReaderHoldsTheSenderBackAndGetsEveryFrameInOrder) {
    constexpr int kFrames = 64;
    constexpr std::size_t kSize = 256 * 1024;  // 16 MiB in all, four times the room
    auto handler = std::make_shared<FloodHandler>(kFrames, kSize);
    auto result = handler->done.get_future();
    auto server = start_agent_server(name_, handler);
    ASSERT_TRUE(server.ok()) << server.error().chain();
    auto fd = platform::connect_agent_socket(name_);
    ASSERT_TRUE(fd.ok());
    request(fd->get());
    // Reading nothing, the sender stalls once the room and the socket's buffers are full.
    int last = -1;
    // Ends when two looks 50 ms apart give the same count, or after 100 looks, about 5 s. Starting
    // `last` at -1 makes the first pass sleep even while progress is 0.
    for (int i = 0; i < 100 && handler->progress.load() != last; ++i) {
        last = handler->progress.load();
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    const int stalled_at = handler->progress.load();
    EXPECT_LT(stalled_at, kFrames);
    // Beyond the room, eight frames (2 MiB) are granted for what the socket's buffers took. With
    // room for 16 frames that allows 24 of the 64.
    EXPECT_LE(static_cast<std::uint64_t>(stalled_at) * kSize, kFrameRoom + 8 * kSize);

    LineReader reader(fd->get(), kMaxLineBytes);
    std::string line;
    for (int i = 0; i < kFrames; ++i) {
        ASSERT_EQ(reader.read_line(line), LineReader::Status::Line) << i;
        const std::string expected = std::string(1, static_cast<char>('A' + i % 26));
        ASSERT_NE(line.find("\"b64\":\"" + expected + expected), std::string::npos) << i;
    }
    EXPECT_EQ(result.get(), kFrames);
    ASSERT_EQ(reader.read_line(line), LineReader::Status::Line);
    // FloodHandler sends no exit frame itself, yet one with code 0 closes the stream after its
    // last output.
    EXPECT_EQ(line, "{\"t\":\"exit\",\"code\":0}\n");
}

// 1000 frames of 256 KiB are 250 MiB, far more than the room, so the sender must be waiting when
// the client closes and must stop short of its count.
TEST_F(AgentServerFlood, AWaitingSenderLearnsThatTheReaderLeft) {
    auto handler = std::make_shared<FloodHandler>(1000, 256 * 1024);
    auto result = handler->done.get_future();
    auto server = start_agent_server(name_, handler);
    ASSERT_TRUE(server.ok()) << server.error().chain();
    {
        auto fd = platform::connect_agent_socket(name_);
        ASSERT_TRUE(fd.ok());
        request(fd->get());
        while (handler->progress.load() < 4) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }  // closed without reading
    // A bounded wait: a sender that never wakes fails here instead of blocking in get().
    ASSERT_EQ(result.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    EXPECT_LT(result.get(), 1000);
}

}  // namespace
}  // namespace kelmo::agent
