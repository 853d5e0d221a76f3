// What a connection may cost the desktop program: a flood of long request
// lines at the real socket under an address-space limit, connections past
// the cap, a handling that throws, and a client stream the handling does
// not take.
#include "agent/server.h"

#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <array>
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
#include "agent/refused_connections.h"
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

// Answers exit 7; for a request whose manifest needs a long line it first
// holds the request a while and counts how many such are handled at once.
class CountsLongRequests : public AgentRequestHandler {
public:
    core::Task<> handle(Request request, AgentSession session) override {
        const auto* apply = std::get_if<op::KubeApply>(&request.op);
        if (apply && apply->manifest.size() > kSmallRequestLine) {
            const int now = ++at_once_;
            for (int seen = most_.load(); now > seen && !most_.compare_exchange_weak(seen, now);) {
            }
            // Longer than reading the next two lines takes: a turn given back
            // before the handling would let a third one in meanwhile.
            std::this_thread::sleep_for(300ms);
            --at_once_;
        }
        (void)session.send_frame(frame::Exit{7});
        co_return;
    }
    int most() const { return most_.load(); }

private:
    std::atomic<int> at_once_{0}, most_{0};
};

// A request line of about `bytes`: a status padded with tiny values, or a
// kube apply whose manifest is the line.
std::string long_line(bool values, std::size_t bytes) {
    std::string line = kStatus.substr(0, kStatus.size() - 1);
    line.reserve(bytes);
    if (values) {
        line += R"(,"x":[0)";
        while (line.size() < bytes - 3) line += ",0";
        return line + "]}\n";
    }
    line = R"({"v":1,"caller":{"id":"a","name":"b","pid":1},"op":"kube_apply","dry_run":false,"manifest":")";
    line.append(bytes - line.size() - 3, 'm');
    return line + "\"}\n";
}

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
    // (empty when none came); `wrote_all` says whether the whole line went out.
    std::string ask(const std::string& line, bool* wrote_all = nullptr) const {
        auto fd = platform::connect_agent_socket(name_);
        if (!fd.ok()) return "connect: " + fd.error().chain();
        // The server may answer before it read the whole line.
        bool wrote = false;
        std::thread writer([&, raw = fd->get()] { wrote = platform::write_all(raw, line); });
        LineReader reader(fd->get(), kMaxLineBytes);
        std::string got;
        if (reader.read_line(got) != LineReader::Status::Line) got.clear();
        // The writer finishes before the end: the server reads out what it does not take.
        if (wrote_all) writer.join();
        ::shutdown(fd->get(), SHUT_RDWR);
        if (writer.joinable()) writer.join();
        if (wrote_all) *wrote_all = wrote;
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
    if (!name || !limit) GTEST_SKIP() << "started by AgentServerLimits.FloodsOfLongLinesUnderAnAddressLimit";
    const rlim_t bytes = std::strtoull(limit, nullptr, 10);
    const rlimit as{bytes, bytes};
    if (bytes > 0) {
        ASSERT_EQ(::setrlimit(RLIMIT_AS, &as), 0);
    }
    auto handler = std::make_shared<CountsLongRequests>();
    auto server = start_agent_server(name, handler);
    ASSERT_TRUE(server.ok()) << server.error().chain();
    ASSERT_EQ(::write(1, "ready\n", 6), 6);
    char c;
    while (::read(0, &c, 1) > 0) {
    }
    const std::string most = "most " + std::to_string(handler->most()) + "\n";
    ASSERT_EQ(::write(1, most.data(), most.size()), static_cast<ssize_t>(most.size()));
    std::_Exit(0);
}

