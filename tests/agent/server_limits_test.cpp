// What a connection may cost the desktop program: a flood of long request
// lines at the real socket under an address-space limit, connections past
// the cap, a handling that throws, and a client stream the handling does
// not take.
#include "agent/server.h"

#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <new>
#include <stdexcept>
#include <thread>
#include <vector>

#include "agent/line_reader.h"
#include "core/sleep.h"
#include "platform/agent_socket.h"
#include "platform/process.h"

// g++ and clang tell an AddressSanitizer build apart differently; its
// shadow memory takes more address space than any limit the test could set.
#if defined(__SANITIZE_ADDRESS__)
#define KELMO_LIMITS_UNDER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KELMO_LIMITS_UNDER_ASAN 1
#endif
#endif

namespace kelmo::agent {
namespace {

#ifdef KELMO_LIMITS_UNDER_ASAN
constexpr unsigned long long kChildAddressLimit = 0;  // none
#else
constexpr unsigned long long kChildAddressLimit = 4ull << 30;
#endif

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const std::string kStatus = R"({"v":1,"caller":{"id":"a","name":"b","pid":1},"op":"status"})";

class ExitSeven : public AgentRequestHandler {
public:
    core::Task<> handle(Request, AgentSession session) override {
        (void)session.send_frame(frame::Exit{7});
        co_return;
    }
};

class AgentServerLimits : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/kelmo-limits-XXXXXX";
        root_ = ::mkdtemp(tmpl);
        ::setenv("XDG_RUNTIME_DIR", root_.c_str(), 1);
        name_ = agent_pipe_name(root_ / "data");
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(root_, ec);
    }
    // Sends `line` on a new connection and gives the first answer line
    // (empty when none came).
    std::string ask(const std::string& line) const {
        auto fd = platform::connect_agent_socket(name_);
        if (!fd.ok()) return "connect: " + fd.error().chain();
        // The server may answer before it read the whole line.
        std::thread writer([&, raw = fd->get()] { (void)platform::write_all(raw, line); });
        LineReader reader(fd->get(), kMaxLineBytes);
        std::string got;
        if (reader.read_line(got) != LineReader::Status::Line) got.clear();
        ::shutdown(fd->get(), SHUT_RDWR);
        writer.join();
        return got;
    }
    fs::path root_;
    std::string name_;
};

// The served half of the flood test, run by the test below in a process of
// its own under an address-space limit: serves until its standard input ends.
TEST(AgentServerChild, ServesUntilItsInputEnds) {
    const char* name = std::getenv("KELMO_AGENT_CHILD_SERVE");
    const char* limit = std::getenv("KELMO_AGENT_CHILD_AS");
    if (!name || !limit) GTEST_SKIP() << "started by AgentServerLimits.AFloodOfLongLinesUnderAnAddressLimit";
    const rlim_t bytes = std::strtoull(limit, nullptr, 10);
    const rlimit as{bytes, bytes};
    if (bytes > 0) {
        ASSERT_EQ(::setrlimit(RLIMIT_AS, &as), 0);
    }
    auto server = start_agent_server(name, std::make_shared<ExitSeven>());
    ASSERT_TRUE(server.ok()) << server.error().chain();
    ASSERT_EQ(::write(1, "ready\n", 6), 6);
    char c;
    while (::read(0, &c, 1) > 0) {
    }
    std::_Exit(0);
}

// Twenty connections at once, each with a 31 MiB request line of tiny values
// (which tokenised whole cost 25 times its size): under a 4 GiB address
// limit (none under AddressSanitizer) every one is answered, a request after
// them is served, and the server's process is still there.
TEST_F(AgentServerLimits, AFloodOfLongLinesUnderAnAddressLimit) {
    platform::ProcessSpec spec;
    spec.argv = {fs::read_symlink("/proc/self/exe").string(), "--gtest_filter=AgentServerChild.ServesUntilItsInputEnds"};
    spec.env = {{"KELMO_AGENT_CHILD_SERVE", name_}, {"KELMO_AGENT_CHILD_AS", std::to_string(kChildAddressLimit)}};
    spec.pipe_stderr = false;
    auto child = platform::Child::spawn(spec);
    ASSERT_TRUE(child.ok()) << child.error().chain();
    // gtest's own lines come first.
    std::string ready;
    for (char c; ready.find("ready\n") == std::string::npos && ::read(child->stdout_fd(), &c, 1) == 1;) ready += c;
    ASSERT_NE(ready.find("ready\n"), std::string::npos) << ready;

    std::string line = kStatus.substr(0, kStatus.size() - 1) + R"(,"x":[0)";
    line.reserve(31u << 20);
    while (line.size() < (31u << 20) - 3) line += ",0";
    line += "]}\n";
    std::vector<std::string> answers(20);
    std::vector<std::thread> clients;
    for (auto& answer : answers) clients.emplace_back([&] { answer = ask(line); });
    for (auto& t : clients) t.join();
    for (const auto& answer : answers)
        EXPECT_EQ(answer.rfind(R"({"t":"error","code":"usage","message":"Kelmo didn't understand the request: )"
                               R"(more than 65536 values and keys at line 1 column )",
                               0),
                  0u)
            << answer.substr(0, 200);
    EXPECT_EQ(ask(kStatus + "\n"), "{\"t\":\"exit\",\"code\":7}\n");
    EXPECT_TRUE(child->running());
    EXPECT_FALSE(child->wait_for(0ms)) << "the server's process ended";
    child->close_stdin();
    auto status = child->wait_for(20s);
    ASSERT_TRUE(status);
    EXPECT_TRUE(status->success()) << status->code.value_or(-1) << " signal " << status->signal.value_or(0);
}

