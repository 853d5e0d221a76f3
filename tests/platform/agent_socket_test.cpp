#include "platform/agent_socket.h"

#include <fcntl.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <optional>
#include <string>
#include <thread>

#include "platform/full_backlog.h"
#include "platform/os_error.h"

namespace kelmo::platform {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Runs fn on a thread of its own; nothing when it has not returned within the limit
// (a connect that blocks would never return).
template <class F>
auto within(std::chrono::seconds limit, F fn) -> std::optional<decltype(fn())> {
    auto task = std::make_shared<std::packaged_task<decltype(fn())()>>(std::move(fn));
    auto result = task->get_future();
    std::thread([task] { (*task)(); }).detach();
    if (result.wait_for(limit) != std::future_status::ready) return std::nullopt;
    return result.get();
}

class AgentSocketConnect : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/kelmo-agent-socket-XXXXXX";
        root_ = ::mkdtemp(tmpl);
        if (const char* old = std::getenv("XDG_RUNTIME_DIR")) old_runtime_ = old;
        ::setenv("XDG_RUNTIME_DIR", root_.c_str(), 1);
    }
    void TearDown() override {
        if (old_runtime_) ::setenv("XDG_RUNTIME_DIR", old_runtime_->c_str(), 1);
        else ::unsetenv("XDG_RUNTIME_DIR");
        std::error_code ec;
        fs::remove_all(root_, ec);
    }
    fs::path root_;
    std::optional<std::string> old_runtime_;
};

TEST_F(AgentSocketConnect, FullBacklogIsTriedAgainThenGivesUpWithTheSystemsText) {
    auto path = agent_socket_path("kelmo-test-busy");
    ASSERT_TRUE(path.ok()) << path.error().chain();
    test::FullBacklog busy(path->string());
    ASSERT_TRUE(busy.ok());

    // One attempt answers at once.
    auto once = within(30s, [&] { return connect_unix_once(*path).error; });
    ASSERT_TRUE(once.has_value()) << "a connect to a full listen queue waited";
    EXPECT_EQ(*once, EAGAIN);

    // The whole connect: 51 attempts with 20 ms between them, then the busy answer.
    const auto started = std::chrono::steady_clock::now();
    auto whole = within(30s, [] { return connect_agent_socket("kelmo-test-busy"); });
    ASSERT_TRUE(whole.has_value()) << "the connect never gave up";
    ASSERT_FALSE(whole->ok());
    EXPECT_EQ(whole->error().message(), os_error_text(EAGAIN));
    EXPECT_GE(std::chrono::steady_clock::now() - started, (kAgentSocketTries - 1) * kAgentSocketSpacing);
}

TEST_F(AgentSocketConnect, OtherFailuresComeBackAtOnce) {
    auto missing = connect_unix_once(root_ / "nobody-here");
    EXPECT_EQ(missing.error, ENOENT);
    EXPECT_FALSE(missing.fd);
    auto too_long = connect_unix_once(root_ / std::string(200, 'x'));
    EXPECT_EQ(too_long.error, ENAMETOOLONG);

    // A listener that accepts: the descriptor comes back in blocking mode.
    auto path = agent_socket_path("kelmo-test-open");
    ASSERT_TRUE(path.ok());
    auto listener = AgentListener::bind("kelmo-test-open");
    ASSERT_TRUE(listener.ok()) << listener.error().chain();
    auto fd = connect_agent_socket("kelmo-test-open");
    ASSERT_TRUE(fd.ok()) << fd.error().chain();
    EXPECT_EQ(::fcntl(fd->get(), F_GETFL) & O_NONBLOCK, 0);
}

}  // namespace
}  // namespace kelmo::platform
