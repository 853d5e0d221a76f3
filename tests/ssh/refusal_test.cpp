// What the user reads when a real sshd refuses: a session channel, a channel
// through a jump host, a remote listener; a server that hangs up when the
// terminal is asked for; and a peer that speaks no SSH.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include "ssh/forward/forward.h"
#include "ssh/scripted_server.h"
#include "ssh/session.h"
#include "ssh/sftp_fixture.h"
#include "ssh/test_helpers.h"

namespace kelmo::ssh::test {
namespace {

using namespace std::chrono_literals;

std::string session_end(HostSpec spec) {
    auto h = start_terminal_session(std::move(spec));
    std::string text;
    for (;;) {
        auto ev = recv_for(h.events, 60s);
        if (!ev) return "no end: " + text;
        if (auto* s = std::get_if<StatusEvent>(&*ev); s && s->progress.stage == ConnectStage::Disconnected)
            text = s->progress.reason;
        if (std::holds_alternative<ClosedEvent>(*ev)) return text;
    }
}

std::string forward_end(HostSpec spec, ForwardSpec fwd) {
    auto h = start_forward(std::move(spec), std::move(fwd));
    for (;;) {
        auto ev = recv_for(h.events, 60s);
        if (!ev) return "no end";
        if (auto* e = std::get_if<ForwardEndedEvent>(&*ev)) return e->reason.value_or("(stopped)");
    }
}

TEST(SshRefusals, ChannelsAndListenersTheServerRefuses) {
    Sshd strict(Sshd::Options{{"MaxSessions 0", "AllowTcpForwarding no"}, false});
    KELMO_REQUIRE_SSHD(strict);
    const HostSpec spec = strict.spec({user_key(strict)});
    const std::string refused = "Failed to open channel (connect failed: open failed)";
    auto run = exec(spec, "true");
    ASSERT_TRUE(run.result && !run.result->ok());
    EXPECT_EQ(run.result->error().message(), "Could not open a session channel: " + refused);
    EXPECT_EQ(session_end(spec), "Could not open a session channel: " + refused);
    auto sftp = connect(spec);
    ASSERT_FALSE(sftp.ok());
    EXPECT_EQ(sftp.error().chain(), "Could not open an SFTP channel: " + refused);
    EXPECT_EQ(forward_end(spec, ForwardSpec{"", "127.0.0.1", 0, 80, ForwardKind::Remote}),
              "The server refused to listen on localhost:0: The request was rejected by the other party");

    // Through a jump host that does not forward, and to a port nobody listens on.
    Sshd target;
    KELMO_REQUIRE_SSHD(target);
    auto through = target.spec({user_key(target)});
    through.jump = std::make_shared<HostSpec>(spec);
    through.known_host_keys.push_back(strict.known_host());
    EXPECT_EQ(exec(through, "true").result->error().message(),
              "Jump host could not reach " + target.label() + ": Failed to open channel (administratively prohibited: open failed)");
    Sshd jump;
    KELMO_REQUIRE_SSHD(jump);
    auto closed = target.spec({user_key(target)});
    closed.port = 1;
    closed.jump = std::make_shared<HostSpec>(jump.spec({user_key(jump)}));
    closed.known_host_keys.push_back(jump.known_host());
    EXPECT_EQ(exec(closed, "true").result->error().message(),
              "Jump host could not reach [127.0.0.1]:1: Failed to open channel (connect failed: Connection refused)");
}

// The server closes the connection while the terminal request waits for its answer: the shell could not
// start because the server hung up, not because of a socket error. libssh words a request made after the
// hang-up from whatever errno the connection's thread last left, so one login first tries an agent socket
// that does not exist (ENOENT).
TEST(SshRefusals, AServerThatHangsUpAtTheTerminalRequest) {
    TempDir dir;
    const struct {
        const char* name;
        std::vector<SshCredential> creds;
    } cases[] = {
        {"password", {PasswordCredential{"pw-1"}}},
        {"missing agent, then password", {AgentCredential{}, PasswordCredential{"pw-1"}}},
    };
    ScopedEnv sock("SSH_AUTH_SOCK", dir.path() + "/no-agent.sock");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedServer::Script script{"pw-1", {}, true, false};
        script.hang_up_at_pty = true;
        ScriptedServer server(script);
        ASSERT_TRUE(server.ok());
        EXPECT_EQ(session_end(server.spec(c.creds)),
                  "Could not start the shell: " + target_label("127.0.0.1", server.port()) + " closed the connection");
    }
}

// A server that never answers the terminal request does not hold the session: the user's stop ends it.
TEST(SshRefusals, AStopWhileTheServerSitsOnTheTerminalRequest) {
    ScriptedServer::Script script{"pw-1", {}, true, false};
    script.silent_at_pty = true;
    ScriptedServer server(script);
    ASSERT_TRUE(server.ok());
    auto h = start_terminal_session(server.spec({PasswordCredential{"pw-1"}}));
    auto until = std::chrono::steady_clock::now() + 60s;
    while (server.received().size() < 2 && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(20ms);
    ASSERT_EQ(server.received(), (std::vector<std::string>{"pw-1", "pty"}));
    h.close.send(true);
    std::vector<SessionEvent> seen;
    for (auto ev = recv_for(h.events, 10s); ev; ev = recv_for(h.events, 10s)) {
        seen.push_back(*ev);
        if (std::holds_alternative<ClosedEvent>(*ev)) break;
    }
    ASSERT_GE(seen.size(), 2u);
    ASSERT_TRUE(std::holds_alternative<ClosedEvent>(seen.back()));
    auto* last = std::get_if<StatusEvent>(&seen[seen.size() - 2]);
    ASSERT_TRUE(last);
    EXPECT_EQ(last->progress, (ConnectProgress{ConnectStage::Disconnected, "Closed"}));
    for (const auto& ev : seen) {
        if (auto* s = std::get_if<StatusEvent>(&ev)) {
            EXPECT_NE(s->progress.stage, ConnectStage::Connected);
        }
    }
}

// A peer whose identification names a protocol version we do not speak.
TEST(SshRefusals, APeerThatSpeaksAnotherVersion) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ASSERT_EQ(::listen(fd, 4), 0);
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    std::thread server([fd] {
        const int c = ::accept(fd, nullptr, nullptr);
        if (c < 0) return;
        const std::string reply = "SSH-1.5-Ancient_1.2\r\n";
        (void)!::write(c, reply.data(), reply.size());
        char buf[256];
        while (::read(c, buf, sizeof buf) > 0) {
        }
        ::close(c);
    });
    HostSpec spec;
    spec.address = "127.0.0.1";
    spec.port = ntohs(a.sin_port);
    spec.username = "nobody";
    auto run = exec(spec, "true");
    ::shutdown(fd, SHUT_RDWR);
    ::close(fd);
    server.join();
    ASSERT_TRUE(run.result && !run.result->ok());
    EXPECT_EQ(run.result->error().message(),
              "SSH handshake with " + target_label("127.0.0.1", spec.port) + " failed: invalid SSH version string");
}

}  // namespace
}  // namespace kelmo::ssh::test
