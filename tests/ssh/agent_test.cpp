// The user's agent: where it is found, and an agent whose listen queue stays
// full, which authentication gives up on after its tries and which never
// holds up the connection that forwards it.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>

#include "platform/full_backlog.h"
#include "ssh/agent_client.h"
#include "ssh/session.h"
#include "ssh/sshd_fixture.h"
#include "ssh/test_helpers.h"

namespace kelmo::ssh::test {
namespace {

using namespace std::chrono_literals;

KeyCredential ed25519_key(const Sshd& sshd) { return KeyCredential{sshd.private_key("ed25519"), std::nullopt, std::nullopt}; }

// The output of a terminal session until `want` shows (or the session ends).
bool output_until(SessionHandle& h, std::string& output, const std::string& want, std::chrono::seconds limit = 30s) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (output.find(want) == std::string::npos) {
        if (std::chrono::steady_clock::now() > until) return false;
        auto ev = recv_for(h.events, 100ms);
        if (!ev) {
            if (h.events.try_recv().is_closed()) return false;
            continue;
        }
        if (auto* o = std::get_if<OutputEvent>(&*ev)) output += o->bytes;
        if (std::holds_alternative<ClosedEvent>(*ev)) return output.find(want) != std::string::npos;
    }
    return true;
}

TEST(SshAgent, BusyAgentIsGivenUpWhileTheForwardingSessionGoesOn) {
    Sshd sshd;
    KELMO_REQUIRE_SSHD(sshd);
    TempDir dir;
    platform::test::FullBacklog busy(dir.path() + "/agent.sock");
    ASSERT_TRUE(busy.ok());
    ScopedEnv sock("SSH_AUTH_SOCK", busy.path());

    const auto started = std::chrono::steady_clock::now();
    auto run = exec(sshd.spec({AgentCredential{}}), "true");
    ASSERT_TRUE(run.result && !run.result->ok());
    EXPECT_EQ(run.result->error().message(), "Authentication failed for " + sshd.user() + "@" + sshd.label() +
                                                 ". Tried: ssh-agent (error: the ssh-agent pipe stayed busy). "
                                                 "Server accepts: unknown");
    EXPECT_GE(std::chrono::steady_clock::now() - started, (kAgentTries - 1) * kAgentSpacing);

    // The remote program's agent request waits for the busy agent; the shell's
    // other output keeps coming, and the request fails once the tries are spent.
    auto spec = sshd.spec({ed25519_key(sshd)});
    spec.agent_forwarding = true;
    auto h = start_terminal_session(spec);
    std::string out;
    // The terminal echoes the line: what is waited for is only in its output.
    h.input.send("(ssh-add -l; echo agent-rc=$? done-$((2+3))) & echo alive-$((1+1))\n");
    ASSERT_TRUE(output_until(h, out, "alive-2")) << out;
    ASSERT_TRUE(output_until(h, out, " done-5")) << out;
    EXPECT_EQ(out.find("agent-rc=0 "), std::string::npos) << out;
    h.input.send("echo after-$((2+2)); exit\n");
    EXPECT_TRUE(output_until(h, out, "after-4")) << out;
}

// The session's end text once it closed; nothing when it did not end in time.
std::optional<std::string> end_text(SessionHandle& h, std::chrono::seconds limit = 30s) {
    const auto until = std::chrono::steady_clock::now() + limit;
    std::string text;
    while (std::chrono::steady_clock::now() < until) {
        auto ev = recv_for(h.events, 100ms);
        if (!ev) {
            if (h.events.try_recv().is_closed()) return std::nullopt;
            continue;
        }
        if (auto* s = std::get_if<StatusEvent>(&*ev)) text = s->progress.reason;
        if (std::holds_alternative<ClosedEvent>(*ev)) return text;
    }
    return std::nullopt;
}

// Agent requests that reach the client while the shell ends: the connection
// closes under relays that are still being set up, retrying a busy agent, or
// relaying to a live one.
TEST(SshAgent, RequestsArrivingAsTheSessionEndsAreDroppedWithIt) {
    Sshd sshd;
    KELMO_REQUIRE_SSHD(sshd);
    for (const bool live : {false, true}) {
        SCOPED_TRACE(live ? "live agent" : "busy agent");
        TempDir dir;
        const std::string path = dir.path() + "/agent.sock";
        std::optional<platform::test::FullBacklog> busy;
        std::optional<Agent> agent;
        if (live) {
            agent.emplace(path);
            if (!agent->ok()) GTEST_SKIP() << "ssh-agent did not start";
            ASSERT_TRUE(agent->add(sshd.key_path("rsa")));
        } else {
            busy.emplace(path);
            ASSERT_TRUE(busy->ok());
        }
        ScopedEnv sock("SSH_AUTH_SOCK", path);
        auto spec = sshd.spec({ed25519_key(sshd)});
        spec.agent_forwarding = true;
        for (int round = 0; round < 4; ++round) {
            auto h = start_terminal_session(spec);
            h.input.send("for i in 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16; do ssh-add -l </dev/null >/dev/null 2>&1 & "
                         "done; kill -9 $$\n");
            const auto text = end_text(h);
            ASSERT_TRUE(text) << "round " << round;
            EXPECT_EQ(*text, "Shell killed by signal KILL") << "round " << round;
        }
    }
}

TEST(SshAgent, WithoutSshAuthSockTheUsualAgentPlaceIsUsed) {
    Sshd sshd;
    KELMO_REQUIRE_SSHD(sshd);
    TempDir runtime, home;
    ScopedEnv unset("SSH_AUTH_SOCK", std::nullopt);
    ScopedEnv xdg("XDG_RUNTIME_DIR", runtime.path());
    ScopedEnv no_home_agent("HOME", home.path());
    {
        Agent agent(runtime.path() + "/ssh-agent.socket");
        if (!agent.ok()) GTEST_SKIP() << "ssh-agent did not start";
        ASSERT_TRUE(agent.add(sshd.key_path("rsa")));
        auto run = exec(sshd.spec({AgentCredential{}}), "echo usual-agent");
        ASSERT_TRUE(run.result && run.result->ok()) << run.result->error().chain();
        EXPECT_EQ(run.out, "usual-agent\n");
    }
    auto none = exec(sshd.spec({AgentCredential{}}), "true");
    ASSERT_TRUE(none.result && !none.result->ok());
    EXPECT_EQ(none.result->error().message(), "Authentication failed for " + sshd.user() + "@" + sshd.label() +
                                                  ". Tried: ssh-agent (error: no SSH agent is running (SSH_AUTH_SOCK "
                                                  "is not set)). Server accepts: unknown");
}

}  // namespace
}  // namespace kelmo::ssh::test
