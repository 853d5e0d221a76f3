// Exec streams against the loopback API server's scripted shell.
#include "kube/exec_stream.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "kube/exec_flow.h"
#include "kube/kube_client.h"
#include "support/kube_api_server.h"
#include "api_context.h"

namespace kelmo::kube {
namespace {

using Kind = ExecEvent::Kind;

// The pod has a single container, so requests that leave the container out still have just one
// possible target.
constexpr const char* kPod = R"(
apiVersion: v1
kind: Pod
metadata: {name: web-1, namespace: shop}
spec: {containers: [{name: web, image: "nginx:1.27"}]}
status: {phase: Running}
)";

// Each test gets its own server and a client with the limits for streaming. open() starts a
// command in the pod, drain() collects its events until the stream ends, and text_of() joins the
// output of one kind.
class ExecStreamTest : public ::testing::Test {
protected:
    void SetUp() override {
        api_.load(kPod);
        ResolvedContext c = api_context(api_, "exec");
        auto made = KubeClient::create(std::move(c), kStreamingLimits);
        ASSERT_TRUE(made.ok()) << made.error().chain();
        client_ = *made;
    }

    // Throws on failure because the ASSERT macros need a function that returns void; GoogleTest
    // reports the exception as a failed test.
    ExecStream open(std::vector<std::string> command, std::vector<std::string> protocols, bool tty = true) {
        ExecRequest r;
        r.ns = "shop";
        r.pod = "web-1";
        r.container = "web";
        r.command = std::move(command);
        r.tty = tty;
        auto opened = core::block_on(ExecStream::open(client_, std::move(r), std::move(protocols)));
        if (!opened.ok()) throw std::runtime_error(opened.error().chain());
        return std::move(*opened);
    }

    // Returns only when the stream has ended and the channel is closed, so the command must finish
    // by itself or be told to exit before this is called.
    static std::vector<ExecEvent> drain(core::Receiver<ExecEvent>& events) {
        std::vector<ExecEvent> out;
        while (auto ev = events.recv_blocking()) out.push_back(std::move(*ev));
        return out;
    }
    // Output may be cut into events at any point, so tests compare the joined text and not single
    // events.
    static std::string text_of(const std::vector<ExecEvent>& events, Kind kind) {
        std::string out;
        for (const auto& e : events)
            if (e.kind == kind) out += e.data;
        return out;
    }