// Floods of long request lines at once under a 4 GiB address limit (none
// under AddressSanitizer): 31 MiB lines of tiny values (which tokenised whole
// cost 25 times their size) are each refused; 2 MiB lines of one payload
// are each served, and no more than two of them are ever held at once (each
// handling keeps its payload). A request after them is served, and the
// server's process is still there.
TEST_F(AgentServerLimits, FloodsOfLongLinesUnderAnAddressLimit) {
    platform::ProcessSpec spec;
    spec.argv = {fs::read_symlink("/proc/self/exe").string(), "--gtest_filter=AgentServerChild.ServesUntilItsInputEnds"};
    spec.env = {{"KELMO_AGENT_CHILD_SERVE", name_}, {"KELMO_AGENT_CHILD_AS", std::to_string(kChildAddressLimit)}};
    spec.pipe_stderr = false;
    auto child = platform::Child::spawn(spec);
    ASSERT_TRUE(child.ok()) << child.error().chain();
    // gtest's own lines come first.
    std::string out;
    const auto read_until = [&](const std::string& mark) {
        for (char c; out.find(mark) == std::string::npos && ::read(child->stdout_fd(), &c, 1) == 1;) out += c;
        return out.find(mark) != std::string::npos;
    };
    ASSERT_TRUE(read_until("ready\n")) << out;

    const std::string refused = R"({"t":"error","code":"usage","message":"Kelmo didn't understand the request: )"
                                R"(more than 65536 values and keys at line 1 column )";
    const std::string served = "{\"t\":\"exit\",\"code\":7}\n";
    const struct {
        const char* what;
        bool values;
        std::size_t bytes;
        int connections;
    } floods[] = {{"tiny values", true, 31u << 20, 20}, {"a payload each", false, 2u << 20, 12}};
    for (const auto& flood : floods) {
        SCOPED_TRACE(flood.what);
        const std::string line = long_line(flood.values, flood.bytes);
        std::vector<std::string> answers(flood.connections);
        std::vector<std::thread> clients;
        for (auto& answer : answers) clients.emplace_back([&] { answer = ask(line); });
        for (auto& t : clients) t.join();
        for (const auto& answer : answers) {
            if (flood.values) {
                EXPECT_EQ(answer.rfind(refused, 0), 0u) << answer.substr(0, 200);
            } else {
                EXPECT_EQ(answer, served) << answer.substr(0, 200);
            }
        }
    }
    EXPECT_EQ(ask(kStatus + "\n"), served);
    EXPECT_TRUE(child->running());
    EXPECT_FALSE(child->wait_for(0ms)) << "the server's process ended";
    child->close_stdin();
    // The most long requests it held at once, then the end of its output.
    for (char c; ::read(child->stdout_fd(), &c, 1) == 1;) out += c;
    const auto most = out.find("most ");
    ASSERT_NE(most, std::string::npos) << out;
    const int held = std::atoi(out.c_str() + most + 5);
    EXPECT_GE(held, 1);
    EXPECT_LE(held, kLargeRequestTurns);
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

// Connections that send no request line, or stop halfway through one, are
// closed without an answer once the request line's time is up, so a full
// house of them keeps the console out for that long only.
TEST_F(AgentServerLimits, IdleConnectionsDoNotLockAgentsOut) {
    const std::string served = "{\"t\":\"exit\",\"code\":7}\n";
    for (const std::string& sent : {std::string(), kStatus.substr(0, 20)}) {
        SCOPED_TRACE(sent.empty() ? "nothing sent" : "half a line sent");
        // A server of its own: the request served in the round before may still hold its place a moment.
        auto server = start_agent_server(name_, std::make_shared<ExitSeven>());
        ASSERT_TRUE(server.ok()) << server.error().chain();
        std::vector<platform::Fd> idle;
        for (int i = 0; i < kMaxAgentConnections; ++i) {
            auto fd = platform::connect_agent_socket(name_);
            ASSERT_TRUE(fd.ok()) << i;
            ASSERT_TRUE(platform::write_all(fd->get(), sent));
            idle.push_back(std::move(*fd));
        }
        const auto started = std::chrono::steady_clock::now();
        for (auto& fd : idle) {
            LineReader reader(fd.get(), kMaxLineBytes);
            std::string got;
            EXPECT_EQ(reader.read_line(got), LineReader::Status::End) << "answered: " << got;
        }
        EXPECT_GE(std::chrono::steady_clock::now() - started, kRequestLineWait - 1s) << "closed before its time";
        std::string answer;
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while ((answer = ask(kStatus + "\n")) != served && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(10ms);
        EXPECT_EQ(answer, served) << "the idle connections' places were not given back";
    }
}

// A client past the cap that is still sending when the answer comes (a long
// request line, client frames after it) finishes its writes and reads the
// busy answer instead of a broken pipe.
TEST_F(AgentServerLimits, AClientPastTheCapStillSendingReadsTheBusyAnswer) {
    auto server = start_agent_server(name_, std::make_shared<ExitSeven>());
    ASSERT_TRUE(server.ok()) << server.error().chain();
    std::vector<platform::Fd> idle;
    for (int i = 0; i < kMaxAgentConnections; ++i) {
        auto fd = platform::connect_agent_socket(name_);
        ASSERT_TRUE(fd.ok()) << i;
        idle.push_back(std::move(*fd));
    }
    const std::string busy = R"({"t":"error","code":"unavailable","message":")" + std::string(kBusyMessage) + "\"}\n";
    std::string frames = kStatus + "\n";
    for (int i = 0; i < 64; ++i) frames += R"({"t":"data","b64":")" + std::string(65536, 'A') + "\"}\n";
    const struct {
        const char* what;
        std::string sent;
    } cases[] = {{"a long request line", long_line(false, 4u << 20)}, {"client frames after the request", frames}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto fd = platform::connect_agent_socket(name_);
        ASSERT_TRUE(fd.ok());
        bool wrote = false;
        // Written whole before the answer is read, as a console sends its request first.
        std::thread writer([&, raw = fd->get()] { wrote = platform::write_all(raw, c.sent); });
        writer.join();
        EXPECT_TRUE(wrote) << "the write met a closed connection";
        LineReader reader(fd->get(), kMaxLineBytes);
        std::string got;
        EXPECT_EQ(reader.read_line(got), LineReader::Status::Line);
        EXPECT_EQ(got, busy);
        EXPECT_EQ(reader.read_line(got), LineReader::Status::End) << "then the end, in order";
    }
}

