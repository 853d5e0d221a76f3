// Attach and command sessions against the test API server: the attach
// notices, keystrokes of a read-only attach dropped, the node shell's
// command, the demo refusal, and standard error made fit for a terminal.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "action_fixture.h"
#include "kube/actions/container_session.h"
#include "kube/actions/node_shell.h"

namespace kelmo::kube {
namespace {

using Json = nlohmann::ordered_json;
using namespace std::chrono_literals;

constexpr const char* kPods = R"(
apiVersion: v1
kind: Pod
metadata: {name: web-0, namespace: shop}
spec:
  containers:
  - {name: app, image: "nginx:1.27", stdin: true, tty: true}
  - {name: batch, image: "busybox:1.37"}
  ephemeralContainers:
  - {name: debugger, image: "busybox:1.37", stdin: true, tty: "true"}
)";

// The events until the session ends or its channel closes (at most 10 s).
struct Seen {
    // The bytes of the output events joined in order, so a test needn't care how the stream was
    // cut into events.
    std::string output;
    bool connected = false;
    // Empty when no end event came, which is how a stopped session differs from one that ended by
    // itself.
    std::optional<ShellEnded> ended;
    // Set when the channel itself is closed. A pump that runs into its deadline leaves this false,
    // so expecting true also rules out a timeout.
    bool closed = false;
};
// Polls the channel and folds what arrives into a fresh Seen until the condition holds. Events
// after that point stay queued for the next pump, so a test can read one answer at a time, but a
// connected event taken by one pump isn't reported by the next.
Seen pump(core::Receiver<ShellEvent>& events, const std::function<bool(const Seen&)>& until) {
    Seen seen;
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (std::chrono::steady_clock::now() < deadline && !until(seen)) {
        auto e = events.try_recv();
        if (e.is_closed()) {
            seen.closed = true;
            break;
        }
        // Nothing has arrived yet. The receive doesn't block, so a short sleep keeps the loop from
        // spinning while the deadline is still checked.
        if (!e.has_value()) {
            std::this_thread::sleep_for(2ms);
            continue;
        }
        // An event that is neither connected nor output must be the end; std::get would throw on
        // another kind.
        if (std::holds_alternative<ShellConnected>(*e)) seen.connected = true;
        else if (auto* out = std::get_if<ShellOutput>(&*e)) seen.output += out->bytes;
        else seen.ended = std::get<ShellEnded>(*e);
    }
    return seen;
}
// Serves as a pump condition by itself and as the way out in the lambdas below, so a session that
// ends early fails its test at once instead of using up the 10 s.
bool ended(const Seen& s) { return s.ended.has_value(); }

using ContainerSession = ActionServerTest;

TEST_F(ContainerSession, AttachSaysWhetherItCanType) {
    api_.load(kPods);
    const std::string grey = "\x1b[38;2;142;142;148m";
    {
        // The two Attach flags are the terminal first, then stdin, as the request targets checked
        // below show. The last two arguments are columns and rows, here too small on purpose: 0 by
        // 1.
        auto s = start_container_session(context_, false, "shop", "web-0", "app", session_mode::Attach{true, true}, 0, 1);
        // Takes the notice out of the channel first, so that the next pump can compare the shell's
        // answer exactly.
        Seen hello = pump(s.events, [](const Seen& x) { return !x.output.empty() || ended(x); });
        EXPECT_TRUE(hello.connected);
        EXPECT_EQ(hello.output, grey + std::string(kAttachedNotice) + "\x1b[0m\r\n");
        s.input.send("echo hi\n");
        Seen echoed = pump(s.events, [](const Seen& x) { return x.output.find("hi") != std::string::npos || ended(x); });
        EXPECT_EQ(echoed.output, "hi\n");
        s.input.send("exit 0\n");
        Seen end = pump(s.events, ended);
        ASSERT_TRUE(end.ended);
        EXPECT_FALSE(end.ended->message) << "output ended normally";
    }
    {
        // Neither terminal nor stdin: the session still shows output but has nowhere to send
        // keystrokes.
        auto s = start_container_session(context_, false, "shop", "web-0", "batch", session_mode::Attach{false, false}, 80, 24);
        Seen hello = pump(s.events, [](const Seen& x) { return !x.output.empty() || ended(x); });
        EXPECT_EQ(hello.output, grey + "[Attached read-only: the container wasn't started with stdin]\x1b[0m\r\n");
        // Would end the shell with status 3 if it got through; the recorded stdin further down
        // shows that it didn't.
        s.input.send("exit 3\n");
        // The input closing after the keystroke: the task has taken it before it leaves.
        { auto input = std::move(s.input); }
        { auto stop = std::move(s.stop); }
        // This condition never holds, so the pump drains the channel until it closes and would
        // catch an end event sent after the stop.
        Seen end = pump(s.events, [](const Seen&) { return false; });
        EXPECT_TRUE(end.closed);
        EXPECT_FALSE(end.ended) << "a stop sends no end";
    }
    std::vector<test::ExecSession> sessions;
    // The server's record may lag behind the events seen here, so this polls for up to 500 × 10
    // ms, or 5 s. The sleep sits in the loop's step, before the next test of the condition.
    for (int i = 0; i < 500 && sessions.size() < 2; ++i, std::this_thread::sleep_for(10ms)) sessions = api_.exec_sessions();
    ASSERT_EQ(sessions.size(), 2u);
    // With a terminal the request asks for no stderr, as the terminal merges both streams; the one
    // without a terminal below asks for stderr and leaves out stdin and tty.
    EXPECT_EQ(sessions[0].target, "/api/v1/namespaces/shop/pods/web-0/attach?stdin=true&stdout=true&tty=true&container=app");
    EXPECT_EQ(sessions[0].resizes.front(), (std::pair{2, 2})) << "the first size is at least 2 by 2";
    EXPECT_EQ(sessions[1].target,
              "/api/v1/namespaces/shop/pods/web-0/attach?stdout=true&stderr=true&container=batch");
    EXPECT_TRUE(sessions[1].stdin_data.empty()) << "keystrokes of a read-only attach are dropped";
    EXPECT_TRUE(sessions[1].resizes.empty()) << "no terminal, no sizes";
}

TEST_F(ContainerSession, StandardErrorOfAnAttachWithoutTerminalComesInTerminalForm) {
    api_.load(kPods);
    // No terminal but stdin: keystrokes are taken, and standard error arrives as a stream of its
    // own.
    auto s = start_container_session(context_, false, "shop", "web-0", "batch", session_mode::Attach{false, true}, 80, 24);
    pump(s.events, [](const Seen& x) { return !x.output.empty() || ended(x); });
    s.input.send("nosuch\n");
    Seen err = pump(s.events, [](const Seen& x) { return x.output.find("found") != std::string::npos || ended(x); });
    // Without a terminal nothing turns LF into CR LF, so the session does it for standard error.
    EXPECT_EQ(err.output, "sh: 1: nosuch: not found\r\n") << "the shell's standard error, each LF as CR LF";
    s.input.send("echo still here\n");
    Seen out = pump(s.events, [](const Seen& x) { return x.output.find("here") != std::string::npos || ended(x); });
    EXPECT_EQ(out.output, "still here\n") << "standard output stays as it came";
    s.input.send("exit 0\n");
    EXPECT_TRUE(pump(s.events, ended).ended);
    std::vector<test::ExecSession> sessions;
    for (int i = 0; i < 500 && sessions.empty(); ++i, std::this_thread::sleep_for(10ms)) sessions = api_.exec_sessions();
    ASSERT_EQ(sessions.size(), 1u);
    EXPECT_EQ(sessions[0].target, "/api/v1/namespaces/shop/pods/web-0/attach?stdin=true&stdout=true&stderr=true&container=batch");
}

TEST_F(ContainerSession, SourcesThatCloseOrFloodLeaveTheOthersServed) {
    api_.load(kPods);
    auto s = start_container_session(context_, false, "shop", "web-0", "app", session_mode::Attach{true, true}, 80, 24);
    ASSERT_TRUE(pump(s.events, [](const Seen& x) { return !x.output.empty() || ended(x); }).connected);
    // Sizes queued ahead of the keystrokes, then the resize channel gone:
    // the session takes them all and still answers.
    for (std::uint16_t i = 0; i < 200; ++i) s.sizes.send({static_cast<std::uint16_t>(100 + i), 30});
    { auto gone = std::move(s.sizes); }
    // Sizes and keystrokes travel in separate channels, so an early stty may answer before the
    // last size is applied. The loop asks again until it sees the final size: 100 + 199 = 299
    // columns by 30 rows, which stty prints rows first.
    std::string last_size;
    for (int i = 0; i < 200 && last_size != "30 299\n"; ++i) {
        s.input.send("stty size\n");
        Seen answer = pump(s.events, [](const Seen& x) { return x.output.find('\n') != std::string::npos || ended(x); });
        ASSERT_FALSE(answer.ended);
        last_size = answer.output;
    }
    EXPECT_EQ(last_size, "30 299\n");
    // A stop among queued keystrokes ends it without an end event.
    for (int i = 0; i < 50; ++i) s.input.send("echo x\n");
    // Output from the queued echoes may still come before the close, so the checks below look at
    // the close and the missing end, not at the text.
    s.stop.send({});
    Seen end = pump(s.events, [](const Seen&) { return false; });
    EXPECT_TRUE(end.closed);
    EXPECT_FALSE(end.ended) << "a stop sends no end";
    std::vector<test::ExecSession> sessions;
    for (int i = 0; i < 500 && sessions.empty(); ++i, std::this_thread::sleep_for(10ms)) sessions = api_.exec_sessions();
    ASSERT_EQ(sessions.size(), 1u);
    // 1 + 200: sizes that are soon outdated are still passed on, not merged into the latest.
    EXPECT_EQ(sessions[0].resizes.size(), 201u) << "the first size and every queued one";
}

TEST_F(ContainerSession, CommandRunsTheNodeShellInItsContainer) {
    api_.load("apiVersion: v1\nkind: Pod\nmetadata: {name: kelmo-shell-node-a-bbbbb, namespace: default}\n");
    auto s = start_container_session(context_, false, "default", "kelmo-shell-node-a-bbbbb", "shell",
                                     session_mode::Command{node_shell_command()}, 120, 40);
    Seen up = pump(s.events, [](const Seen& x) { return x.connected || ended(x); });
    ASSERT_TRUE(up.connected);
    s.input.send("stty size\n");
    Seen size = pump(s.events, [](const Seen& x) { return x.output.find('\n') != std::string::npos || ended(x); });
    // Started with 120 columns and 40 rows; stty prints rows first. The answer also shows that the
    // command got a terminal of the requested size.
    EXPECT_EQ(size.output, "40 120\n");
    s.input.send("exit\n");
    ASSERT_TRUE(pump(s.events, ended).ended);
    std::vector<test::ExecSession> sessions;
    for (int i = 0; i < 500 && sessions.empty(); ++i, std::this_thread::sleep_for(10ms)) sessions = api_.exec_sessions();
    ASSERT_EQ(sessions.size(), 1u);
    // Compares the command argument by argument, while the target is checked just for its stream
    // flags and container, so the test doesn't depend on how the command is encoded in the query.
    EXPECT_EQ(sessions[0].command, node_shell_command());
    EXPECT_NE(sessions[0].target.find("stdin=true&stdout=true&tty=true&container=shell"), std::string::npos)
        << sessions[0].target;
}

TEST_F(ContainerSession, FailuresEndTheSession) {
    api_.load(kPods);
    // Cases that fail before a connection: each must give an end event with a text, then close the
    // channel, without a connected event. The message is matched as a part of the text, so the
    // unknown context need only be named in it.
    struct Case {
        const char* what;
        std::string context;
        bool demo;
        std::string pod;
        SessionMode mode;
        std::string message;
    } cases[] = {
        {"demo attach", context_, true, "web-0", session_mode::Attach{}, "Attach isn't available on the demo cluster"},
        {"demo command", context_, true, "web-0", session_mode::Command{{"true"}},
         "This session isn't available on the demo cluster"},
        {"unknown context", "nowhere", false, "web-0", session_mode::Attach{}, "nowhere"},
    };
    for (auto& c : cases) {
        // No container is named, and the pump runs until the channel closes, so both the end event
        // and the close after it are seen.
        auto s = start_container_session(c.context, c.demo, "shop", c.pod, std::nullopt, c.mode, 80, 24);
        Seen seen = pump(s.events, [](const Seen&) { return false; });
        ASSERT_TRUE(seen.ended) << c.what;
        EXPECT_NE(seen.ended->message.value_or("").find(c.message), std::string::npos) << c.what << ": " << *seen.ended->message;
        EXPECT_TRUE(seen.closed) << c.what;
        EXPECT_FALSE(seen.connected) << c.what;
    }
    // A refusal shows the server's own message, for attach and command alike.
    for (SessionMode mode : {SessionMode{session_mode::Attach{}}, SessionMode{session_mode::Command{{"true"}}}}) {
        auto s = start_container_session(context_, false, "shop", "ghost", std::nullopt, mode, 80, 24);
        Seen seen = pump(s.events, [](const Seen&) { return false; });
        ASSERT_TRUE(seen.ended);
        // The namespace and pod are put in front of the server's text. No pod named ghost was
        // loaded, so the server refuses both modes alike.
        EXPECT_EQ(seen.ended->message, "shop/ghost: pods \"ghost\" not found");
    }
    // Set after the other cases because the rule covers the whole context. It makes the context
    // read-only, and even an attach to an existing pod is then refused.
    WriteRules rules;
    rules.contexts[context_] = true;
    set_write_rules(rules);
    api_.clear_log();
    auto s = start_container_session(context_, false, "shop", "web-0", "app", session_mode::Attach{true, true}, 80, 24);
    Seen refused = pump(s.events, [](const Seen&) { return false; });
    ASSERT_TRUE(refused.ended);
    EXPECT_EQ(refused.ended->message, "shop/web-0: Read-only");
    // Read without polling: the channel has closed by now, and the refusal came before a session
    // reached the server.
    EXPECT_TRUE(api_.exec_sessions().empty());
}

// A stream that closes without an exit status has ended, as a terminal sees
// it: the normal end, not a read error.
TEST_F(ContainerSession, AStreamThatClosesWithoutAStatusEndsWithoutAText) {
    api_.load(kPods);
    // Makes the server close this pod's stream without sending a status.
    api_.script_exec_status("shop", "web-0", std::nullopt);
    auto s = start_container_session(context_, false, "shop", "web-0", "batch", session_mode::Command{{"echo", "hi"}}, 80, 24);
    Seen seen = pump(s.events, ended);
    ASSERT_TRUE(seen.ended);
    // The end event is there but carries no message, unlike a stop, which gives no end event at
    // all.
    EXPECT_EQ(seen.ended->message, std::nullopt);
    EXPECT_TRUE(seen.connected);
}

TEST(ContainerSessionText, StdioFlagsAndStandardError) {
    // Includes entries a reader must step over without throwing: a string in place of a container
    // and a container whose name is a number.
    const Json pod = Json::parse(R"({"spec":{
        "containers":[{"name":"app","stdin":true,"tty":true},{"name":"batch"},"junk",{"name":7}],
        "ephemeralContainers":[{"name":"debugger","stdin":true,"tty":"true"}]}})");
    // The pair is terminal first, then stdin, the same order as the Attach flags.
    EXPECT_EQ(container_stdio_flags(pod, "app"), (std::pair{true, true}));
    EXPECT_EQ(container_stdio_flags(pod, "batch"), (std::pair{false, false}));
    EXPECT_EQ(container_stdio_flags(pod, "debugger"), (std::pair{false, true})) << "a text \"true\" is not true";
    // An unknown or empty name gives false for both flags, as does a containers field below that
    // is an object instead of an array.
    EXPECT_EQ(container_stdio_flags(pod, "nowhere"), (std::pair{false, false}));
    EXPECT_EQ(container_stdio_flags(pod, ""), (std::pair{false, false}));
    EXPECT_EQ(container_stdio_flags(Json::parse(R"({"spec":{"containers":{}}})"), "app"), (std::pair{false, false}));

    const std::string bad = "\xef\xbf\xbd";  // U+FFFD
    // Pairs of raw standard error and the text expected for the terminal. LF gains a CR even after
    // an existing CR. A cut-off but so far valid sequence becomes one U+FFFD: E2 82 gives one.
    // Where the second byte can't follow the first, each byte is replaced by itself: A0 isn't
    // allowed after ED, so ED A0 80 gives three.
    const std::pair<std::string, std::string> texts[] = {
        {"a\nb", "a\r\nb"},
        {"x\r\n", "x\r\r\n"},
        {"bad \xff!", "bad " + bad + "!"},
        {"caf\xc3\xa9 \xe2\x82\xac", "caf\xc3\xa9 \xe2\x82\xac"},
        {"cut \xe2\x82", "cut " + bad},                        // one cut-off sequence, one replacement
        {"\xf0\x9f\x98!", bad + "!"},                          // cut-off four-byte sequence
        {"\xe2\x82\xe2\x82\xac", bad + "\xe2\x82\xac"},      // a cut-off one before a whole one
        {"\xc0\xaf", bad + bad},                                // overlong: no sequence starts with C0
        {"\xe0\x80\x80", bad + bad + bad},                      // overlong three-byte
        {"\xed\xa0\x80", bad + bad + bad},                      // a surrogate
        {"\xf4\x90\x80\x80", bad + bad + bad + bad},            // above U+10FFFF
        {"\x80\xbf", bad + bad},                                // lone continuation bytes
    };
    for (const auto& [in, want] : texts) EXPECT_EQ(terminal_stderr_text(in), want) << in;
}

}  // namespace
}  // namespace kelmo::kube