// Connections past the cap are told so at once and closed; once a served
// one has ended, the next is served again.
TEST_F(AgentServerLimits, ConnectionsPastTheCapAreRefused) {
    auto server = start_agent_server(name_, std::make_shared<ExitSeven>());
    ASSERT_TRUE(server.ok()) << server.error().chain();
    std::vector<platform::Fd> idle;
    for (int i = 0; i < kMaxAgentConnections; ++i) {
        auto fd = platform::connect_agent_socket(name_);
        ASSERT_TRUE(fd.ok()) << i;
        idle.push_back(std::move(*fd));
    }
    const std::string busy = R"({"t":"error","code":"unavailable","message":")" + std::string(kBusyMessage) + "\"}\n";
    EXPECT_EQ(ask(kStatus + "\n"), busy);
    EXPECT_EQ(ask(kStatus + "\n"), busy);
    idle.pop_back();  // that connection's end frees its place
    std::string answer;
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while ((answer = ask(kStatus + "\n")) == busy && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(10ms);
    EXPECT_EQ(answer, "{\"t\":\"exit\",\"code\":7}\n");
}

// A handling that throws fails its own request with the reason; the server
// goes on serving.
class Throwing : public AgentRequestHandler {
public:
    core::Task<> handle(Request request, AgentSession session) override {
        const auto& id = request.caller.id;
        if (id == "memory") throw std::bad_alloc();
        if (id == "logic") throw std::logic_error("no such state");
        (void)session.send_frame(frame::Exit{7});
        co_return;
    }
};

TEST_F(AgentServerLimits, AHandlingThatThrowsFailsItsRequestAlone) {
    auto server = start_agent_server(name_, std::make_shared<Throwing>());
    ASSERT_TRUE(server.ok()) << server.error().chain();
    const auto as = [](const std::string& id) {
        return R"({"v":1,"caller":{"id":")" + id + R"(","name":"b","pid":1},"op":"status"})" "\n";
    };
    EXPECT_EQ(ask(as("memory")),
              R"({"t":"error","code":"failed","message":"Kelmo ran out of memory for this request."})" "\n");
    EXPECT_EQ(ask(as("logic")),
              R"({"t":"error","code":"failed","message":"Kelmo could not finish the request: no such state"})" "\n");
    EXPECT_EQ(ask(as("fine")), "{\"t\":\"exit\",\"code\":7}\n");
}

// Takes no client frame until told to, then all of them.
class LateTaker : public AgentRequestHandler {
public:
    core::Task<> handle(Request, AgentSession session) override {
        while (!go.load()) co_await core::sleep_for(5ms);
        std::size_t bytes = 0;
        for (;;) {
            auto next = session.next_client_frame();
            auto f = co_await std::move(next);
            if (!f || std::holds_alternative<client_frame::Eof>(*f)) break;
            bytes += std::get<client_frame::Data>(*f).b64.size();
        }
        taken.set_value(bytes);
        (void)session.send_frame(frame::Exit{0});
    }
    std::atomic<bool> go{false};
    std::promise<std::size_t> taken;
};

// A client stream that the handling does not take yet waits in the socket:
// the client's writes stall near the room, and every frame still arrives.
TEST_F(AgentServerLimits, AClientStreamWaitsInTheSocketUntilTheHandlingTakesIt) {
    auto handler = std::make_shared<LateTaker>();
    auto taken = handler->taken.get_future();
    auto server = start_agent_server(name_, handler);
    ASSERT_TRUE(server.ok()) << server.error().chain();
    auto fd = platform::connect_agent_socket(name_);
    ASSERT_TRUE(fd.ok());
    const std::string frame = R"({"t":"data","b64":")" + std::string(256u << 10, 'A') + "\"}\n";
    constexpr int kFrames = 96;  // 24 MiB, six times the room
    std::atomic<std::size_t> written{0};
    std::thread writer([&, raw = fd->get()] {
        if (!platform::write_all(raw, kStatus + "\n")) return;
        for (int i = 0; i < kFrames; ++i) {
            if (!platform::write_all(raw, frame)) return;
            written += frame.size();
        }
        (void)platform::write_all(raw, "{\"t\":\"eof\"}\n");
    });
    std::size_t last = ~std::size_t(0);
    for (int i = 0; i < 200 && written.load() != last; ++i) {
        last = written.load();
        std::this_thread::sleep_for(50ms);
    }
    EXPECT_LE(written.load(), kClientRoom + (4u << 20));
    handler->go = true;
    writer.join();
    ASSERT_EQ(taken.wait_for(20s), std::future_status::ready);
    EXPECT_EQ(taken.get(), std::size_t(kFrames) * (256u << 10));
    LineReader reader(fd->get(), kMaxLineBytes);
    std::string line;
    ASSERT_EQ(reader.read_line(line), LineReader::Status::Line);
    EXPECT_EQ(line, "{\"t\":\"exit\",\"code\":0}\n");
}

}  // namespace
}  // namespace kelmo::agent