// Whether the server closed `fd` (after what it wrote) within `bound`.
bool closed_within(int fd, std::chrono::milliseconds bound) {
    const auto until = std::chrono::steady_clock::now() + bound;
    std::array<char, 4096> buf;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
        if (::recv(fd, buf.data(), buf.size(), MSG_DONTWAIT) == 0) return true;
    }
}

// A client answered before it was served (a request not understood, the
// server busy) that then neither sends nor closes is closed well before the
// read-out's patience, so that a full house of them frees its places soon.
TEST_F(AgentServerLimits, AQuietClientAnsweredEarlyIsClosedSoon) {
    auto server = start_agent_server(name_, std::make_shared<ExitSeven>());
    ASSERT_TRUE(server.ok()) << server.error().chain();
    const auto soon = RefusedConnections::kPatience / 2;
    const std::string served = "{\"t\":\"exit\",\"code\":7}\n";
    for (const char* line : {"not a request\n", "{\"v\":2}\n"}) {
        SCOPED_TRACE(line);
        std::vector<platform::Fd> answered;
        for (int i = 0; i < kMaxAgentConnections; ++i) {
            auto fd = platform::connect_agent_socket(name_);
            ASSERT_TRUE(fd.ok()) << i;
            ASSERT_TRUE(platform::write_all(fd->get(), line));
            answered.push_back(std::move(*fd));
        }
        for (auto& fd : answered) {
            LineReader reader(fd.get(), kMaxLineBytes);
            std::string got;
            ASSERT_EQ(reader.read_line(got), LineReader::Status::Line);
            // The served request of the round before may still hold its place a moment.
            const bool early = got.find("\"code\":\"usage\"") != std::string::npos ||
                               got.find("\"code\":\"unavailable\"") != std::string::npos;
            EXPECT_TRUE(early) << got;
            EXPECT_TRUE(closed_within(fd.get(), soon)) << "a quiet client kept its place";
        }
        std::string answer;
        const auto deadline = std::chrono::steady_clock::now() + soon;
        while ((answer = ask(kStatus + "\n")) != served && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(10ms);
        EXPECT_EQ(answer, served) << "the places were not given back";
    }

    // Past the cap: told so, then closed although it never closes. Every place is held by a quiet client
    // first: one told busy because a place of the rounds before was still held a moment is replaced, until
    // all are served (a served one hears nothing yet).
    std::vector<platform::Fd> idle;
    for (int i = 0; i < kMaxAgentConnections; ++i) {
        auto fd = platform::connect_agent_socket(name_);
        ASSERT_TRUE(fd.ok()) << i;
        idle.push_back(std::move(*fd));
    }
    for (bool all_served = false; !all_served;) {
        all_served = true;
        for (auto& fd : idle) {
            pollfd p{fd.get(), POLLIN, 0};
            if (::poll(&p, 1, 20) <= 0) continue;
            auto again = platform::connect_agent_socket(name_);
            ASSERT_TRUE(again.ok());
            fd = std::move(*again);
            all_served = false;
        }
    }
    auto late = platform::connect_agent_socket(name_);
    ASSERT_TRUE(late.ok());
    LineReader reader(late->get(), kMaxLineBytes);
    std::string got;
    ASSERT_EQ(reader.read_line(got), LineReader::Status::Line);
    EXPECT_EQ(got, R"({"t":"error","code":"unavailable","message":")" + std::string(kBusyMessage) + "\"}\n");
    EXPECT_TRUE(closed_within(late->get(), soon)) << "a quiet refused client was held the whole patience";
}

