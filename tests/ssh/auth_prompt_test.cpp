#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <thread>

#include "core/channel.h"
#include "ssh/exec.h"
#include "ssh/forward/forward.h"
#include "ssh/scripted_server.h"
#include "ssh/session.h"
#include "ssh/sftp/sftp_on_session.h"
#include "ssh/test_helpers.h"

namespace kelmo::ssh::test {
namespace {

using namespace std::chrono_literals;

const ScriptedServer::Script kTwoRounds = {
    "", {{"Password: ", false, "pw-1"}, {"Verification code: ", true, "123456"}}, false, true};

TEST(SshAuthPrompts, PasswordLogin) {
    ScriptedServer server({"pw-1", {}, true, false});
    ASSERT_TRUE(server.ok());
    auto run = exec(server.spec({PasswordCredential{"wrong"}, PasswordCredential{"pw-1"}}), "anything");
    ASSERT_TRUE(run.result && run.result->ok()) << run.result->error().chain();
    EXPECT_EQ(run.out, "scripted-ok\n");
    EXPECT_EQ(server.received(), (std::vector<std::string>{"wrong", "pw-1"}));
}

// The server's login banners, as the terminal shows them: every line break becomes CR LF and nothing else
// changes; each banner is one output event, an empty one included, and a banner sent later in the login
// shows too.
TEST(SshAuthPrompts, BannersReachTheTerminalAsSent) {
    struct Case {
        std::vector<std::string> banners;
        std::vector<std::string> shown;
    };
    const Case cases[] = {
        {{"lone\rcarriage return"}, {"lone\rcarriage return"}},
        {{"doubled\r\r\nend\n"}, {"doubled\r\r\nend\r\n"}},
        {{""}, {""}},
        {{"first\n", "second\r\n"}, {"first\r\n", "second\r\n"}},
    };
    for (const auto& c : cases) {
        ScriptedServer server({"pw-1", {}, true, false}, c.banners);
        ASSERT_TRUE(server.ok());
        auto h = start_terminal_session(server.spec({PasswordCredential{"wrong"}, PasswordCredential{"pw-1"}}));
        std::vector<std::string> outputs;
        std::optional<ClosedEvent> closed;
        auto until = std::chrono::steady_clock::now() + 30s;
        while (!closed && std::chrono::steady_clock::now() < until) {
            auto ev = recv_for(h.events, 100ms);
            if (!ev) continue;
            if (auto* o = std::get_if<OutputEvent>(&*ev)) outputs.push_back(o->bytes);
            if (auto* e = std::get_if<ClosedEvent>(&*ev)) closed = *e;
        }
        ASSERT_TRUE(closed);
        // The shell's own output follows the banners.
        ASSERT_GE(outputs.size(), c.shown.size()) << c.banners[0];
        EXPECT_EQ(std::vector<std::string>(outputs.begin(), outputs.begin() + c.shown.size()), c.shown);
        EXPECT_NE(outputs.back().find("scripted-ok"), std::string::npos);
    }
}

// Channels the server opens on its own towards a terminal session are turned down at once, so the server
// never waits on them; the session goes on.
TEST(SshAuthPrompts, ChannelsTheServerOpensAreTurnedDown) {
    ScriptedServer server({"pw-1", {}, true, false}, {}, true);
    ASSERT_TRUE(server.ok());
    auto h = start_terminal_session(server.spec({PasswordCredential{"pw-1"}}));
    std::string output;
    std::optional<ClosedEvent> closed;
    auto until = std::chrono::steady_clock::now() + 30s;
    while (!closed && std::chrono::steady_clock::now() < until) {
        auto ev = recv_for(h.events, 100ms);
        if (!ev) continue;
        if (auto* o = std::get_if<OutputEvent>(&*ev)) output += o->bytes;
        if (auto* e = std::get_if<ClosedEvent>(&*ev)) closed = *e;
    }
    ASSERT_TRUE(closed);
    EXPECT_NE(output.find("scripted-ok"), std::string::npos);
    EXPECT_EQ(server.received(), (std::vector<std::string>{"pw-1", "x11: refused", "forwarded-tcpip: refused"}));
}

// On a remote forward's connection only the forwarded connections are taken; every other channel the
// server opens there is turned down at once instead of waiting in the connection unanswered.
TEST(SshAuthPrompts, ARemoteForwardTakesOnlyForwardedChannels) {
    ScriptedServer server({"pw-1", {}, true, false}, {}, true);
    ASSERT_TRUE(server.ok());
    // A target that takes the connection (and never closes it), so the forwarded channel stays open.
    const int target = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    ASSERT_EQ(::bind(target, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ASSERT_EQ(::listen(target, 4), 0);
    ::getsockname(target, reinterpret_cast<sockaddr*>(&a), &len);
    auto h = start_forward(server.spec({PasswordCredential{"pw-1"}}),
                           ForwardSpec{"127.0.0.1", "127.0.0.1", 0, ntohs(a.sin_port), ForwardKind::Remote});
    const std::vector<std::string> want{"pw-1", "x11: refused", "session: refused", "forwarded-tcpip: accepted"};
    auto until = std::chrono::steady_clock::now() + 60s;
    while (server.received().size() < want.size() && std::chrono::steady_clock::now() < until)
        (void)recv_for(h.events, 100ms);
    EXPECT_EQ(server.received(), want);
    h.stop.send(true);
    ::close(target);
}

// Over an open connection, a command the server refuses to start fails at once when the caller asks for that,
// instead of waiting on a channel the server never closes.
TEST(SshAuthPrompts, ARefusedCommandFailsOnAnOpenConnection) {
    ScriptedServer::Script script;
    script.password = "pw-1";
    script.offer_kbdint = false;
    script.refuse_exec = true;
    ScriptedServer server(script);
    ASSERT_TRUE(server.ok());
    auto h = start_terminal_session(server.spec({PasswordCredential{"pw-1"}}));
    auto conn = core::block_on(wait_for_client_handle(h.connection));
    ASSERT_TRUE(conn.ok()) << conn.error().chain();
    auto queue = core::channel<ExecOutput>();
    ExecRequest request;
    request.command = "true";
    request.refusal_fails = true;
    auto done = spawn_exec_on(*conn, request, std::move(queue.first));
    std::optional<ExecResult> result;
    const auto until = std::chrono::steady_clock::now() + 30s;
    while (!result && std::chrono::steady_clock::now() < until) {
        auto got = done.try_recv();
        if (got) result = std::move(*got);
        else std::this_thread::sleep_for(20ms);
    }
    ASSERT_TRUE(result) << "still waiting on the refused command";
    ASSERT_FALSE(result->ok());
    EXPECT_EQ(result->error().message().rfind("Could not run the command: ", 0), 0u) << result->error().message();
    EXPECT_EQ(server.received(), (std::vector<std::string>{"pw-1", "exec: refused"}));
    h.close.send(true);
}

TEST(SshAuthPrompts, RememberedPasswordThenTheUserAnswers) {
    ScriptedServer server(kTwoRounds);
    ASSERT_TRUE(server.ok());
    auto h = start_terminal_session(server.spec({PasswordCredential{"pw-1"}}));
    std::vector<AuthPrompt> prompts;
    bool connected = false;
    std::string output;
    std::optional<ClosedEvent> closed;
    auto until = std::chrono::steady_clock::now() + 30s;
    while (!closed && std::chrono::steady_clock::now() < until) {
        auto ev = recv_for(h.events, 100ms);
        if (!ev) continue;
        if (auto* p = std::get_if<AuthPromptEvent>(&*ev)) {
            prompts.push_back(p->prompt);
            h.answers.send({"123456", "surplus answers are dropped"});
        }
        if (auto* s = std::get_if<StatusEvent>(&*ev)) connected |= s->progress.stage == ConnectStage::Connected;
        if (auto* o = std::get_if<OutputEvent>(&*ev)) output += o->bytes;
        if (auto* c = std::get_if<ClosedEvent>(&*ev)) closed = *c;
    }
    // The hidden password prompt was answered without the user; the code was asked.
    ASSERT_EQ(prompts.size(), 1u);
    EXPECT_EQ(prompts[0].name, "scripted");
    EXPECT_EQ(prompts[0].instructions, "answer the prompt");
    ASSERT_EQ(prompts[0].prompts.size(), 1u);
    EXPECT_EQ(prompts[0].prompts[0].prompt, "Verification code: ");
    EXPECT_TRUE(prompts[0].prompts[0].echo);
    EXPECT_TRUE(connected);
    EXPECT_NE(output.find("scripted-ok"), std::string::npos);
    EXPECT_EQ(server.received(), (std::vector<std::string>{"pw-1", "123456"}));
}

TEST(SshAuthPrompts, NobodyToAskEndsWithTheSummary) {
    ScriptedServer server(kTwoRounds);
    ASSERT_TRUE(server.ok());
    auto run = exec(server.spec({PasswordCredential{"pw-1"}}), "anything");
    ASSERT_TRUE(run.result && !run.result->ok());
    EXPECT_EQ(run.result->error().message(),
              "Authentication failed for scripted@" + target_label("127.0.0.1", server.port()) +
                  ". Tried: password, keyboard-interactive. Server accepts: keyboard-interactive");
}

// A session dropped at keyboard-interactive is a lost connection, not a refusal.
TEST(SshAuthPrompts, AServerThatHangsUpAtKeyboardInteractive) {
    ScriptedServer::Script script = kTwoRounds;
    script.hang_up_at_kbdint = true;
    ScriptedServer server(script);
    ASSERT_TRUE(server.ok());
    auto run = exec(server.spec({PasswordCredential{"pw-1"}}), "anything");
    ASSERT_TRUE(run.result && !run.result->ok());
    const std::string text = run.result->error().message();
    EXPECT_EQ(text.rfind("Connection lost during authentication: ", 0), 0u) << text;
    EXPECT_EQ(text.find("Server accepts"), std::string::npos) << text;
}

TEST(SshAuthPrompts, ClosingTheAnswerQueueCancels) {
    ScriptedServer server(kTwoRounds);
    ASSERT_TRUE(server.ok());
    auto h = start_terminal_session(server.spec({}));
    std::string end;
    auto until = std::chrono::steady_clock::now() + 30s;
    bool done = false;
    while (!done && std::chrono::steady_clock::now() < until) {
        auto ev = recv_for(h.events, 100ms);
        if (!ev) continue;
        if (std::get_if<AuthPromptEvent>(&*ev)) { auto drop = std::move(h.answers); }
        if (auto* s = std::get_if<StatusEvent>(&*ev); s && s->progress.stage == ConnectStage::Disconnected) end = s->progress.reason;
        done = std::holds_alternative<ClosedEvent>(*ev);
    }
    EXPECT_EQ(end, "Authentication cancelled");
}

}  // namespace
}  // namespace kelmo::ssh::test