    test::KubeApiServer api_;
    std::shared_ptr<KubeClient> client_;
};

TEST_F(ExecStreamTest, InteractiveShellWithResizeAndExitStatusOnBothProtocols) {
    for (const char* protocol : {kExecProtocolV5, kExecProtocolV4}) {
        SCOPED_TRACE(protocol);
        // Both rounds use the same server, which keeps its sessions, so the count is compared with
        // the one before.
        auto before = api_.exec_sessions().size();
        auto stream = open({"sh"}, {protocol});
        EXPECT_EQ(stream.protocol(), protocol);
        auto events = stream.events();
        // Sent before the stty command, whose answer depends on it. The call takes columns and
        // then rows, while stty prints rows first, hence "43 132".
        ASSERT_TRUE(core::block_on(stream.resize(132, 43)).ok());
        ASSERT_TRUE(core::block_on(stream.write("stty size\n")).ok());
        ASSERT_TRUE(core::block_on(stream.write("echo hello ")).ok());  // a line in two writes
        // One write may hold several lines. The unknown command writes to standard error and the
        // shell goes on, so the final exit decides the status.
        ASSERT_TRUE(core::block_on(stream.write("world\nnosuch\nexit 4\n")).ok());
        auto got = drain(events);
        EXPECT_EQ(text_of(got, Kind::Stdout), "43 132\nhello world\n");
        EXPECT_EQ(text_of(got, Kind::Stderr), "sh: 1: nosuch: not found\n");
        ASSERT_FALSE(got.empty());
        // The exit event is the last one, after the output.
        EXPECT_EQ(got.back().kind, Kind::Exit);
        EXPECT_EQ(got.back().exit_code, std::optional<int>(4));
        EXPECT_EQ(got.back().data, "command terminated with non-zero exit code: error executing command [sh], exit code 4");

        auto sessions = api_.exec_sessions();
        ASSERT_EQ(sessions.size(), before + 1);
        EXPECT_EQ(sessions.back().protocol, protocol);
        EXPECT_EQ(sessions.back().resizes, (std::vector<std::pair<int, int>>{{132, 43}}));
        // The full target pins the order and spelling of the query: the command first, then the
        // stream flags, then the container.
        EXPECT_EQ(sessions.back().target,
                  "/api/v1/namespaces/shop/pods/web-1/exec?command=sh&stdin=true&stdout=true&stderr=true&tty=true&container=web");
    }
}

TEST_F(ExecStreamTest, StdinCloseEndsTheShellOnV5Only) {
    // Both protocols are offered, and the server takes v5, the first in the list.
    auto v5 = open({"sh"}, {kExecProtocolV5, kExecProtocolV4});
    EXPECT_EQ(v5.protocol(), kExecProtocolV5);
    auto events = v5.events();
    ASSERT_TRUE(core::block_on(v5.write("echo last")).ok());  // no newline: the close ends the line
    // Only input is closed here. Output and the exit status still arrive afterwards, which is what
    // the drain below reads.
    ASSERT_TRUE(core::block_on(v5.close_stdin()).ok());
    auto got = drain(events);
    EXPECT_EQ(text_of(got, Kind::Stdout), "last\n");
    ASSERT_FALSE(got.empty());
    EXPECT_EQ(got.back().kind, Kind::Exit);
    EXPECT_EQ(got.back().exit_code, std::optional<int>(0));
    EXPECT_TRUE(api_.exec_sessions().back().stdin_closed);

    // Offering v4 alone forces the older protocol, where closing stdin gives an error that names
    // both versions.
    auto v4 = open({"sh"}, {kExecProtocolV4});
    auto closed = core::block_on(v4.close_stdin());
    ASSERT_FALSE(closed.ok());
    EXPECT_EQ(closed.error().message(), "closing stdin needs v5.channel.k8s.io (the server speaks v4.channel.k8s.io)");
}

TEST_F(ExecStreamTest, OneShotCommandsAndTheirQuery) {
    struct Case {
        std::vector<std::string> command;
        std::string out, err;
        std::optional<int> code;
    };
    // A command passed directly runs without a prompt and ends by itself, so nothing is written to
    // it. Code 127 is the shell's usual status for a command not found.
    const Case cases[] = {
        {{"echo", "hi there"}, "hi there\n", "", 0},
        {{"sh", "-c", "echo x; nosuch"}, "x\n", "sh: 1: nosuch: not found\n", 127},
        {{"false"}, "", "", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command[0]);
        auto stream = open(c.command, {kExecProtocolV5}, false);
        auto events = stream.events();
        auto got = drain(events);
        EXPECT_EQ(text_of(got, Kind::Stdout), c.out);
        EXPECT_EQ(text_of(got, Kind::Stderr), c.err);
        ASSERT_FALSE(got.empty());
        EXPECT_EQ(got.back().kind, Kind::Exit);
        EXPECT_EQ(got.back().exit_code, c.code);
    }
    // Sessions are kept in order, so index 1 is the "sh -c" case. Each word is its own command
    // parameter, with the space and semicolon percent-encoded.
    EXPECT_EQ(api_.exec_sessions()[1].target,
              "/api/v1/namespaces/shop/pods/web-1/exec?command=sh&command=-c&command=echo%20x%3B%20nosuch"
              "&stdin=true&stdout=true&stderr=true&container=web")
        << "unrequested flags are left out";
    // A second call of events() gives a closed receiver.
    auto stream = open({"true"}, {kExecProtocolV5}, false);
    auto first = stream.events();
    auto second = stream.events();
    EXPECT_FALSE(second.recv_blocking().has_value());
}

// An ExecFlow counts the bytes handed to the consumer and not yet released. When they reach the
// limit, here 256 KiB of an 8 MiB output, the reader stops until some are given back.
TEST_F(ExecStreamTest, BoundedOutputStopsReadingUntilReleased) {
    constexpr std::size_t kLimit = 256 * 1024;
    constexpr std::size_t kTotal = 8u << 20;
    auto flow = std::make_shared<ExecFlow>(kLimit);
    ExecRequest r;
    r.ns = "shop";
    r.pod = "web-1";
    r.command = {"head", "-c", std::to_string(kTotal), "/dev/zero"};
    r.stdin = false;
    r.flow = flow;
    auto opened = core::block_on(ExecStream::open(client_, std::move(r)));
    ASSERT_TRUE(opened.ok()) << opened.error().chain();
    auto events = opened->events();

    // Nothing released: the reader hands on just past the limit, then waits.
    std::size_t got = 0;
    // Events have no fixed size, so the sum may end a little above the limit.
    while (got < kLimit) {
        auto ev = events.recv_blocking();
        ASSERT_TRUE(ev.has_value());
        ASSERT_EQ(ev->kind, Kind::Stdout) << ev->data;
        got += ev->data.size();
    }
    const std::size_t held = got;
    // Thirty looks 10 ms apart give about 0.3 seconds in which any further output would show up.
    for (int i = 0; i < 30; ++i) {
        auto more = events.try_recv();
        ASSERT_FALSE(more.has_value()) << "output went on past the flow's limit";
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // Nothing has been released, so the flow must still count exactly the bytes received.
    EXPECT_EQ(flow->held(), held);

    // Releasing lets the rest through, in full, then the exit.
    flow->release(held);
    std::optional<ExecEvent> last;
    while (auto ev = events.recv_blocking()) {
        if (ev->kind == Kind::Stdout) {
            got += ev->data.size();
            // Each piece has to be released as it is taken. Without this the reader would stop
            // again after another 256 KiB and the loop would wait forever.
            flow->release(ev->data.size());
        }
        last = std::move(ev);
    }
    // The total also includes the bytes read before the pause, so it proves that none were lost or
    // repeated by waiting.
    EXPECT_EQ(got, kTotal);
    ASSERT_TRUE(last.has_value());
    EXPECT_EQ(last->kind, Kind::Exit);
    EXPECT_EQ(last->exit_code, 0);

    // Dropping a stream whose reader waits for room ends it at once.
    auto stuck_flow = std::make_shared<ExecFlow>(kLimit);
    ExecRequest again;
    again.ns = "shop";
    again.pod = "web-1";
    again.command = {"head", "-c", std::to_string(kTotal), "/dev/zero"};
    again.stdin = false;
    again.flow = stuck_flow;
    auto stuck = core::block_on(ExecStream::open(client_, std::move(again)));
    ASSERT_TRUE(stuck.ok()) << stuck.error().chain();
    auto stuck_events = stuck->events();
    std::size_t taken = 0;
    while (taken < kLimit) {
        auto ev = stuck_events.recv_blocking();
        ASSERT_TRUE(ev.has_value());
        taken += ev->data.size();
    }
    { auto dropped = std::move(*stuck); }
    // Takes what was already queued. The loop ends only because dropping the stream closes the
    // channel; a reader still waiting for room would hang the test here.
    while (stuck_events.recv_blocking()) {
    }
}

TEST_F(ExecStreamTest, AStreamWithoutAFlowOfItsOwnIsBoundedByItsConsumer) {
    // 64 MiB of output and a consumer that keeps every event it was given:
    // the stream hands on no more than its flow's room (plus the one batch
    // that crossed it), then waits, and dropping the events lets the rest
    // through, whole.
    constexpr std::size_t kTotal = 64u << 20;
    const std::size_t kBatch = 1u << 20;  // the socket's read-ahead, the most one event joins
    for (const bool attach : {false, true}) {
        SCOPED_TRACE(attach ? "attach" : "exec");
        // The stream comes from one of two calls, so it is filled in later and outlives both
        // branches.
        std::optional<ExecStream> stream;
        if (attach) {
            // The test server's container process is its shell: the output is typed to it.
            AttachRequest r;
            r.ns = "shop";
            r.pod = "web-1";
            r.stderr = false;
            auto opened = core::block_on(ExecStream::attach(client_, std::move(r)));
            ASSERT_TRUE(opened.ok()) << opened.error().chain();
            stream.emplace(std::move(*opened));
            // The shell would stay open after head is done; the exit line ends it and brings the
            // final event.
            ASSERT_TRUE(core::block_on(stream->write("head -c " + std::to_string(kTotal) + " /dev/zero\nexit\n")).ok());
        } else {
            ExecRequest r;
            r.ns = "shop";
            r.pod = "web-1";
            r.command = {"head", "-c", std::to_string(kTotal), "/dev/zero"};
            r.stdin = false;
            auto opened = core::block_on(ExecStream::open(client_, std::move(r)));
            ASSERT_TRUE(opened.ok()) << opened.error().chain();
            stream.emplace(std::move(*opened));
        }
        auto events = stream->events();
        std::vector<ExecEvent> kept;
        std::size_t got = 0;
        // Stops at the first event that reaches the bound, so the sum exceeds it by less than one
        // event.
        while (got < kStreamInFlight) {
            auto ev = events.recv_blocking();
            ASSERT_TRUE(ev.has_value());
            ASSERT_EQ(ev->kind, Kind::Stdout) << ev->data;
            // The credit travels with the event and holds its share of the room for as long as the
            // event lives.
            ASSERT_TRUE(ev->credit);
            got += ev->data.size();
            // Moving the event keeps its credit alive in the vector, which is how this consumer
            // holds on to the room.
            kept.push_back(std::move(*ev));
        }
        EXPECT_LE(got, kStreamInFlight + kBatch);
        // All events received so far are still kept, so the stream must count just as many bytes.
        EXPECT_EQ(stream->buffered(), got);
        for (int i = 0; i < 20; ++i) {
            ASSERT_FALSE(events.try_recv().has_value()) << "output went on while the consumer held its room";
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        // Dropped events give their room back; what is in flight never grows past the bound.
        kept.clear();
        std::size_t most = 0;
        std::optional<ExecEvent> last;
        while (auto ev = events.recv_blocking()) {
            if (ev->kind == Kind::Stdout) got += ev->data.size();
            // Measured while the current event is still held, so its bytes are included in the
            // highest value.
            most = std::max(most, stream->buffered());
            // The last event is kept until the next replaces it, so its room comes back one step
            // later.
            last = std::move(ev);
        }
        EXPECT_EQ(got, kTotal);
        EXPECT_LE(most, kStreamInFlight + kBatch);
        ASSERT_TRUE(last.has_value());
        EXPECT_EQ(last->kind, Kind::Exit);
    }
}

// Turns the server's final status JSON into an exit event. A code is given for success or for a
// numeric ExitCode cause; a null code means that the command's own result is unknown.
TEST_F(ExecStreamTest, ExitStatusTexts) {
    struct Case {
        const char* json;
        std::optional<int> code;
        const char* text;
    };
    // "137" becomes a number, while "x1" gives no code. A failure without a message gets a general
    // text. The third entry needs its own raw string delimiter because its JSON contains a closing
    // parenthesis followed by a quote.
    const Case cases[] = {
        {R"({"metadata":{},"status":"Success"})", 0, ""},
        {R"({"status":"Failure","message":"m","reason":"NonZeroExitCode","details":{"causes":[{"reason":"ExitCode","message":"137"}]}})",
         137, "m"},
        {R"j({"status":"Failure","message":"container not found (\"x\")","reason":"InternalError"})j", std::nullopt,
         "container not found (\"x\")"},
        {R"({"status":"Failure","reason":"NonZeroExitCode","details":{"causes":[{"reason":"ExitCode","message":"x1"}]}})",
         std::nullopt, "the command failed"},
        {"not json", std::nullopt, "unreadable exit status"},
    };
    for (const auto& c : cases) {
        auto ev = exit_event(c.json);
        EXPECT_EQ(ev.kind, Kind::Exit) << c.json;
        EXPECT_EQ(ev.exit_code, c.code) << c.json;
        EXPECT_EQ(ev.data, c.text) << c.json;
    }
}

// Both ways of opening meet the same 404. open() folds it into an error text with the status in
// brackets, while open_exec() returns an ExecRefusal that keeps the HTTP status and the server's
// message apart.
TEST_F(ExecStreamTest, MissingPodIsRefusedBeforeTheUpgrade) {
    ExecRequest r;
    r.ns = "shop";
    r.pod = "ghost";
    r.command = {"sh"};
    // The request is copied, not moved, because the second call below uses it again.
    auto opened = core::block_on(ExecStream::open(client_, r));
    ASSERT_FALSE(opened.ok());
    EXPECT_EQ(opened.error().chain(), "pods \"ghost\" not found (404)");
    auto refused = core::block_on(ExecStream::open_exec(client_, r));
    ASSERT_TRUE(std::holds_alternative<ExecRefusal>(refused));
    EXPECT_EQ(std::get<ExecRefusal>(refused).http_status, 404);
    EXPECT_EQ(std::get<ExecRefusal>(refused).status_message, "pods \"ghost\" not found");
}

}  // namespace
}  // namespace kelmo::kube