// Holds each request with a long payload until let go; answers the others at once.
class HoldsLongRequests : public AgentRequestHandler {
public:
    core::Task<> handle(Request request, AgentSession session) override {
        const auto* apply = std::get_if<op::KubeApply>(&request.op);
        if (apply && apply->manifest.size() > kSmallRequestLine) {
            ++held;
            // Bounded, so that a server that let a third one in fails the test rather than hanging it.
            for (int i = 0; i < 2000 && !let_go.load(); ++i) co_await core::sleep_for(5ms);
        }
        (void)session.send_frame(frame::Exit{7});
    }
    std::atomic<int> held{0};
    std::atomic<bool> let_go{false};
};

// While both turns of the long lines are held by their handlings, a third
// long line waits its time and is then told so; short requests are served
// all the while; once the two end, a long line is served again.
TEST_F(AgentServerLimits, ALongLineWithoutATurnIsToldTheServerIsBusy) {
    auto handler = std::make_shared<HoldsLongRequests>();
    auto server = start_agent_server(name_, handler, AgentServerOptions{300ms});
    ASSERT_TRUE(server.ok()) << server.error().chain();
    const std::string line = long_line(false, 4u << 20), served = "{\"t\":\"exit\",\"code\":7}\n";
    std::vector<std::string> first(kLargeRequestTurns);
    std::vector<std::thread> clients;
    for (auto& answer : first) clients.emplace_back([&] { answer = ask(line); });
    for (int i = 0; i < 2000 && handler->held.load() < kLargeRequestTurns; ++i) std::this_thread::sleep_for(5ms);
    ASSERT_EQ(handler->held.load(), kLargeRequestTurns);
    bool wrote = false;
    EXPECT_EQ(ask(line, &wrote), R"({"t":"error","code":"unavailable","message":")" + std::string(kLargeBusyMessage) + "\"}\n");
    EXPECT_TRUE(wrote) << "the client's long line met a closed connection";
    EXPECT_EQ(ask(kStatus + "\n"), served);
    handler->let_go = true;
    for (auto& t : clients) t.join();
    for (const auto& answer : first) EXPECT_EQ(answer, served);
    EXPECT_EQ(ask(line), served);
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
