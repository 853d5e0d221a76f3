#include "agent/server.h"

#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <future>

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
            if (!f) break;
            got.push_back(*f);
        }
        auto gone = session.wait_client_gone();
        co_await std::move(gone);
        const bool sent_after = session.send_frame(frame::Exit{0});
        done.set_value({std::move(got), sent_after});
    }
    std::promise<std::pair<std::vector<ClientFrame>, bool>> done;
};

TEST(AgentServer, ClientStreamThenClientGone) {
    char tmpl[] = "/tmp/kelmo-server-XXXXXX";
    const fs::path root = ::mkdtemp(tmpl);
    ::setenv("XDG_RUNTIME_DIR", root.c_str(), 1);
    const auto name = agent_pipe_name(root / "data");
    auto handler = std::make_shared<StreamHandler>();
    auto result = handler->done.get_future();
    {
        auto server = start_agent_server(name, handler);
        ASSERT_TRUE(server.ok()) << server.error().chain();
        auto fd = platform::connect_agent_socket(name);
        ASSERT_TRUE(fd.ok());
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
    std::error_code ec;
    fs::remove_all(root, ec);
}

}  // namespace
}  // namespace kelmo::agent
